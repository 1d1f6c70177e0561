// Scope stacks of every token against the reference tokenizer (vscode-textmate on
// vscode-oniguruma under Node.js): real source files with the embedded grammars, and small
// grammars that each exercise one rule form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "highlight/grammar_set.h"
#include "highlight/highlighter.h"
#include "highlight/tokenizer.h"

namespace pelmor::highlight {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, which the
// sample test rejects.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits on '\n' without keeping it, so the result has one more element than there are newlines:
// "a\nb\n" gives {"a", "b", ""}, and an empty input gives {""}.
std::vector<std::string> split_lines(const std::string& code) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    size_t nl = code.find('\n', pos);
    lines.push_back(code.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) return lines;
    pos = nl + 1;
  }
}

// Runs the oracle once over all cases; each result is per line a list of [text, scopes].
json run_oracle(const json& cases) {
  // The directory is named by process id, so separate test processes do not share input and output
  // files.
  fs::path dir = fs::temp_directory_path() / ("pelmor-oracle-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path in = dir / "in.json", out = dir / "out.json";
  // The oracle reads one object whose "cases" array holds every case, so Node starts only once per
  // test.
  std::ofstream(in) << json{{"cases", cases}}.dump();
  std::string cmd = "node '" PELMOR_SOURCE_DIR "/tests/highlight/oracle.mjs' '" + in.string() + "' '" +
                    out.string() + "' '" PELMOR_SOURCE_DIR "'";
  // A nonzero status, such as when node is not installed, leaves the result null.
  int rc = std::system(cmd.c_str());
  // Parsing without exceptions turns unreadable output into a discarded value. Callers accept only
  // an array, so both a failed run and bad output fail their checks.
  json result = rc == 0 ? json::parse(read_text(out), nullptr, false) : json();
  // The temporary files are removed whether or not the oracle succeeded.
  fs::remove_all(dir);
  return result;
}

// Builds the same shape the oracle returns: for each line, an array of [token text, scope list].
json our_tokens(const std::string& code, const Grammar& grammar, std::string& error) {
  auto lines = tokenize_lines(code, grammar, &error);
  // A failed tokenization returns null, which expect_same_tokens reports as our failure; the
  // reason is left in error.
  if (!lines) return json();
  std::vector<std::string> texts = split_lines(code);
  json out = json::array();
  for (size_t i = 0; i < lines->size(); ++i) {
    json line = json::array();
    for (const Token& t : (*lines)[i]) {
      // Indexing texts[i] relies on tokenize_lines giving no more lines than split_lines does for
      // the same code.
      const std::string& text = texts[i];
      // A token that starts at or past the end of its line's text gets an empty piece instead of
      // making substr throw; a token on an empty line is one such case.
      std::string piece = t.start < text.size() ? text.substr(t.start, t.end - t.start) : std::string();
      line.push_back(json::array({piece, t.scopes}));
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Compares line by line; names the first few lines that differ.
void expect_same_tokens(const std::string& what, const json& expected, const json& actual,
                        const std::vector<std::string>& lines) {
  // Assertions here return from this helper only, and the calling test goes on to its next case.
  ASSERT_TRUE(expected.is_array()) << what << ": oracle gave " << expected.dump().substr(0, 300);
  ASSERT_TRUE(actual.is_array()) << what << ": we failed to tokenize";
  // A line-count mismatch stops here, before the loop, so actual[i] is only read within range.
  ASSERT_EQ(expected.size(), actual.size()) << what;
  int shown = 0, differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    ++differing;
    // Only the first three differing lines get full dumps; the rest are only counted for the
    // summary below.
    if (shown++ < 3)
      ADD_FAILURE() << what << " line " << i + 1 << ": " << lines[i] << "\n  reference: " << expected[i].dump()
                    << "\n  ours:      " << actual[i].dump();
  }
  EXPECT_EQ(differing, 0) << what << ": " << differing << " of " << expected.size() << " lines differ";
}

TEST(Conformance, RealSourcesTokenizeLikeTheReference) {
  struct Sample {
    const char* file;
    const char* token;
  };
  // Each sample file under tests/highlight/samples is paired with the token used to look up its
  // grammar.
  const Sample samples[] = {
      {"app.js", "js"},        {"store.ts", "ts"},        {"inventory.py", "py"},
      {"scheduler.rs", "rs"},  {"matrix.cpp", "cpp"},     {"server.go", "go"},
      {"page.html", "html"},   {"theme.css", "css"},      {"deploy.sh", "bash"},
      {"pipeline.yaml", "yaml"}, {"guide.md", "md"},
  };
  json cases = json::array();
  std::vector<std::string> codes;
  std::vector<const Grammar*> grammars;
  for (const auto& s : samples) {
    const Grammar* g = find_grammar(s.token);
    ASSERT_NE(g, nullptr) << s.token;
    std::string code = read_text(fs::path(PELMOR_SOURCE_DIR) / "tests/highlight/samples" / s.file);
    ASSERT_FALSE(code.empty()) << s.file;
    // The oracle gets the root scope name and the already split lines, while our side tokenizes
    // the whole code string, so both must agree on where lines break.
    cases.push_back({{"root", grammar_scope_name(*g)}, {"lines", split_lines(code)}});
    codes.push_back(std::move(code));
    grammars.push_back(g);
  }
  json reference = run_oracle(cases);
  // The reference must hold one result per case, in the order the cases were pushed, because
  // results are matched by index.
  ASSERT_TRUE(reference.is_array() && reference.size() == cases.size()) << "the oracle did not run";
  for (size_t i = 0; i < codes.size(); ++i) {
    std::string error;
    json ours = our_tokens(codes[i], *grammars[i], error);
    // A non-empty error fails the case but still lets the token comparison report its differences.
    EXPECT_TRUE(error.empty()) << samples[i].file << ": " << error;
    expect_same_tokens(samples[i].file, reference[i], ours, split_lines(codes[i]));
  }
}

// Small grammars, each aimed at one rule form; the text is tokenized by both.
struct GrammarCase {
  const char* name;
  std::vector<const char*> grammars;  // the first is the root
  const char* text;
  // Pairs of an injecting grammar's scope name and the scope names it is injected into; empty for
  // cases without extra injections.
  std::vector<std::pair<std::string, std::vector<std::string>>> inject_to = {};
};

// Returns a fresh list on each call. The test below calls it twice and pairs each case with the
// oracle's result by position, so the order must stay fixed.
std::vector<GrammarCase> grammar_cases() {
  return {
      {"match with captures and contentName",
       {R"g({"scopeName":"source.t","patterns":[
          {"match":"(\\w+)\\s*(=)","captures":{"1":{"name":"variable.t"},"2":{"name":"keyword.op.t"}}},
          {"begin":"\"","end":"\"","name":"string.t","contentName":"inner.t",
           "beginCaptures":{"0":{"name":"punct.begin.t"}},"endCaptures":{"0":{"name":"punct.end.t"}}}]})g"},
       "a = \"x y\" b=\"\"\nc = \"open\nstill\" done"},
      {"back-references into end",
       {R"g({"scopeName":"source.t","patterns":[
          {"begin":"<<(\\w+)","end":"^\\1$","name":"heredoc.t","captures":{"1":{"name":"tag.t"}}},
          {"begin":"(`{3,})","end":"\\1","name":"fence.t"}]})g"},
       "<<EOF\nx EOF\nEOF\nafter ```` a ``` b ```` c\n<<A.B\nA.B\n"},
      {"while rules and \\G",
       {R"g({"scopeName":"source.t","patterns":[
          {"begin":"^>","while":"^>","name":"quote.t","patterns":[{"match":"\\G\\s*(\\w+)","captures":{"1":{"name":"first.t"}}},{"match":"\\w+","name":"word.t"}]},
          {"begin":"^(\\s*)-","while":"^\\1\\s","name":"list.t","whileCaptures":{"0":{"name":"indent.t"}}}]})g"},
       "> one two\n>three\nplain\n- item\n  more\n    deeper\nout\n"},
      {"\\A only on the first line and \\z",
       {R"g({"scopeName":"source.t","patterns":[
          {"match":"\\A\\w+","name":"first.word.t"},{"match":"x\\z","name":"last.x.t"},{"match":"\\w+","name":"word.t"}]})g"},
       "alpha beta\ngamma x\nx"},
      {"applyEndPatternLast",
       {R"g({"scopeName":"source.t","patterns":[
          {"begin":"\\(","end":"\\)","name":"early.t","patterns":[{"match":"\\)\\)","name":"double.t"}]},
          {"begin":"\\[","end":"\\]","name":"late.t","applyEndPatternLast":1,"patterns":[{"match":"\\]\\]","name":"double.t"}]}]})g"},
       "( a )) b ) [ c ]] d ]"},
      {"repository, nested repository, $self and $base across grammars",
       {R"g({"scopeName":"source.outer","patterns":[{"include":"#block"},{"begin":"<","end":">","name":"embed.t","patterns":[{"include":"source.inner"}]}],
           "repository":{"block":{"begin":"\\{","end":"\\}","name":"block.t","patterns":[{"include":"$self"},{"include":"#local"}],
              "repository":{"local":{"match":"\\d+","name":"local.number.t"}}},
            "local":{"match":"[a-z]+","name":"outer.word.t"}}})g",
        R"g({"scopeName":"source.inner","patterns":[{"match":"i\\w*","name":"inner.word.t"},{"begin":"\\(","end":"\\)","name":"paren.t","patterns":[{"include":"$base"}]},{"include":"source.outer#local"}]})g"},
       "{ 12 ab { 3 } } < ix (  { 4 } ) zz >\n"},
      {"nested capture patterns and capture names from the text",
       {R"g({"scopeName":"source.t","patterns":[
          {"match":"(\\w+)\\((.*?)\\)","captures":{"0":{"name":"call.t"},"1":{"name":"fn.$1.t"},
            "2":{"name":"args.t","patterns":[{"match":"\\d+","name":"num.t"},{"match":",","name":"comma.t"}]}}},
          {"match":"@(\\w+)","name":"tag.${1:/upcase}.t"},{"match":"\\$(\\w+)","name":"var.${1:/downcase}.$2.t"}]})g"},
       "f(1, 22) @Mix $ABC g()\n"},
      {"rules that match nothing do not loop",
       {R"g({"scopeName":"source.t","patterns":[
          {"match":"(?=x)","name":"empty.match.t"},
          {"begin":"(?=y)","end":"(?=y)","name":"empty.pair.t"},
          {"begin":"(?=z)","end":"zz","name":"z.t","patterns":[{"begin":"(?=z)","end":"q","name":"inner.t"}]},
          {"begin":"w","end":"(?<=w)","name":"w.t"}]})g"},
       "ax b\ny c\nz d\nw e\n"},
      {"injections with priorities and negation",
       {R"g({"scopeName":"source.t","patterns":[{"begin":"\"","end":"\"","name":"string.t"},{"match":"\\w+","name":"word.t"}],
           "injections":{"L:string.t":{"patterns":[{"match":"TODO","name":"todo.t"}]},
                         "source.t - string.t":{"patterns":[{"match":"!","name":"bang.t"}]}}})g",
        R"g({"scopeName":"inject.t","injectionSelector":"R:source.t","patterns":[{"match":"word","name":"injected.t"}]})g"},
       "a \"x TODO!\" b! word wordy\n", {{"inject.t", {"source.t"}}}},
      {"scope names with spaces and empty captures",
       {R"g({"scopeName":"source.t","patterns":[{"match":"(a)?(b)","name":"two scopes.t","captures":{"1":{"name":"cap.a.t"},"2":{"name":"cap.b.t"}}}]})g"},
       "b ab\n"},
  };
}

