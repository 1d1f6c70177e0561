/*
 * Table tests of render_markdown_events. They check the exact HTML it writes and the flat table of
 * contents it returns for headings, code blocks with and without highlighting, math, task lists,
 * strikethrough, tables, footnotes, links, images, raw HTML and arbitrary bytes. Most cases go
 * through expect_html, which renders each Markdown text with one shared EventOptions value and
 * labels a mismatch with the case name. The last test renders one text on four threads and
 * compares every result with a render made before the threads start.
 */
#include "markdown/html_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelmor::markdown {
namespace {

struct HtmlCase {
  const char* name;
  std::string markdown;
  std::string html;
};

// With default options code is highlighted, as HighlightedCodeBlocks shows; CodeBlocks passes
// {.highlight = false} for its second table.
void expect_html(const std::vector<HtmlCase>& cases, EventOptions options = {}) {
  for (const HtmlCase& c : cases) {
    EXPECT_EQ(render_markdown_events(c.markdown, options).html, c.html) << c.name;
  }
}

// Ids are lower-cased slugs of the heading's plain text, with other characters between words
// turned into '-'. Repeats get -2, -3 and so on, and a heading with no letters or digits falls
// back to "heading". A heading whose own slug is "intro-2" keeps it, even though a generated
// suffix already produced that id.
TEST(MarkdownHtml, HeadingIdsAreSlugsMadeUnique) {
  expect_html({
      {"repeated text counts up", "# Intro\n# Intro\n# Intro\n",
       "<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro-2\">Intro</h1>\n<h1 id=\"intro-3\">Intro</h1>\n"},
      {"punctuation only", "# !!!\n## ?!?\n",
       "<h1 id=\"heading\">!!!</h1>\n<h2 id=\"heading-2\">?!?</h2>\n"},
      {"no attribute syntax", "# Intro {#custom}\n", "<h1 id=\"intro-custom\">Intro {#custom}</h1>\n"},
      {"inline code joins the text", "## Install `pkg`\n", "<h2 id=\"install-pkg\">Install <code>pkg</code></h2>\n"},
      {"suffixed id is not checked again", "# intro\n# intro\n# intro 2\n",
       "<h1 id=\"intro\">intro</h1>\n<h1 id=\"intro-2\">intro</h1>\n<h1 id=\"intro-2\">intro 2</h1>\n"},
      {"emphasis and links only in html", "# *Big* [news](/n)\n",
       "<h1 id=\"big-news\"><em>Big</em> <a href=\"/n\">news</a></h1>\n"},
      {"math stays out of the text", "# Euler $e$\n",
       "<h1 id=\"euler\">Euler <span class=\"math math-inline\">e</span></h1>\n"},
      {"image alt reaches the text", "# ![logo](l.png) Home\n",
       "<h1 id=\"logo-home\"><img src=\"l.png\" alt=\"logo\" /> Home</h1>\n"},
      {"soft break is a space in the text", "Two\nlines\n===\n", "<h1 id=\"two-lines\">Two\nlines</h1>\n"},
      {"hard break is a space in the text", "a\\\nb\n===\n", "<h1 id=\"a-b\">a<br />\nb</h1>\n"},
      {"inline html only in html", "# a <b>bold</b>\n", "<h1 id=\"a-bold\">a <b>bold</b></h1>\n"},
      {"non-latin letters", "# Déjà vu 日本\n", "<h1 id=\"déjà-vu-日本\">Déjà vu 日本</h1>\n"},
      {"heading inside a list", "- # In list\n", "<ul>\n<li>\n<h1 id=\"in-list\">In list</h1>\n</li>\n</ul>\n"},
  });
}

TEST(MarkdownHtml, TocIsFlatInDocumentOrder) {
  // Each item holds a level, an id and plain text. The text drops code markup, so "Install `pkg`"
  // is listed as "Install pkg", and a footnote reference adds its label, turning Title[^n] into
  // "Titlen".
  EventsResult r = render_markdown_events("# A\n### B\n## C\n## C\n# Install `pkg`\n# Title[^n]\n\n[^n]: x\n");
  std::vector<TocItem> want = {{1, "a", "A"},       {3, "b", "B"},
                               {2, "c", "C"},       {2, "c-2", "C"},
                               {1, "install-pkg", "Install pkg"}, {1, "titlen", "Titlen"}};
  EXPECT_EQ(r.toc, want);
  // Empty input yields empty HTML and no entries.
  EXPECT_EQ(render_markdown_events("").html, "");
  EXPECT_TRUE(render_markdown_events("").toc.empty());
}

// With default options, a fence token the highlighter does not know gives no class at all. Code
// text escapes <, > and &, but not quotes.
TEST(MarkdownHtml, CodeBlocks) {
  expect_html({
      {"no token", "```\nx\n```\n", "<pre><code>x\n</code></pre>\n"},
      {"indented", "    a < b\n", "<pre><code>a &lt; b\n</code></pre>\n"},
      {"unknown token has no class", "```nosuchlanguage\nx\n```\n", "<pre><code>x\n</code></pre>\n"},
      {"quotes stay unescaped", "```\na \"q\" 'x' <b>&\n```\n",
       "<pre><code>a \"q\" 'x' &lt;b&gt;&amp;\n</code></pre>\n"},
      {"unterminated fence runs to the end", "```\ncode\n\nmore", "<pre><code>code\n\nmore\n</code></pre>\n"},
      {"code block closes heading-free", "> ```\n> x\n> ```\n",
       "<blockquote>\n<pre><code>x\n</code></pre>\n</blockquote>\n"},
  });
  // With highlighting off a token keeps its class: the first word, case as written.
  expect_html({
      {"first word of the info string", "```py linenos\nx = 1\n```\n",
       "<pre><code class=\"language-py\">x = 1\n</code></pre>\n"},
      {"case kept", "~~~PyThOn\n\"q\"\n~~~\n", "<pre><code class=\"language-PyThOn\">\"q\"\n</code></pre>\n"},
      {"token is attribute-escaped", "```a\"b\nx\n```\n", "<pre><code class=\"language-a&quot;b\">x\n</code></pre>\n"},
  }, {.highlight = false});
}

TEST(MarkdownHtml, HighlightedCodeBlocks) {
  // Quotes in highlighted code are entities; the info string's other words are ignored.
  EXPECT_EQ(render_markdown_events("```js linenos\nx = \"a\" + 'b'\n```\n").html,
            "<pre><code class=\"language-js\"><span class=\"source js\">"
            "<span class=\"variable other readwrite js\">x</span> <span class=\"keyword operator assignment js\">=</span> "
            "<span class=\"string quoted double js\"><span class=\"punctuation definition string begin js\">&quot;</span>a"
            "<span class=\"punctuation definition string end js\">&quot;</span></span> "
            "<span class=\"keyword operator arithmetic js\">+</span> "
            "<span class=\"string quoted single js\"><span class=\"punctuation definition string begin js\">&#39;</span>b"
            "<span class=\"punctuation definition string end js\">&#39;</span></span>\n</span></code></pre>\n");
  // The lookup ignores ASCII case; the class keeps the token as written.
  std::string rust = render_markdown_events("```RuSt\nfn main() {}\n```\n").html;
  EXPECT_TRUE(rust.starts_with("<pre><code class=\"language-RuSt\"><span class=\"")) << rust;
  // The RuSt and rust renders must differ only in the class attribute; everything after the
  // opening code tag is compared byte for byte.
  EXPECT_EQ(render_markdown_events("```rust\nfn main() {}\n```\n").html,
            "<pre><code class=\"language-rust\">" + rust.substr(std::string("<pre><code class=\"language-RuSt\">").size()));
  // Spans balance, so every line of the block sits inside the code element.
  std::string multi = render_markdown_events("```js\n/* a\nb */ let s = `x\ny`;\n```\n").html;
  std::size_t opens = 0, closes = 0;
  // Counts each "<span" opening and each "</span>". The search restarts one byte past every hit,
  // and "</span>" never matches "<span" because of its slash.
  for (std::size_t p = 0; (p = multi.find("<span", p)) != std::string::npos; ++p) ++opens;
  for (std::size_t p = 0; (p = multi.find("</span>", p)) != std::string::npos; ++p) ++closes;
  EXPECT_GT(opens, 0u);
  EXPECT_EQ(opens, closes) << multi;
}

// A dollar pair is math only when the opener is followed by a non-space, the closer is preceded by
// one, and no digit follows the closer, so "$20 and $30" stays text. Escaped dollars are literal,
// a code span that starts before the closer wins, and an unmatched $$ falls back to a single $
// plus inline math.
TEST(MarkdownHtml, Math) {
  expect_html({
      {"inline", "$x^2$ here\n", "<p><span class=\"math math-inline\">x^2</span> here</p>\n"},
      {"display paragraph", "$$\na<b\n$$\n", "<p><span class=\"math math-display\">\na&lt;b\n</span></p>\n"},
      {"display inline", "so $$\\sum_i x$$.\n", "<p>so <span class=\"math math-display\">\\sum_i x</span>.</p>\n"},
      {"backslashes kept", "$\\alpha + \\$5$\n", "<p><span class=\"math math-inline\">\\alpha + \\$5</span></p>\n"},
      {"escaped dollar is text", "\\$x$ and \\$\n", "<p>$x$ and $</p>\n"},
      {"code span wins", "`$x$`\n", "<p><code>$x$</code></p>\n"},
      {"code span inside wins", "$a `b$` c\n", "<p>$a <code>b$</code> c</p>\n"},
      {"code span inside math", "$a `x` b$\n", "<p><span class=\"math math-inline\">a `x` b</span></p>\n"},
      {"prices are text", "$20 and $30\n", "<p>$20 and $30</p>\n"},
      {"space after opener", "$ x$\n", "<p>$ x$</p>\n"},
      {"space before closer", "$x $\n", "<p>$x $</p>\n"},
      {"digit after closer", "$x$1\n", "<p>$x$1</p>\n"},
      {"lone dollars", "$ $$ $\n", "<p>$ $$ $</p>\n"},
      {"unclosed display falls back to inline", "$$x$\n", "<p>$<span class=\"math math-inline\">x</span></p>\n"},
      {"in a table cell", "|m|\n|-|\n|$a\\|b$|\n",
       "<table><thead><tr><th>m</th></tr></thead><tbody>\n<tr><td><span class=\"math math-inline\">a|b</span></td></tr>\n</tbody></table>\n"},
  });
}

// [ ], [x] and [X] make checkboxes, checked for either x, and in a loose list the box sits inside
// the paragraph. Any other letter leaves the brackets as text.
TEST(MarkdownHtml, TaskListsAndStrikethrough) {
  expect_html({
      {"tight", "- [ ] open\n- [x] done\n",
       "<ul>\n<li><input disabled=\"\" type=\"checkbox\"/>\nopen</li>\n"
       "<li><input disabled=\"\" type=\"checkbox\" checked=\"\"/>\ndone</li>\n</ul>\n"},
      {"loose", "- [ ] a\n\n- [X] b\n",
       "<ul>\n<li>\n<p><input disabled=\"\" type=\"checkbox\"/>\na</p>\n</li>\n"
       "<li>\n<p><input disabled=\"\" type=\"checkbox\" checked=\"\"/>\nb</p>\n</li>\n</ul>\n"},
      {"not a task", "- [y] no\n", "<ul>\n<li>[y] no</li>\n</ul>\n"},
      {"strikethrough", "~~gone~~ ~too~\n", "<p><del>gone</del> <del>too</del></p>\n"},
  });
}

// A short body row is padded with empty cells that keep their column's alignment; a column written
// --- gets no style attribute.
TEST(MarkdownHtml, Tables) {
  expect_html({
      {"alignments, header and body",
       "| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n| 5 |\n",
       "<table><thead><tr><th style=\"text-align: left\">a</th><th style=\"text-align: center\">b</th>"
       "<th style=\"text-align: right\">c</th><th>d</th></tr></thead><tbody>\n"
       "<tr><td style=\"text-align: left\">1</td><td style=\"text-align: center\">2</td>"
       "<td style=\"text-align: right\">3</td><td>4</td></tr>\n"
       "<tr><td style=\"text-align: left\">5</td><td style=\"text-align: center\"></td>"
       "<td style=\"text-align: right\"></td><td></td></tr>\n</tbody></table>\n"},
      {"header only", "| a |\n|---|\n", "<table><thead><tr><th>a</th></tr></thead><tbody>\n</tbody></table>\n"},
      {"inline content", "| *x* | `y` |\n|-|-|\n", "<table><thead><tr><th><em>x</em></th><th><code>y</code></th></tr></thead><tbody>\n</tbody></table>\n"},
      {"after a paragraph", "text\n\n|a|\n|-|\n|1|\n",
       "<p>text</p>\n<table><thead><tr><th>a</th></tr></thead><tbody>\n<tr><td>1</td></tr>\n</tbody></table>\n"},
  });
}

TEST(MarkdownHtml, Footnotes) {
  // Builds the definition block for a label and its number, wrapping the already rendered body.
  auto def = [](const char* name, int n, const std::string& body) {
    return std::string("<div class=\"footnote-definition\" id=\"") + name +
           "\"><sup class=\"footnote-definition-label\">" + std::to_string(n) + "</sup>\n" + body + "</div>\n";
  };
  // Builds the superscript reference link that points at a definition's id.
  auto ref = [](const char* name, int n) {
    return std::string("<sup class=\"footnote-reference\"><a href=\"#") + name + "\">" + std::to_string(n) + "</a></sup>";
  };
  // Numbers follow the order of first references, and each definition stays where it was written.
  // A definition placed before its first reference still takes number 1, an unreferenced one
  // disappears, and a missing one leaves the reference as text. Labels match regardless of case,
  // while each side keeps its own spelling.
  expect_html({
      {"numbered by first reference", "A[^a] B[^b]\n\n[^a]: one\n\n[^b]: two\n",
       "<p>A" + ref("a", 1) + " B" + ref("b", 2) + "</p>\n" + def("a", 1, "<p>one</p>\n") + def("b", 2, "<p>two</p>\n")},
      {"definitions stay where they stood", "A[^b] B[^a]\n\n[^a]: one\n\nmiddle\n\n[^b]: two\n\nend\n",
       "<p>A" + ref("b", 1) + " B" + ref("a", 2) + "</p>\n" + def("a", 2, "<p>one</p>\n") + "<p>middle</p>\n" +
           def("b", 1, "<p>two</p>\n") + "<p>end</p>\n"},
      {"definition first takes the first number", "[^x]: first\n\nText[^x] and[^x]\n",
       def("x", 1, "<p>first</p>\n") + "<p>Text" + ref("x", 1) + " and" + ref("x", 1) + "</p>\n"},
      {"unreferenced definition is dropped", "[^u]: unused\n\ntext\n", "<p>text</p>\n"},
      {"missing definition is text", "x[^nope]\n", "<p>x[^nope]</p>\n"},
      {"labels as written", "See[^Note].\n\n[^note]: n\n",
       "<p>See" + ref("Note", 1) + ".</p>\n" + def("note", 1, "<p>n</p>\n")},
      {"definition in a quote follows it", "> q[^q]\n>\n> [^q]: inner\n\nafter\n",
       "<blockquote>\n<p>q" + ref("q", 1) + "</p>\n</blockquote>\n" + def("q", 1, "<p>inner</p>\n") + "<p>after</p>\n"},
      {"empty definition", "x[^e]\n\n[^e]:\n",
       "<p>x" + ref("e", 1) + "</p>\n<div class=\"footnote-definition\" id=\"e\"><sup class=\"footnote-definition-label\">1</sup></div>\n"},
      {"reference inside a definition", "a[^1]\n\n[^1]: see[^2]\n\n[^2]: two\n",
       "<p>a" + ref("1", 1) + "</p>\n" + def("1", 1, "<p>see" + ref("2", 2) + "</p>\n") + def("2", 2, "<p>two</p>\n")},
      {"multi-paragraph definition", "a[^m]\n\n[^m]: one\n\n    two\n",
       "<p>a" + ref("m", 1) + "</p>\n" + def("m", 1, "<p>one</p>\n<p>two</p>\n")},
  });
}

// Image alt text is the plain text of its content: emphasis markers removed, code unwrapped, line
// breaks turned into spaces. Link URLs are percent-encoded and attributes escaped, raw HTML passes
// through, and neither autolinks nor smart punctuation are applied.
TEST(MarkdownHtml, ImagesLinksAndRawHtml) {
  expect_html({
      {"plain-text alt with title", "![a *cat*](c.png \"T\")\n", "<p><img src=\"c.png\" alt=\"a cat\" title=\"T\" /></p>\n"},
      {"alt and nothing after", "![a cat](c.png)\n", "<p><img src=\"c.png\" alt=\"a cat\" /></p>\n"},
      {"alt of code and breaks", "![`x`\ny](i.png)\n", "<p><img src=\"i.png\" alt=\"x y\" /></p>\n"},
      {"link with title", "[a](/u?x=1&y=2 \"t\\\"q\")\n", "<p><a href=\"/u?x=1&amp;y=2\" title=\"t&quot;q\">a</a></p>\n"},
      {"url bytes encoded", "[a](<f o>)\n", "<p><a href=\"f%20o\">a</a></p>\n"},
      {"raw block passes", "<div>\n*x*\n</div>\n", "<div>\n*x*\n</div>\n"},
      {"raw inline passes", "a <span class=\"k\">b</span>\n", "<p>a <span class=\"k\">b</span></p>\n"},
      {"no autolink extension", "see www.example.com\n", "<p>see www.example.com</p>\n"},
      {"no smart punctuation", "\"a\" -- b...\n", "<p>&quot;a&quot; -- b...</p>\n"},
  });
}

// Invalid UTF-8 and NUL bytes come out as the replacement character, and CRLF or lone CR line ends
// act like LF. The NUL case passes its length, 17, because the literal holds an embedded zero
// byte.
TEST(MarkdownHtml, AnyBytesGiveHtml) {
  expect_html({
      {"invalid utf-8", "a\xff" "b\n", "<p>a\xEF\xBF\xBD" "b</p>\n"},
      {"nul byte", std::string("a\0b[^x]\n\n[^x]: y\n", 17),
       "<p>a\xEF\xBF\xBD" "b<sup class=\"footnote-reference\"><a href=\"#x\">1</a></sup></p>\n"
       "<div class=\"footnote-definition\" id=\"x\"><sup class=\"footnote-definition-label\">1</sup>\n<p>y</p>\n</div>\n"},
      {"crlf lines", "# A\r\n\r\nb[^x]\r\n\r\n[^x]: y\r\n",
       "<h1 id=\"a\">A</h1>\n<p>b<sup class=\"footnote-reference\"><a href=\"#x\">1</a></sup></p>\n"
       "<div class=\"footnote-definition\" id=\"x\"><sup class=\"footnote-definition-label\">1</sup>\n<p>y</p>\n</div>\n"},
      {"lone cr lines", "b[^x]\r\r[^x]: y\r",
       "<p>b<sup class=\"footnote-reference\"><a href=\"#x\">1</a></sup></p>\n"
       "<div class=\"footnote-definition\" id=\"x\"><sup class=\"footnote-definition-label\">1</sup>\n<p>y</p>\n</div>\n"},
      {"tab before a definition", "b[^t]\n\n- item\n\n\t[^t]: in item\n",
       "<p>b<sup class=\"footnote-reference\"><a href=\"#t\">1</a></sup></p>\n<ul>\n<li>\n<p>item</p>\n</li>\n</ul>\n"
       "<div class=\"footnote-definition\" id=\"t\"><sup class=\"footnote-definition-label\">1</sup>\n<p>in item</p>\n</div>\n"},
  });
  // Five thousand nested quote markers and twenty thousand unmatched dollar signs only need to
  // produce some output.
  std::string deep(5000, '>');
  EXPECT_FALSE(render_markdown_events(deep + " x\n").html.empty());
  std::string dollars;
  for (int i = 0; i < 20000; ++i) dollars += "$a ";
  EXPECT_FALSE(render_markdown_events(dollars).html.empty());
}

// The parser keeps extension characters in one global table; parallel renders must not lose them.
TEST(MarkdownHtml, ParallelRendersAgree) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "~~s~~ $m$ x[^f]\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n";
  text += "[^f]: note\n";
  // The reference HTML is rendered once, on this thread, before any worker starts.
  const std::string want = render_markdown_events(text).html;
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so the counters need no locking and are read only after
  // every join.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (render_markdown_events(text).html != want) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pelmor::markdown
