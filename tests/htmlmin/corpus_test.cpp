// Minified pages must parse to the same tree as the originals: html5lib is the judge.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "core/utf8.h"
#include "htmlmin/html_minify.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(HtmlMinifyCorpus, SameDocumentTreeAsTheOriginal) {
  nlohmann::json cases = nlohmann::json::array();
  auto add = [&](std::string name, std::string original) {
    std::string minified = htmlmin::minify_html(original);
    cases.push_back({{"name", std::move(name)}, {"original", std::move(original)}, {"minified", std::move(minified)}});
  };
  const fs::path corpus = fs::path(PELMOR_SOURCE_DIR) / "tests/htmlmin/corpus";
  for (const auto& entry : fs::directory_iterator(corpus)) add(entry.path().filename().string(), slurp(entry.path()));
  auto add_rendered = [&](const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() != ".html") continue;
      // Built pages are UTF-8; other files of a directory named from outside are passed over.
      std::string text = slurp(entry.path());
      if (pelmor::utf8::is_valid(text)) add(entry.path().string(), std::move(text));
    }
  };
  // The golden renders of the page renderer's test site are real built pages.
  const fs::path golden = fs::path(PELMOR_SOURCE_DIR) / "tests/render/golden";
  if (fs::is_directory(golden)) add_rendered(golden);
  // Extra corpus directories (rendered sites) may be named in PELMOR_HTMLMIN_CORPUS.
  if (const char* extra = std::getenv("PELMOR_HTMLMIN_CORPUS")) add_rendered(extra);
  // Every expected output of the CommonMark examples is a small, varied HTML fragment.
  const fs::path spec = fs::path(PELMOR_SOURCE_DIR) / "tools/node_modules/commonmark-spec/spec.txt";
  ASSERT_TRUE(fs::exists(spec)) << "run scripts/setup";
  std::istringstream lines(slurp(spec));
  std::string line, html;
  int state = 0, number = 0;  // 0 outside, 1 markdown, 2 html
  const std::string fence(32, '`');
  while (std::getline(lines, line)) {
    if (state == 0 && line.rfind(fence + " example", 0) == 0) {
      state = 1;
    } else if (state == 1 && line == ".") {
      state = 2;
      html.clear();
    } else if (state == 2 && line == fence) {
      add("commonmark example " + std::to_string(++number), html);
      state = 0;
    } else if (state == 2) {
      html += line + "\n";
    }
  }
  ASSERT_GT(cases.size(), 600u);

  fs::path file = fs::temp_directory_path() / ("pelmor-htmlmin-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << cases.dump();
  pelmor::ProcessSpec spec_run;
  spec_run.argv = {"/usr/bin/python3", (fs::path(PELMOR_SOURCE_DIR) / "tests/htmlmin/same_tree.py").string(), file.string()};
  auto run = pelmor::run_process(spec_run);
  fs::remove(file);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
}

}  // namespace
