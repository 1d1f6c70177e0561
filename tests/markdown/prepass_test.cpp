/*
 * Tests the markdown prepass: fence detection, splitting a document into text and code segments,
 * parsing shortcode calls and their arguments, expanding shortcodes through a recording handler,
 * resolving "@/" links, and the full render with its summary marker. Each test walks a table of
 * cases and streams the case's input or name into every expectation, so a failure names the case
 * that broke. The render tests also check that fenced code is left alone by shortcode expansion
 * and link resolution, even when the fence never closes.
 */
#include "markdown/prepass.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace pelmor::markdown {
namespace {

// A case expects the fence character and run length, or 0 and 0 when the line opens no fence. Four
// spaces of indent reject the line. U+3000 counts as three bytes of indent and passes, but one
// more space makes four and fails. A run of two is too short, and a backtick run broken by another
// character does not count.
TEST(MarkdownFences, FenceLines) {
  struct Case {
    std::string line;
    char fence;
    std::size_t length;
  } cases[] = {
      {"```\n", '`', 3},        {"~~~~ info ~~~\n", '~', 4}, {"   ```", '`', 3},
      {"    ```\n", 0, 0},      {"``\n", 0, 0},              {"\t```rust\n", '`', 3},
      {"\xE3\x80\x80```\n", '`', 3},   // U+3000 is three bytes of white space
      {"\xE3\x80\x80 ```\n", 0, 0},    // four bytes
      {"`x``\n", 0, 0},         {"", 0, 0},                  {"\n", 0, 0},
      {"``````\n", '`', 6},
  };
  for (const Case& c : cases) {
    // Only the fence character and run length are compared, so any info string after the run
    // ("rust", "info ~~~") is ignored.
    FenceOpener got = scan_fence_opener(c.line);
    EXPECT_EQ(got.fence, c.fence) << c.line;
    EXPECT_EQ(got.length, c.length) << c.line;
  }
}

// Writes each segment as "C[...]" for code or "T[...]" for text, so one string comparison checks
// both the kinds and the boundaries; for example, a closed fence between two lines gives
// "T[a\n]C[```\nx\n```\n]T[b\n]".
std::string describe(const std::vector<MarkdownSegment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    out += s.kind == SegmentKind::Code ? "C[" : "T[";
    out += s.text;
    out += "]";
  }
  return out;
}

