// The CommonMark 0.29 examples through our writer, highlighting off. Heading ids and the
// unescaped quotes of code blocks are the two forms we fix differently, so both are normalised.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/html_writer.h"

namespace pelmor::markdown {
namespace {

// One spec example: its running number, the heading above it, and its Markdown and HTML blocks.
struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
};

// Replaces every non-overlapping occurrence from left to right; from must not be empty, or the
// loop never moves past its first hit.
std::string replace_all(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos).append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// A three-state reader. A line of 32 backticks plus " example" opens an example, a line "."
// switches from Markdown to HTML, and the bare fence closes it. ATX headings of one to six #
// followed by a space set the section, and a missing file yields no examples.
std::vector<Example> load_examples(const std::string& path) {
  std::ifstream in(path);
  std::vector<Example> examples;
  if (!in) return examples;
  const std::string fence(32, '`');
  std::string line, section;
  int number = 0;
  enum { Outside, Markdown, Html } state = Outside;
  Example current;
  while (std::getline(in, line)) {
    if (state == Outside) {
      if (line == fence + " example") {
        state = Markdown;
        current = Example{++number, section, "", ""};
      } else if (line.starts_with("#")) {
        std::size_t text = line.find_first_not_of('#');
        if (text != std::string::npos && text <= 6 && line[text] == ' ') section = line.substr(text + 1);
      }
    } else if (state == Markdown) {
      if (line == ".") {
        state = Html;
      } else {
        current.markdown += line + "\n";
      }
    } else if (line == fence) {
      // The spec writes tabs as a visible marker character; it is turned back into a tab in both
      // halves before comparing.
      current.markdown = replace_all(current.markdown, "\xE2\x86\x92", "\t");
      current.html = replace_all(current.html, "\xE2\x86\x92", "\t");
      examples.push_back(current);
      state = Outside;
    } else {
      current.html += line + "\n";
    }
  }
  return examples;
}

// Applied to both sides of the comparison. Heading tags lose their id attribute, and &quot;
// becomes a plain quote between each "<pre" and the next "</pre>"; text outside those spans is
// copied unchanged.
std::string normalise(const std::string& html) {
  static const std::regex heading_id(R"((<h[1-6]) id="[^"]*")");
  std::string out = std::regex_replace(html, heading_id, "$1");
  // Quotes inside <pre> blocks: read "&quot;" as a plain quote.
  std::string result;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = out.find("<pre", pos);
    if (open == std::string::npos) break;
    std::size_t close = out.find("</pre>", open);
    if (close == std::string::npos) break;
    result += out.substr(pos, open - pos);
    result += replace_all(out.substr(open, close - open), "&quot;", "\"");
    // Resuming at close copies "</pre>" as ordinary text together with the next chunk.
    pos = close;
  }
  result += out.substr(pos);
  return result;
}

// Every example passes, extensions on: none of them trips over tables, strikethrough, task
// lists, footnotes or math.
TEST(CommonMarkConformance, ExamplesMatchReferenceHtml) {
  std::string path = std::string(PELMOR_SOURCE_DIR) + "/tools/node_modules/commonmark-spec/spec.txt";
  std::vector<Example> examples = load_examples(path);
  // 649 is the example count of the spec loaded here; a missing file shows up as zero examples.
  ASSERT_EQ(examples.size(), 649u) << "CommonMark 0.29 examples not found at " << path << " (run scripts/setup)";
  for (const Example& ex : examples) {
    std::string got = normalise(render_markdown_events(ex.markdown, {.highlight = false}).html);
    EXPECT_EQ(got, normalise(ex.html)) << "example " << ex.number << " (" << ex.section << ")\n--- markdown\n"
                                       << ex.markdown;
  }
}

}  // namespace
}  // namespace pelmor::markdown
