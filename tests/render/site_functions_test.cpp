/*
 * Tests the template globals that register_globals installs from a shared BuiltinContext and a
 * fixed clock: now, get_url, get_hash, trans, get_taxonomy and get_image_metadata. Also tests
 * resolve_static_file, which looks a path up under static, the site root and the theme. The
 * fixture writes a small site into a temporary directory, including image files whose headers
 * carry known sizes, a file outside the site and a symlink to it. Each row renders one template
 * and compares the text; errors come back as text starting with ERROR:.
 */
#include "render/site_functions.h"

#include <gtest/gtest.h>

#include <date/date.h>

#include "library_test_support.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using testing_support::render_text;
using testing_support::TempDir;

// Builds the leading bytes of a PNG for the given size. Width and height are each written as four
// bytes, most significant first.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  }
  b += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
  return b;
}

// Builds the leading bytes of a GIF; width and height go in as two bytes each, low byte first.
std::string gif_bytes(std::uint32_t w, std::uint32_t h) {
  std::string b = "GIF89a";
  b += static_cast<char>(w & 0xFF);
  b += static_cast<char>(w >> 8);
  b += static_cast<char>(h & 0xFF);
  b += static_cast<char>(h >> 8);
  b += std::string("\0\0\0", 3);
  return b;
}

std::string jpeg_bytes(std::uint32_t w, std::uint32_t h) {
  // SOI, an APP0 segment, then a baseline frame header.
  std::string b("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08", 13);
  // Height is written before width here, each as two bytes, high byte first.
  b += static_cast<char>(h >> 8);
  b += static_cast<char>(h & 0xFF);
  b += static_cast<char>(w >> 8);
  b += static_cast<char>(w & 0xFF);
  b += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return b;
}

std::string webp_bytes(std::uint32_t w, std::uint32_t h) {
  std::string b = "RIFF";
  b += std::string("\x20\0\0\0", 4);
  b += "WEBPVP8X";
  b += std::string("\x0a\0\0\0\0\0\0\0", 8);
  // Width and height are stored minus one, as three bytes each, low byte first; 300 goes in as
  // 299.
  for (std::uint32_t v : {w - 1, h - 1}) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>((v >> 16) & 0xFF);
  }
  b += std::string(4, '\0');
  return b;
}

class SiteFunctions : public ::testing::Test {
 protected:
  // A fixed clock makes now() render the same text on every run.
  SiteFunctions() : clock_(date::sys_days{date::year{2024} / 3 / 5} + std::chrono::hours(14)) {}

  void SetUp() override {
    dir_.write("site/static/css/app.css", "body{}");
    dir_.write("site/static/empty.txt", "");
    dir_.write("site/root.txt", "at the root");
    dir_.write("site/static/img/a.png", png_bytes(640, 480));
    dir_.write("site/static/img/b.gif", gif_bytes(10, 20));
    dir_.write("site/static/img/c.jpg", jpeg_bytes(1920, 1080));
    dir_.write("site/static/img/d.webp", webp_bytes(300, 200));
    // A .png name over plain text, to show that metadata comes from the content and not the
    // extension.
    dir_.write("site/static/img/fake.png", "not an image at all");
    // A PNG with no extension, so its format has to be sniffed from the bytes.
    dir_.write("site/static/img/noext", png_bytes(1, 2));
    dir_.write("site/themes/t/static/theme.css", "theme");
    dir_.write("outside.txt", "secret");
    // A symlink inside static that points outside the site; following it must be refused.
    fs::create_symlink(dir_.path() / "outside.txt", dir_.path() / "site/static/link.txt");

    auto ctx = std::make_shared<BuiltinContext>();
    ctx->root = dir_.path() / "site";
    ctx->theme_root = dir_.path() / "site/themes/t";
    ctx->default_language = "en";
    // en maps count to a number and de is not a map. trans treats both as missing.
    ctx->params = nlohmann::json::parse(R"({"translations": {
        "en": {"hello": "Hello", "count": 3},
        "fr": {"hello": "Bonjour"},
        "de": "not a map"}})");
    // One taxonomy with one term holding one page that has no description, and one taxonomy with
    // no terms.
    TaxonomyIndex index = {
        {"tags", "/tags/", {{"Rust", "rust", "/tags/rust/", {{"/a/", "A", "2024-01-01", std::nullopt}}}}},
        {"empty", "/empty/", {}},
    };
    ctx->taxonomies = taxonomy_table(index);
    context_ = ctx;
    // The globals are registered only once the context is complete and share context_ from then
    // on.
    register_globals(env_, context_, clock_);
  }

  std::string render(const std::string& source) { return render_text(env_, source); }

  TempDir dir_;
  FixedClock clock_;
  std::shared_ptr<const BuiltinContext> context_;
  jinja::Environment env_;
};