// A fence closes only on a run of the same character at least as long as the opener, and the
// closing line may carry trailing words. A fence that never closes takes the rest of the input as
// code, and an indented fence stays text.
TEST(MarkdownFences, SplitIntoTextAndCode) {
  struct Case {
    const char* name;
    std::string text;
    std::string segments;
  } cases[] = {
      {"no fence", "a\nb", "T[a\nb]"},
      {"closed fence", "a\n```\nx\n```\nb\n", "T[a\n]C[```\nx\n```\n]T[b\n]"},
      {"unterminated fence", "a\n~~~\nx\n", "T[a\n]C[~~~\nx\n]"},
      {"shorter run does not close", "````\n```\nx\n````  word\nb", "C[````\n```\nx\n````  word\n]T[b]"},
      {"other character does not close", "```\n~~~\n```\n", "C[```\n~~~\n```\n]"},
      {"fence first and last", "```\n```", "C[```\n```]"},
      {"empty", "", ""},
      {"indented code is text", "    ```\n", "T[    ```\n]"},
  };
  for (const Case& c : cases) {
    auto segments = split_code_fences(c.text);
    EXPECT_EQ(describe(segments), c.segments) << c.name;
    // Joining the segment texts must rebuild the input byte for byte, so splitting never drops or
    // adds characters, newlines included.
    std::string joined;
    for (const auto& s : segments) joined += s.text;
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

// Leading white space before the name is trimmed. The name ends at the first space, and the
// argument text keeps its trailing space ("id=1 x=2 "). A dot in the name, an empty or all-space
// call, or a non-ASCII letter yields no call.
TEST(MarkdownShortcodes, CallsAndArguments) {
  auto call = parse_shortcode_call("  youtube   id=1 x=2 ");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->first, "youtube");
  EXPECT_EQ(call->second, "id=1 x=2 ");
  call = parse_shortcode_call("a_b-1");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->second, "");
  for (const char* bad : {"a.b x", "", "   ", "na\xC3\xAFve"}) EXPECT_FALSE(parse_shortcode_call(bad)) << bad;

  // Arguments become a JSON object whose dump sorts its keys. Quoted values may hold spaces and
  // backslash escapes, and a bare word without "=" is skipped. A repeated key keeps its last
  // value, and a value may be empty. An unclosed quote runs to the end, an empty key is dropped,
  // and non-ASCII white space ends a key before its "=".
  struct Case {
    std::string args;
    std::string json;
  } cases[] = {
      {"src=\"a b.png\" alt='it\\'s' flag=yes", R"({"alt":"it's","flag":"yes","src":"a b.png"})"},
      {"a=1 word b=2", R"({"a":"1"})"},
      {"a=1 a=2", R"({"a":"2"})"},
      {"a= b=1", R"({"a":"","b":"1"})"},
      {"p=\"c:\\\\d\"", R"({"p":"c:\\d"})"},
      {"q=\"never closed", R"({"q":"never closed"})"},
      {"=x", R"({})"},
      {"", R"({})"},
      {"k\xE2\x80\x83=v", R"({})"},  // an em space ends the key before "="
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shortcode_args(c.args).dump(), c.json) << c.args;
}

// A handler that names what it saw; "skip" gives nothing, "bad" an error, "echo" a shortcode.
struct Recorder {
  // One entry per handler call, in call order: the name, the argument JSON and, for block
  // shortcodes, "|" followed by the body.
  std::vector<std::string> calls;
  ShortcodeHandler handler() {
    // The lambda captures this, so the Recorder must outlive the handler it returns; each test
    // keeps r alive through expansion.
    return [this](std::string_view name, const nlohmann::json& args,
                  std::optional<std::string_view> body) -> Result<std::optional<std::string>> {
      // For name "yt", args {"id":"1"} and no body, this gives yt{"id":"1"}, which is also the
      // text the default branch wraps in brackets.
      std::string seen = std::string(name) + args.dump() + (body ? "|" + std::string(*body) : "");
      calls.push_back(seen);
      if (name == "skip") return std::optional<std::string>();
      if (name == "bad") return fail(Error("boom"));
      if (name == "echo") return std::optional<std::string>("{{< x >}}");
      return std::optional<std::string>("[" + seen + "]");
    };
  }
};

// These cases cover inline "{{< >}}" and block "{{% %}}...{{% end %}}" forms. The end tag is
// matched without regard to case and is not nested: the first one closes the block. Fences are
// skipped but code spans are not, and a fence between opener and end tag leaves the block
// unexpanded. When the handler returns nothing, the opener is kept and the next end tag is read as
// a new block named "end". A handler error keeps the source text, output is not scanned again, and
// scanning resumes right after an unmatched opener.
TEST(MarkdownShortcodes, Expansion) {
  struct Case {
    const char* name;
    std::string text;
    std::string out;
    std::vector<std::string> calls;
  } cases[] = {
      {"inline", "x {{< yt id=\"1\" >}} y", "x [yt{\"id\":\"1\"}] y", {"yt{\"id\":\"1\"}"}},
      {"name with a dot", "{{< a.b >}}", "{{< a.b >}}", {}},
      {"only white space", "{{<   >}}", "{{<   >}}", {}},
      {"no closer", "{{< yt", "{{< yt", {}},
      {"inside a fence", "```\n{{< yt >}}\n```\n", "```\n{{< yt >}}\n```\n", {}},
      {"inside a code span", "`{{< yt >}}`", "`[yt{}]`", {"yt{}"}},
      {"block", "{{% note k=v %}}\nbody\n{{% end %}}!", "[note{\"k\":\"v\"}|\nbody\n]!", {"note{\"k\":\"v\"}|\nbody\n"}},
      {"end tag case ignored", "{{% n %}}a{{% END %}}{{% n %}}b{{%End%}}", "[n{}|a][n{}|b]", {"n{}|a", "n{}|b"}},
      {"first end tag closes", "{{% a %}}x{{% b %}}y{{% end %}}z{{% end %}}", "[a{}|x{{% b %}}y]z{{% end %}}",
       {"a{}|x{{% b %}}y"}},
      {"end tag after a fence", "{{% a %}}\n```\nc\n```\n{{% end %}}\n", "{{% a %}}\n```\nc\n```\n{{% end %}}\n", {}},
      {"opener with closing braces", "{{%}}", "{{%}}", {}},
      {"overlapping tag gives up", "{{% a %}}x{{%}}{{% end %}}", "{{% a %}}x{{%}}{{% end %}}", {}},
      {"nothing leaves the end tag to be read as a block", "{{% skip %}}1{{% end %}}2{{% end %}}",
       "{{% skip %}}1[end{}|2]", {"skip{}|1", "end{}|2"}},
      {"error keeps the text", "{{< bad >}}", "{{< bad >}}", {"bad{}"}},
      {"output is not scanned again", "{{< echo >}}", "{{< x >}}", {"echo{}"}},
      {"scanning goes on inside", "{{< {{< yt >}}", "{{< [yt{}]", {"yt{}"}},
      {"utf-8 around", "é{{< yt >}}日", "é[yt{}]日", {"yt{}"}},
  };
  for (const Case& c : cases) {
    // A fresh Recorder per case keeps calls from piling up across cases.
    Recorder r;
    EXPECT_EQ(expand_shortcodes(c.text, r.handler()), c.out) << c.name;
    EXPECT_EQ(r.calls, c.calls) << c.name;
  }
}

// The resolver records each path it is asked about. Only the text after "(@/", up to a space, ")"
// or the end of input, is sent, fragment included. An unresolved path leaves the link as written,
// and fenced code is never scanned.
TEST(MarkdownLinks, InternalLinksResolve) {
  std::vector<std::string> asked;
  LinkResolver resolver = [&](std::string_view path) -> std::optional<std::string> {
    asked.emplace_back(path);
    if (path == "blog/post.md#intro") return "/blog/post/#intro";
    if (path == "a.md") return "/a/";
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string out;
    std::vector<std::string> asked;
  } cases[] = {
      {"with fragment", "[p](@/blog/post.md#intro)", "[p](/blog/post/#intro)", {"blog/post.md#intro"}},
      {"unresolved stays", "[p](@/missing.md)", "[p](@/missing.md)", {"missing.md"}},
      {"inside a fence", "```\n(@/a.md)\n```\n", "```\n(@/a.md)\n```\n", {}},
      {"space ends the target", "[t](@/a.md \"title\")", "[t](/a/ \"title\")", {"a.md"}},
      {"target to the end", "(@/a.md", "(/a/", {"a.md"}},
      {"not after @/", "(@a.md) (/a.md)", "(@a.md) (/a.md)", {}},
  };
  for (const Case& c : cases) {
    // asked is shared by every case through the resolver's reference capture, so it must be
    // cleared first.
    asked.clear();
    EXPECT_EQ(resolve_internal_links(c.text, resolver), c.out) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// With options set, shortcodes and "@/" links are handled before rendering. The summary is the
// HTML rendered from the source before "<!-- more -->", and repeated heading ids are deduplicated
// ("top", then "top-2"), both kept in the toc. A marker inside a fence still splits the source, so
// the summary ends the code block early. Plain render_markdown leaves shortcodes and "@/" links as
// escaped text.
TEST(MarkdownRender, PassesSummaryAndOptions) {
  Recorder r;
  MarkdownOptions options;
  options.shortcode_handler = r.handler();
  options.link_resolver = [](std::string_view path) -> std::optional<std::string> {
    return "/" + std::string(path) + "/";
  };
  RenderedMarkdown out = render_markdown_with("# Top\n\n{{< sc >}} [x](@/p)\n\n<!-- more -->\n\n# Top\n", options);
  EXPECT_EQ(out.summary, "<h1 id=\"top\">Top</h1>\n<p>[sc{}] <a href=\"/p/\">x</a></p>\n");
  EXPECT_EQ(out.html, "<h1 id=\"top\">Top</h1>\n<p>[sc{}] <a href=\"/p/\">x</a></p>\n<h1 id=\"top-2\">Top</h1>\n");
  ASSERT_EQ(out.toc.size(), 2u);
  EXPECT_EQ(out.toc[1].id, "top-2");

  struct Case {
    const char* name;
    std::string source;
    std::optional<std::string> summary;
    std::string html;
  } cases[] = {
      {"no marker", "a\n", std::nullopt, "<p>a</p>\n"},
      {"marker first", "<!-- more -->b\n", "", "<p>b</p>\n"},
      {"marker inside a fence splits", "```\nx<!-- more -->y\n```\n", "<pre><code>x\n</code></pre>\n",
       "<pre><code>x\ny\n</code></pre>\n"},
      {"no callables leave the text", "{{< sc >}} (@/p)\n", std::nullopt, "<p>{{&lt; sc &gt;}} (@/p)</p>\n"},
  };
  for (const Case& c : cases) {
    RenderedMarkdown got = render_markdown(c.source);
    EXPECT_EQ(got.summary, c.summary) << c.name;
    EXPECT_EQ(got.html, c.html) << c.name;
  }
  EXPECT_EQ(markdown_to_html("*a*"), "<p><em>a</em></p>\n");
}

// The fence opened on the second line never closes, so everything after it is code: only "a"
// reaches the handler, and the resolver is never called.
TEST(MarkdownRender, UnterminatedFenceProtectsTheRest) {
  Recorder r;
  MarkdownOptions options;
  options.shortcode_handler = r.handler();
  int resolved = 0;
  options.link_resolver = [&](std::string_view) -> std::optional<std::string> {
    ++resolved;
    return "/x/";
  };
  RenderedMarkdown out = render_markdown_with("{{< a >}}\n```\n{{< b >}} (@/c)\n", options);
  EXPECT_EQ(out.html, "<p>[a{}]</p>\n<pre><code>{{&lt; b &gt;}} (@/c)\n</code></pre>\n");
  EXPECT_EQ(r.calls, std::vector<std::string>{"a{}"});
  EXPECT_EQ(resolved, 0);
}

}  // namespace
}  // namespace pelmor::markdown
