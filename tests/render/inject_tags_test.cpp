/*
 * Checks how inject_tags_html turns a list of tag variants (script, stylesheet, meta, raw) into
 * one HTML string, and how katex_head_inject adds a fixed KaTeX block to a render context when the
 * page HTML holds math. The tag tables fix the attribute order, which empty fields are left out,
 * how attribute values are escaped, and that list items are joined with nothing between them. The
 * KaTeX table covers every shape of `head_inject` value the context can hold, and a context that
 * is not an object.
 */
#include "render/inject_tags.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "render/katex.h"

namespace pelmor {
namespace {

using namespace protocol;

TEST(InjectTags, EachKindOfTag) {
  // Fields are given by position as src, integrity, async, defer and type, as the expected texts
  // show. Empty or absent integrity and type are left out, while src is always written, even when
  // empty.
  ScriptTag full{"/a.js", std::nullopt, true, true, "module"};
  ScriptTag empty_integrity{"/a.js", "", true, true, "module"};
  ScriptTag with_integrity{"/b.js", "sha384-abc", false, true, std::nullopt};
  ScriptTag bare{"", std::nullopt, false, false, ""};
  struct Row {
    const char* name;
    InjectTag tag;
    const char* html;
  } rows[] = {
      {"script order", full, "<script src=\"/a.js\" async defer type=\"module\"></script>"},
      {"empty integrity", empty_integrity, "<script src=\"/a.js\" async defer type=\"module\"></script>"},
      {"integrity before flags", with_integrity, "<script src=\"/b.js\" integrity=\"sha384-abc\" defer></script>"},
      {"empty src", bare, "<script src=\"\"></script>"},
      {"stylesheet", StylesheetTag{"/s.css", "sha384-x"}, "<link rel=\"stylesheet\" href=\"/s.css\" integrity=\"sha384-x\">"},
      {"stylesheet empty integrity", StylesheetTag{"/s.css", ""}, "<link rel=\"stylesheet\" href=\"/s.css\">"},
      {"meta", MetaTag{"theme-color", "#fff"}, "<meta name=\"theme-color\" content=\"#fff\">"},
      {"raw comment", RawTag{"<!-- kept -->"}, "<!-- kept -->"},
      {"raw html", RawTag{"<b title=\"x\">&amp;</b>"}, "<b title=\"x\">&amp;</b>"},
  };
  // Each row is wrapped in a one-element list, so only the text of a single tag is compared.
  for (const auto& row : rows) EXPECT_EQ(inject_tags_html({row.tag}), row.html) << row.name;
}

TEST(InjectTags, AttributeValuesAreEscaped) {
  // In attribute values `&`, `"`, `<`, `>` and `'` become entities, with the single quote as
  // `&#39;`. A crafted src therefore cannot close the attribute or open a new element.
  EXPECT_EQ(inject_tags_html({ScriptTag{"/a.js?x=1&y=\"2\"><script>", "'i'", false, false, "a<b"}}),
            "<script src=\"/a.js?x=1&amp;y=&quot;2&quot;&gt;&lt;script&gt;\" integrity=\"&#39;i&#39;\" "
            "type=\"a&lt;b\"></script>");
  EXPECT_EQ(inject_tags_html({StylesheetTag{"\" onload=\"x()", std::nullopt}}),
            "<link rel=\"stylesheet\" href=\"&quot; onload=&quot;x()\">");
  EXPECT_EQ(inject_tags_html({MetaTag{"a\"b", "<c>"}}), "<meta name=\"a&quot;b\" content=\"&lt;c&gt;\">");
}

TEST(InjectTags, ListOrderWithNothingBetween) {
  EXPECT_EQ(inject_tags_html({}), "");
  // An empty list gives an empty string. Several tags are joined in list order with no space or
  // newline between them.
  EXPECT_EQ(inject_tags_html({RawTag{"<!-- a -->"}, MetaTag{"n", "c"}, RawTag{"<i>b</i>"}}),
            "<!-- a --><meta name=\"n\" content=\"c\"><i>b</i>");
}

// The exact text katex_head_inject must append: the stylesheet, the deferred script, and an inline
// handler that renders every `.math-inline` and `.math-display` element once the document has
// loaded.
const std::string kBlock =
    "<link rel=\"stylesheet\" href=\"https://cdn.jsdelivr.net/npm/katex@0.16.22/dist/katex.min.css\" "
    "integrity=\"sha384-5TcZemv2l/9On385z///+d7MSYlvIEw9FuZTIdZ14vJLqWphw7e7ZPuOiCHJcFCP\" crossorigin=\"anonymous\">\n"
    "<script defer src=\"https://cdn.jsdelivr.net/npm/katex@0.16.22/dist/katex.min.js\" "
    "integrity=\"sha384-cMkvdD8LoxVzGF/RPUKAcvmm49FQ0oxwDF3BGKtDXcEc+T1b2N+teh/OJfpU0jr6\" "
    "crossorigin=\"anonymous\"></script>\n"
    "<script>window.addEventListener(\"DOMContentLoaded\",function(){if(!window.katex)return;"
    "document.querySelectorAll('.math-inline').forEach(function(e){katex.render(e.textContent,e,{throwOnError:false});});"
    "document.querySelectorAll('.math-display').forEach(function(e){katex.render(e.textContent,e,{throwOnError:false,"
    "displayMode:true});});});</script>";

// The table pins the rules. A string `head_inject` gets the block appended. A missing key is
// added. A non-string value is replaced. Detection looks for the literal `class="math` prefix, so
// `class="other math"` does not count, while a cut-off attribute does. A context that is not an
// object is left unchanged.
TEST(Katex, BlockIsAddedToPagesWithMath) {
  const std::string math = "<p><span class=\"math math-inline\">x^2</span></p>";
  struct Row {
    const char* name;
    nlohmann::json context;
    std::string html;
    nlohmann::json want;
  } rows[] = {
      {"appends to text", {{"head_inject", "<meta name=\"a\" content=\"b\">"}}, math,
       {{"head_inject", "<meta name=\"a\" content=\"b\">" + kBlock}}},
      {"no key", {{"page", 1}}, math, {{"page", 1}, {"head_inject", kBlock}}},
      {"not a string", {{"head_inject", 3}}, math, {{"head_inject", kBlock}}},
      {"display math", nlohmann::json::object(), "<div class=\"math math-display\">x</div>", {{"head_inject", kBlock}}},
      {"no math", {{"head_inject", "x"}}, "<p class=\"other math\">no</p><p>class=math</p>", {{"head_inject", "x"}}},
      {"marker alone counts", nlohmann::json::object(), "<i class=\"math", {{"head_inject", kBlock}}},
      {"context not an object", nlohmann::json::array({1}), math, nlohmann::json::array({1})},
  };
  for (auto& row : rows) {
    // The context is changed in place, and the whole value is then compared with `want`.
    katex_head_inject(row.context, row.html);
    EXPECT_EQ(row.context, row.want) << row.name;
  }
}

}  // namespace
}  // namespace pelmor
