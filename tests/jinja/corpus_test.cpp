// Differential test: every corpus case is rendered by Python's Jinja2 (one process for the whole
// corpus) and by our engine; outputs must be equal, and a case that fails there fails here.
//
// Deliberate differences, kept out of the corpus:
// - Unknown filters, tests and functions fail when rendering, not when compiling: plugins
//   register filters after themes are loaded.
// - Integers are 64-bit; an overflow is an invalid operation instead of a big integer.
// - Lists and maps are shared and immutable: append, update, pop and the other mutating methods
//   are refused; the views of items(), keys() and values() are plain lists and print as lists.
// - Map keys are texts: a dict literal with a non-text key uses the key's printed form.
// - range() gives at most 100000 items and repeated texts or lists at most 16 MiB; nesting of
//   includes, extends, macros and recursive loops stops at depth 100: no input exhausts memory or
//   the stack.
// - striptags unescapes numeric references and the common named entities, not the whole HTML5
//   table; wordwrap wraps greedily at spaces; pprint does not wrap long values.
// - Engine objects print as <Macro 'x'>, <Cycler object> and the like, without addresses.
// - Only \r\n and \r become \n in template text; Python also folds \v, \f and the Unicode line
//   separators.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

struct Case {
  std::string id, name, ctx;
  std::map<std::string, std::string> files;
};

std::vector<std::string> corpus_files() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(PELMOR_SOURCE_DIR) + "/tests/jinja/corpus"))
    if (e.path().extension() == ".txt") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The same reading as oracle.py: "### id [name]", then "--- ctx" and "--- file NAME" sections.
std::vector<Case> read_cases(const std::vector<std::string>& paths) {
  std::vector<Case> cases;
  for (const auto& path : paths) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = text.find('\n', start);
      lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::vector<std::string>* section = nullptr;
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> ctx;
    auto flush = [&]() {
      if (cases.empty() || files.empty()) return;
      for (auto& [k, v] : files) {
        std::string joined;
        for (std::size_t i = 0; i < v.size(); ++i) joined += (i ? "\n" : "") + v[i];
        cases.back().files[k] = joined;
      }
      std::string c;
      for (std::size_t i = 0; i < ctx.size(); ++i) c += (i ? "\n" : "") + ctx[i];
      cases.back().ctx = c.find_first_not_of(" \n\t") == std::string::npos ? "{}" : c;
      files.clear();
      ctx.clear();
    };
    for (const auto& line : lines) {
      if (line.rfind("### ", 0) == 0) {
        flush();
        std::istringstream head(line.substr(4));
        Case c;
        head >> c.id >> c.name;
        if (c.name.empty()) c.name = "t.txt";
        cases.push_back(c);
        section = &files[c.name];
      } else if (!section) {
        continue;
      } else if (line == "--- ctx") {
        section = &ctx;
      } else if (line.rfind("--- file ", 0) == 0) {
        section = &files[line.substr(9)];
      } else {
        section->push_back(line);
      }
    }
    flush();
  }
  return cases;
}

std::string run_oracle(const std::vector<std::string>& paths) {
  std::string cmd = "/usr/bin/python3 " + std::string(PELMOR_SOURCE_DIR) + "/tests/jinja/oracle.py";
  for (const auto& p : paths) cmd += " '" + p + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(JinjaCorpus, OutputEqualsPythonJinja2) {
  auto paths = corpus_files();
  auto cases = read_cases(paths);
  ASSERT_GE(cases.size(), 300u);
  std::string oracle_text = run_oracle(paths);
  ASSERT_FALSE(oracle_text.empty()) << "/usr/bin/python3 with jinja2 is needed for this test";
  auto oracle = nlohmann::json::parse(oracle_text);
  ASSERT_EQ(oracle.size(), cases.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_TRUE(ids.insert(c.id).second) << "duplicate case id " << c.id;
    const auto& expected = oracle[i];
    ASSERT_EQ(expected["id"], c.id);
    jinja::Environment env;
    for (const auto& [name, src] : c.files) env.add_template(name, src);
    jinja::Value ctx = jinja::from_json(nlohmann::json::parse(c.ctx));
    auto r = env.render(c.name, ctx);
    if (expected["ok"].get<bool>()) {
      if (!r) {
        ADD_FAILURE() << c.id << ": expected " << expected["out"] << "\n got error " << r.error().message();
        continue;
      }
      EXPECT_EQ(*r, expected["out"].get<std::string>()) << c.id;
    } else {
      EXPECT_FALSE(r.ok()) << c.id << ": Python failed with " << expected["out"] << " but we rendered " << (r ? *r : "");
    }
  }
}

}  // namespace
