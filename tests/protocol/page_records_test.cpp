/*
 * Tests JSON reading and writing of page-level records (markdown, template, asset, contribution
 * and build) and asset kind detection from a path, through the same check_reads and
 * check_round_trip helpers. The cases fix which fields default, which are required, which records
 * also read from positional arrays, and the integer ranges enforced on levels and bytes.
 */
#include <gtest/gtest.h>

#include "protocol/page_records.h"
#include "record_cases.h"

namespace pelmor::protocol {
namespace {

using testing::check_reads;
using testing::check_round_trip;

TEST(PageRecords, MarkdownRecordsRead) {
  // config may be absent, but a config that is present needs a title.
  check_reads<MarkdownInput>({
      {"config defaults", R"({"source":"# a","page_path":"a.md"})", MarkdownInput{"# a", "a.md", {}}, ""},
      {"missing page path", R"({"source":"# a"})", std::nullopt, "missing field `page_path`"},
      {"config without title", R"({"source":"","page_path":"","config":{}})", std::nullopt, "missing field `title`"},
  });
  // Toc items read from objects or from [level, id, text] arrays. level must be a non-negative
  // integer, and 2.0 is rejected.
  check_reads<MarkdownOutput>({
      {"html only", R"({"html":"<p>"})", MarkdownOutput{"<p>", {}, std::nullopt}, ""},
      {"toc items", R"({"html":"","toc":[{"level":2,"id":"a","text":"A"},[3,"b","B"]],"summary":"s"})",
       MarkdownOutput{"", {{2, "a", "A"}, {3, "b", "B"}}, "s"}, ""},
      {"negative level", R"({"html":"","toc":[{"level":-1,"id":"a","text":"A"}]})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"fractional level", R"({"html":"","toc":[{"level":2.0,"id":"a","text":"A"}]})", std::nullopt, "invalid type: floating point `2.0`, expected u32"},
  });
  // A toc list can also be read on its own with the same positional form.
  auto toc = deserialize_toc_item_list(R"([[1,"x","X"]])");
  ASSERT_TRUE(toc.ok());
  EXPECT_EQ(toc->at(0), (TocItem{1, "x", "X"}));
  check_round_trip(MarkdownOutput{"<h2>", {{2, "h", "H"}}, std::nullopt});
}

TEST(PageRecords, TemplateRecordsRead) {
  TemplateContext ctx;
  ctx.page.url = "/";
  // Expected vars after the duplicate a in the JSON below: the last value, 1, is kept, unlike
  // repeated struct fields, which fail.
  ctx.vars = {{"a", 1}, {"b", 2}};
  check_reads<TemplateContext>({
      {"vars last wins", R"({"page":{"title":"","url":"/","content":""},"vars":{"b":2,"a":0,"a":1}})", ctx, ""},
      {"missing page", R"({"vars":{}})", std::nullopt, "missing field `page`"},
  });
  // A two-element array reads html and url, with kind defaulting to page. An unknown kind lists
  // the allowed names.
  check_reads<TemplateOutput>({
      {"two-element array", R"(["<html>","/a/"])", TemplateOutput{"<html>", "/a/", OutputKind::Page}, ""},
      {"feed kind", R"({"html":"","url":"","kind":"feed"})", TemplateOutput{"", "", OutputKind::Feed}, ""},
      {"unknown kind", R"({"html":"","url":"","kind":"x"})", std::nullopt, "unknown variant `x`, expected one of `page`, `section`, `taxonomy`, `feed`, `other`"},
  });
  check_round_trip(ctx);
}

TEST(PageRecords, AssetBytesAreIntegerArrays) {
  // Content bytes are JSON integers, each 0 through 255.
  Asset css{AssetKind::Css, "a.css", {0, 255, 10}, {}};
  check_reads<Asset>({
      {"without config", R"({"kind":"css","path":"a.css","content":[0,255,10]})", css, ""},
      {"empty content", R"({"kind":"css","path":"a.css","content":[]})", Asset{AssetKind::Css, "a.css", {}, {}}, ""},
      {"byte too large", R"({"kind":"css","path":"a","content":[256]})", std::nullopt, "invalid value: integer `256`, expected u8"},
      {"missing content", R"({"kind":"css","path":"a"})", std::nullopt, "missing field `content`"},
      {"unknown kind", R"({"kind":"font","path":"a","content":[]})", std::nullopt, "unknown variant `font`, expected one of `css`, `js`, `image`, `other`"},
  });
  // Writing includes a default config: empty title, null base_url and "en" as default language.
  EXPECT_EQ(write_record_json(css),
            R"({"kind":"css","path":"a.css","content":[0,255,10],"config":{"title":"","base_url":null,"default_language":"en","languages":[],"taxonomies":[],"extra":{}}})");
  check_round_trip(css);
}

TEST(PageRecords, AssetKindFromExtension) {
  struct Case {
    const char* path;
    AssetKind kind;
  } cases[] = {{"LOGO.PNG", AssetKind::Image}, {"a/b.jpeg", AssetKind::Image}, {"x.svg", AssetKind::Image},
               {"s.CSS", AssetKind::Css},      {"app.js", AssetKind::Js},      {"README", AssetKind::Other},
               {"f.woff2", AssetKind::Other},  {"dir.png/file", AssetKind::Other}, {".css", AssetKind::Other}};
  // Kind comes from the extension of the final path component, compared case-insensitively. png,
  // jpeg and svg give Image, css gives Css and js gives Js. No extension, an unknown one, an
  // extension on a directory only, or a bare ".css" name give Other.
  for (const auto& c : cases) EXPECT_EQ(asset_kind_for_path(c.path), c.kind) << c.path;
}

TEST(PageRecords, ContributionAndBuildRecords) {
  // Object args are written with sorted keys.
  ContributionCall call{ContributionKind::Shortcode, "note", {{"b", "2"}, {"a", "1"}}, std::nullopt};
  EXPECT_EQ(write_record_json(call), R"({"kind":"shortcode","name":"note","args":{"a":"1","b":"2"},"body":null})");
  // Kind is written as global_function; array args and the body string are kept.
  ContributionCall filter{ContributionKind::GlobalFunction, "f", nlohmann::json::array({"v"}), "b"};
  EXPECT_EQ(write_record_json(filter), R"({"kind":"global_function","name":"f","args":["v"],"body":"b"})");
  // value is required but may be any JSON, null included.
  check_reads<ContributionResult>({
      {"null value", R"({"value":null})", ContributionResult{nullptr}, ""},
      {"any value", R"({"value":{"x":[1,"y"]}})", ContributionResult{{{"x", {1, "y"}}}}, ""},
      {"missing value", R"({})", std::nullopt, "missing field `value`"},
  });
  // BuildContext is written starting with config and ending with root and mode.
  EXPECT_EQ(write_record_json(BuildContext{{}, "/site", BuildMode::Build}).substr(0, 10), R"({"config":)");
  EXPECT_NE(write_record_json(BuildContext{{}, "/site", BuildMode::Build}).find(R"("root":"/site","mode":"build"})"),
            std::string::npos);
  // The largest u64 duration is written exactly.
  EXPECT_EQ(write_record_json(BuildResult{3, 18446744073709551615ull, {"page /a/: x"}}),
            R"({"pages":3,"duration_ms":18446744073709551615,"errors":["page /a/: x"]})");
  // Duplicate page urls are kept as given.
  EXPECT_EQ(write_record_json(TaxonomyTerm{"Rust", "rust", {"/a/", "/a/"}, nlohmann::json::object()}),
            R"({"name":"Rust","slug":"rust","pages":["/a/","/a/"],"extra":{}})");
  // modified may be negative.
  EXPECT_EQ(write_record_json(FileMeta{10, -5, true}), R"({"size":10,"modified":-5,"is_dir":true})");
  EXPECT_EQ(write_record_json(ImageVariant{640, 480, "/_img/a.jpg", ".pelmor/img-cache/a.jpg"}),
            R"({"width":640,"height":480,"url":"/_img/a.jpg","path":".pelmor/img-cache/a.jpg"})");
}

}  // namespace
}  // namespace pelmor::protocol
