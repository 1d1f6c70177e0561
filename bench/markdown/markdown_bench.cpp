// Markdown to HTML throughput: our writer against cmark-gfm's own HTML renderer, both parsing
// the same text with the same extensions. Reports MB/s of each and their ratio, one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include "markdown/html_writer.h"

namespace {

// Repeats one block per section: a heading, inline markup with a link, an image and raw HTML, a
// nested list with a task item, a quote, a GFM table with strikethrough, a fenced block and an
// ordered list. With `footnotes`, each section also adds one reference and its definition.
std::string make_document(int sections, bool footnotes) {
  std::string doc;
  for (int i = 0; i < sections; ++i) {
    std::string n = std::to_string(i);
    doc += "## Section " + n + " of the *guide*\n\n";
    doc += "Some **bold** text with a [link](https://example.com/" + n + " \"title\") and `inline code`,\n";
    doc += "an ![image](pic" + n + ".png) & <em>raw html</em>, a footnote" + (footnotes ? "[^f" + n + "]" : std::string()) + " and more words\n";
    doc += "that wrap over several lines so that paragraphs look like prose in a real post.\n\n";
    doc += "- first item\n- second item with _emphasis_\n  - nested item\n- [x] done task\n\n";
    doc += "> A quotation with a line\n> that continues.\n\n";
    doc += "| name | value |\n|:-----|------:|\n| a | 1 |\n| b | ~~2~~ |\n\n";
    doc += "```\nfn main() {\n    println!(\"hello <world>\");\n}\n```\n\n";
    doc += "1. one\n2. two\n3. three\n\n";
    if (footnotes) doc += "[^f" + n + "]: The note of section " + n + ".\n\n";
  }
  return doc;
}

// Steady-clock time in seconds, used only for differences.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t render_cmark(const std::string& text) {
  // Enables footnotes and attaches the table, strikethrough and tasklist extensions, so cmark
  // parses the same features the document uses. The same extension list goes to the renderer.
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* html = cmark_render_html(doc, CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
  // The HTML buffer belongs to the caller. Its length is taken as the result before it is freed,
  // followed by the tree and the parser.
  std::size_t size = std::char_traits<char>::length(html);
  free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return size;
}

std::size_t render_ours(const std::string& text) {
  return pelmor::markdown::render_markdown_events(text).html.size();
}

// Best rate over `rounds` rounds of about `seconds` each, in MB/s.
template <class F>
double measure(const std::string& text, F&& render, int rounds, double seconds) {
  // Returns the best rate over `rounds`; each round renders repeatedly until `seconds` have
  // passed.
  double best = 0;
  // The volatile sink keeps the render calls from being optimised away.
  volatile std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    int iterations = 0;
    double start = now(), elapsed = 0;
    // The do-while guarantees at least one render, even when one takes longer than `seconds`.
    do {
      sink = sink + render(text);
      ++iterations;
      elapsed = now() - start;
    } while (elapsed < seconds);
    // For example, 200 KB rendered 500 times in 0.5 s gives 200,000 × 500 / 0.5 / 1e6 = 200 MB/s.
    best = std::max(best, static_cast<double>(text.size()) * iterations / elapsed / 1e6);
  }
  return best;
}

void compare(const char* name, const std::string& text) {
  render_ours(text);  // warm up both
  render_cmark(text);
  double cmark = 0, ours = 0;
  for (int i = 0; i < 3; ++i) {  // interleaved so that both see the same machine load
    // Each measure call is a single 0.5 s round, and the best of three per renderer is kept.
    cmark = std::max(cmark, measure(text, render_cmark, 1, 0.5));
    ours = std::max(ours, measure(text, render_ours, 1, 0.5));
  }
  // A ratio above 1 means pelmor rendered faster than cmark.
  std::printf("%s (%.1f KB): cmark_render_html %.1f MB/s, pelmor %.1f MB/s, ratio %.2f (goal >= 0.8)\n", name,
              text.size() / 1024.0, cmark, ours, ours / cmark);
}

}  // namespace

int main() {
  // Registers the GFM extensions so cmark_find_syntax_extension can find them by name. It must run
  // before the first render_cmark call.
  cmark_gfm_core_extensions_ensure_registered();
  compare("prose, lists, tables, code", make_document(400, false));
  compare("the same with 400 footnotes", make_document(400, true));
  return 0;
}