TEST(Conformance, RuleFormsTokenizeLikeTheReference) {
  json cases = json::array();
  for (const auto& c : grammar_cases()) {
    json grammars = json::array();
    // json::parse throws on a malformed grammar literal here, which aborts the whole test instead
    // of failing one case.
    for (const char* g : c.grammars) grammars.push_back(json::parse(g));
    json injections = json::object();
    // Inverts inject_to into a map from target scope to injecting scopes: {"inject.t",
    // {"source.t"}} becomes {"source.t": ["inject.t"]}.
    for (const auto& [scope, targets] : c.inject_to)
      for (const auto& t : targets) injections[t].push_back(scope);
    // The root is the scopeName of the first grammar, matching the grammar passed to our_tokens
    // below.
    cases.push_back({{"root", grammars[0]["scopeName"]},
                     {"lines", split_lines(c.text)},
                     {"grammars", grammars},
                     {"injections", injections}});
  }
  json reference = run_oracle(cases);
  ASSERT_TRUE(reference.is_array()) << "the oracle did not run";
  size_t i = 0;
  for (const auto& c : grammar_cases()) {
    std::vector<std::string> texts(c.grammars.begin(), c.grammars.end());
    // Our side builds a set from the same grammar texts and injection pairs, then tokenizes with
    // its first grammar as root.
    auto set = make_grammar_set(texts, c.inject_to);
    std::string error;
    json ours = our_tokens(c.text, *set->grammars[0], error);
    EXPECT_TRUE(error.empty()) << c.name << ": " << error;
    // reference[i++] walks the oracle results in the same order the cases were sent.
    expect_same_tokens(c.name, reference[i++], ours, split_lines(c.text));
  }
}

}  // namespace
}  // namespace pelmor::highlight