using Row = testing_support::TemplateRow;

TEST_F(SiteFunctions, Now) {
  std::vector<Row> rows = {
      {"default form", "{{ now() }}", "2024-03-05T14:00:00Z"},
      {"format", "{{ now('[year]') }}", "2024"},
      {"unclosed bracket", "{{ now('[year') }}", "2024-03-05T14:00:00Z"},
      {"optional item", "{{ now('[optional [year]]') }}", "2024-03-05T14:00:00Z"},
      {"empty format", "{{ now('') }}", "2024-03-05T14:00:00Z"},
      {"format not a string", "{{ now(1) }}", "ERROR: expected a string argument at position 0, got 1"},
  };
  // A format that fails to parse, including an empty one, falls back to the default form. Only a
  // non-string argument is an error.
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

TEST_F(SiteFunctions, GetUrlAndGetHash) {
  // SHA-256 of "body{}" and of no bytes, first 5 bytes.
  const std::string app = "7c98040a54";
  const std::string empty = "e3b0c44298";
  std::vector<Row> rows = {
      {"static prefix dropped", "{{ get_url('/static/css/app.css') }}", "/css/app.css"},
      {"static backslash", "{{ get_url('static\\\\img/a.png') }}", "/img/a.png"},
      {"leading slashes", "{{ get_url('///x/y') }}", "/x/y"},
      {"trailing slash stays", "{{ get_url('docs/') }}", "/docs/"},
      {"cache bust", "{{ get_url('css/app.css', true) }}", "/css/app.css?v=" + app},
      {"cache bust text true", "{{ get_url('css/app.css', 'true') }}", "/css/app.css?v=" + app},
      {"other texts do not bust", "{{ get_url('css/app.css', 'yes') }}|{{ get_url('css/app.css', 'True') }}",
       "/css/app.css|/css/app.css"},
      {"missing file busts nothing", "{{ get_url('nope.css', true) }}", "/nope.css"},
      {"static prefix resolved", "{{ get_url('static/css/app.css', true) }}", "/css/app.css?v=" + app},
      {"absent", "{{ get_url() is defined }}", "False"},
      {"hash", "{{ get_hash('css/app.css') }}", app},
      {"hash of empty file", "{{ get_hash('empty.txt') }}", empty},
      {"hash of missing file", "[{{ get_hash('nope') }}]", "[]"},
      {"hash of a root file", "{{ get_hash('root.txt') | length }}", "10"},
      {"hash of a theme file", "{{ get_hash('theme.css') | length }}", "10"},
      {"hash not a string", "{{ get_hash(3) }}", "ERROR: expected a string argument at position 0, got 3"},
      {"escape", "{{ get_hash('../../outside.txt') }}",
       "ERROR: path `../../outside.txt` is outside the site directory and the theme"},
      {"link out", "{{ get_url('link.txt', true) }}",
       "ERROR: path `link.txt` is outside the site directory and the theme"},
  };
  // get_url strips leading slashes and a static prefix and keeps a trailing slash. It appends ?v=
  // with the short hash only when the second argument is true or exactly 'true' and the file
  // exists. get_hash returns empty text for a missing file and finds files under static, the site
  // root and the theme. A path leaving the site, whether by .. or through the symlink, is an
  // error.
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

TEST_F(SiteFunctions, StaticFilesResolveStaticFirstAndSkipDirectories) {
  dir_.write("site/static/same.txt", "static");
  dir_.write("site/same.txt", "root");
  dir_.write("site/static/dir.txt/inner", "x");
  dir_.write("site/dir.txt", "root file");
  // same.txt exists both under static and at the root; the static copy wins.
  auto same = resolve_static_file(*context_, "same.txt");
  ASSERT_TRUE(same.ok() && *same);
  EXPECT_EQ(**same, dir_.path() / "site/static/same.txt");
  // static/dir.txt is a directory, so the lookup moves on to the root file. The leading slash is
  // ignored.
  auto dir = resolve_static_file(*context_, "/dir.txt");
  ASSERT_TRUE(dir.ok() && *dir);
  EXPECT_EQ(**dir, dir_.path() / "site/dir.txt");
  // The path is taken relative to static, so .. lands in the site root, which is still allowed.
  auto up = resolve_static_file(*context_, "../root.txt");  // static/../root.txt is the site's own file
  ASSERT_TRUE(up.ok() && *up);
  EXPECT_EQ(**up, dir_.path() / "site/root.txt");
  // img exists only as a directory under static, so the result is ok but empty.
  auto missing = resolve_static_file(*context_, "img");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

TEST_F(SiteFunctions, TransAndTaxonomies) {
  std::vector<Row> rows = {
      {"default language", "{{ trans('hello') }}", "Hello"},
      {"other language", "{{ trans('hello', 'fr') }}", "Bonjour"},
      {"no translation", "{{ trans('bye', 'fr') }}", "bye"},
      {"number is not a text", "{{ trans('count') }}", "count"},
      {"language not a map", "{{ trans('hello', 'de') }}", "hello"},
      {"unknown language", "{{ trans('hello', 'it') }}", "hello"},
      {"absent key", "{{ trans() is defined }}", "False"},
      {"bad language", "{{ trans('x', 2) }}", "ERROR: expected a string argument at position 1, got 2"},
      {"taxonomy map", "{% set t = get_taxonomy('tags') %}{{ t.name }} {{ t.url }} {{ t.terms[0].name }} "
                        "{{ t.terms[0].slug }} {{ t.terms[0].url }} {{ t.terms[0].pages[0].title }} "
                        "{{ t.terms[0].pages[0].description }} {{ t | list }}",
       "tags /tags/ Rust rust /tags/rust/ A None ['name', 'url', 'terms']"},
      {"term keys", "{{ get_taxonomy('tags').terms[0] | list }} {{ get_taxonomy('tags').terms[0].pages[0] | list }}",
       "['name', 'slug', 'url', 'pages'] ['url', 'title', 'date', 'description']"},
      {"no terms", "{{ get_taxonomy('empty').terms | length }}", "0"},
      {"unknown taxonomy", "{{ get_taxonomy('nope') is defined }}", "False"},
  };
  // trans falls back to the key when the language or key is missing or the value is not text; a
  // language argument that is not text is an error. get_taxonomy returns maps with keys in a fixed
  // order, and an unknown name gives undefined rather than an error.
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

TEST_F(SiteFunctions, ImageMetadataFromHeaders) {
  std::vector<Row> rows = {
      {"png", "{{ get_image_metadata('img/a.png') }}", "{'width': 640, 'height': 480, 'format': 'png'}"},
      {"gif", "{{ get_image_metadata('/static/img/b.gif') }}", "{'width': 10, 'height': 20, 'format': 'gif'}"},
      {"jpeg", "{{ get_image_metadata('img/c.jpg') }}", "{'width': 1920, 'height': 1080, 'format': 'jpeg'}"},
      {"webp", "{{ get_image_metadata('img/d.webp') }}", "{'width': 300, 'height': 200, 'format': 'webp'}"},
      {"sniffed without extension", "{{ get_image_metadata('img/noext').format }}", "png"},
      {"text named png", "{{ get_image_metadata('img/fake.png') is defined }}", "False"},
      {"missing", "{{ get_image_metadata('img/none.png') is defined }}", "False"},
      {"not an image", "{{ get_image_metadata('css/app.css') is defined }}", "False"},
      {"escape", "{{ get_image_metadata('../../outside.txt') }}",
       "ERROR: path `../../outside.txt` is outside the site directory and the theme"},
  };
  // Sizes written by the header builders come back exactly, and a /static/ prefix is accepted. A
  // missing file, a non-image or text under an image name gives undefined, while a path outside
  // the site is an error.
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

}  // namespace
}  // namespace pelmor
