/*
 * Exercises grammar lookup and HTML highlighting. It checks how tokens and scope names find
 * grammars and that the grammar set ships its licences. It also checks how scope stacks become
 * nested span elements with escaped text and that highlighting gives identical output across
 * threads. Broken grammars must fail as values with an error message rather than crash.
 */
#include "highlight/highlighter.h"

#include "highlight/grammar_set.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelmor::highlight {
namespace {

TEST(FindGrammar, ExtensionsFirstThenNamesIgnoringAsciiCase) {
  struct Case {
    const char* token;
    const char* grammar;  // null: none
  };
  // Both short tokens and full names match regardless of ASCII case, while an empty token or one
  // containing a space finds nothing.
  const Case cases[] = {
      {"js", "javascript"},      {"JS", "javascript"},    {"javascript", "javascript"},
      {"ts", "typescript"},      {"py", "python"},        {"Python", "python"},
      {"rs", "rust"},            {"c++", "cpp"},          {"CPP", "cpp"},
      {"go", "go"},              {"html", "html"},        {"css", "css"},
      {"bash", "shellscript"},   {"sh", "shellscript"},   {"yml", "yaml"},
      {"yaml", "yaml"},          {"md", "markdown"},      {"markdown", "markdown"},
      {"no-such-language", nullptr}, {"", nullptr},       {"j s", nullptr},
  };
  for (const auto& c : cases) {
    const Grammar* g = find_grammar(c.token);
    // A null expected name means the lookup must fail.
    if (!c.grammar) {
      EXPECT_EQ(g, nullptr) << c.token;
      continue;
    }
    ASSERT_NE(g, nullptr) << c.token;
    EXPECT_EQ(grammar_name(*g), c.grammar) << c.token;
  }
}

TEST(FindGrammar, InjectionOnlyGrammarsAreNotLanguages) {
  // An injection-only grammar has no language name to be found by, yet it is reachable through its
  // scope name.
  EXPECT_EQ(find_grammar("es-tag-css"), nullptr);
  EXPECT_NE(find_grammar_by_scope("inline.es6-css"), nullptr);
  EXPECT_EQ(grammar_scope_name(*find_grammar("rust")), "source.rust");
}

TEST(GrammarSet, ShipsEveryGrammarWithItsLicences) {
  // The bound only checks that the whole collection is present, not an exact count.
  EXPECT_GT(grammar_names().size(), 200u);
  EXPECT_NE(grammar_licences().find("MIT"), std::string_view::npos);
  EXPECT_NE(grammar_licences().find("Apache License"), std::string_view::npos);
}

TEST(HighlightToHtml, SpansPerScopeWithEscapedText) {
  const Grammar* js = find_grammar("js");
  ASSERT_NE(js, nullptr);
  // Each span's class is a scope name with dots turned into spaces, so source.js becomes "source
  // js". Quotes, < and & in the text become entities, and the trailing newline stays inside the
  // root span.
  auto html = highlight_to_html("'a<b&\"'\n", *js);
  ASSERT_TRUE(html);
  EXPECT_EQ(*html,
            "<span class=\"source js\"><span class=\"string quoted single js\">"
            "<span class=\"punctuation definition string begin js\">&#39;</span>a&lt;b&amp;&quot;"
            "<span class=\"punctuation definition string end js\">&#39;</span></span>\n</span>");
}

TEST(HighlightToHtml, SpansStayOpenAcrossLinesAndCloseAtTheEnd) {
  const Grammar* js = find_grammar("js");
  ASSERT_NE(js, nullptr);
  // An unterminated block comment: one comment span over both lines, closed after the last.
  auto html = highlight_to_html("/* a\nb", *js);
  ASSERT_TRUE(html);
  EXPECT_EQ(*html,
            "<span class=\"source js\"><span class=\"comment block js\">"
            "<span class=\"punctuation definition comment js\">/*</span> a\nb</span></span>");
  // Empty code produces an empty string, not an empty root span.
  auto empty = highlight_to_html("", *js);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(HighlightToHtml, SameResultOnManyThreads) {
  const Grammar* md = find_grammar("md");
  ASSERT_NE(md, nullptr);
  const std::string code = "# Title\n\n```rust\nfn main() { println!(\"hi\"); }\n```\n\n- *a* `b`\n";
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = highlight_to_html(code, *md).value_or("failed"); });
  for (auto& t : threads) t.join();
  // The Rust fence inside the Markdown must be highlighted with the Rust grammar, which shows the
  // embedded grammar ran.
  EXPECT_NE(results[0].find("<span class=\"entity name function rust\">main</span>"), std::string::npos)
      << results[0];
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
}  // namespace pelmor::highlight

namespace pelmor::highlight {
namespace {

// Grammars that would loop, recurse without end or not compile fail as values.
TEST(HighlightToHtml, BrokenGrammarsFailWithoutCrashing) {
  struct Case {
    const char* name;
    const char* grammar;
    const char* code;
    bool ok;
    // Substring the error message must contain. The cases expected to succeed use an empty one,
    // which find always matches.
    const char* error_part;
  };
  const Case cases[] = {
      {"include cycle", R"g({"scopeName":"source.t","patterns":[{"include":"#a"}],
          "repository":{"a":{"patterns":[{"include":"#a"},{"match":"x","name":"x.t"}]}}})g",
       "axb\n", true, ""},
      {"capture that retokenizes itself", R"g({"scopeName":"source.t","patterns":[
          {"match":"a","captures":{"0":{"patterns":[{"include":"$self"}]}}}]})g",
       "a\n", false, "nest too deeply"},
      {"regex that does not compile", R"g({"scopeName":"source.t","patterns":[{"match":"(","name":"x.t"}]})g",
       "(\n", false, "/(/"},
      {"grammar that does not parse", R"g({"scopeName":)g", "x\n", false, "does not parse"},
      {"missing includes are skipped", R"g({"scopeName":"source.t","patterns":[{"include":"#nope"},
          {"include":"source.none"},{"match":"b","name":"b.t"}]})g",
       "ab\n", true, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts{c.grammar};
    // Each broken grammar is loaded alone, with no injections.
    auto set = make_grammar_set(texts);
    std::string error;
    auto html = highlight_to_html(c.code, *set->grammars[0], &error);
    EXPECT_EQ(html.has_value(), c.ok) << c.name << ": " << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
  }
}

TEST(HighlightToHtml, ScopeNamesFromTheCodeAreEscaped) {
  // The scope name takes the tag text through $1, so characters from the highlighted code end up
  // inside the class attribute.
  std::vector<std::string> texts{
      R"g({"scopeName":"source.t","patterns":[{"match":"<(\\S+)>","name":"tag.$1.t"}]})g"};
  auto set = make_grammar_set(texts);
  auto html = highlight_to_html("<a\"onclick='x'>\n", *set->grammars[0]);
  ASSERT_TRUE(html);
  // Quotes captured into the class are escaped the same way as text, so they cannot end the
  // attribute early.
  EXPECT_EQ(*html,
            "<span class=\"source t\"><span class=\"tag a&quot;onclick=&#39;x&#39; t\">"
            "&lt;a&quot;onclick=&#39;x&#39;&gt;</span>\n</span>");
}

}  // namespace
}  // namespace pelmor::highlight
