// Reading site.kdl: defaults, each block's rules and edge cases, and the reader's error texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_error.h"
#include "config/site_settings.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

using testing::TempDir;

// The base path does not exist, so it is kept as given. On failure the display text is printed,
// and default settings are returned so the test can go on.
SiteSettings parse_ok(const std::string& text) {
  auto r = parse_site_settings(text, "/nonexistent/site");
  EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error().display());
  return r.ok() ? std::move(r).value() : SiteSettings{};
}

// Returns a text instead of failing, so an unexpected success shows up as a mismatch against the
// expected message. Every error checked this way must be of kind Message.
std::string parse_error(const std::string& text) {
  auto r = parse_site_settings(text, "/nonexistent/site");
  if (r.ok()) return "(no error)";
  EXPECT_EQ(r.error().kind, ConfigErrorKind::Message);
  return r.error().text;
}

// A site.kdl with only a title must produce the defaults for every other block.
TEST(SiteSettings, TitleAloneGivesEveryDefault) {
  SiteSettings s = parse_ok("title \"Blog\"");
  EXPECT_EQ(s.title, "Blog");
  EXPECT_FALSE(s.base_url);
  EXPECT_EQ(s.default_language, "en");
  EXPECT_EQ(s.output_dir, "public");
  EXPECT_EQ(s.base_path, fs::path("/nonexistent/site"));  // unresolvable: kept as passed
  EXPECT_TRUE(s.taxonomies.empty());
  EXPECT_FALSE(s.minify_html);
  EXPECT_TRUE(s.languages.empty());
  EXPECT_FALSE(s.theme);
  EXPECT_EQ(s.params, nlohmann::json::object());
  EXPECT_EQ(s.ts.jsx, JsxRuntime::Automatic);
  EXPECT_TRUE(s.ts.minify);
  EXPECT_EQ(s.ts.target, "esnext");
  EXPECT_FALSE(s.permalink.page || s.permalink.section);
  EXPECT_FALSE(s.image.enabled);
  EXPECT_EQ(s.image.widths, (std::vector<std::uint32_t>{640, 1024, 1920}));
  EXPECT_EQ(s.image.quality, 80);
  EXPECT_TRUE(s.image.auto_orient);
  EXPECT_EQ(s.image.format, VariantFormat::Auto);
  EXPECT_FALSE(s.check.external_links);
  EXPECT_TRUE(s.deploy.targets.empty());
  EXPECT_FALSE(s.mcp.token);
  EXPECT_TRUE(s.plugins.empty());
  EXPECT_TRUE(s.menu.empty());
  EXPECT_EQ(s.search.format, SearchFormat::Json);
  EXPECT_TRUE(s.search.include_title && s.search.include_content);
  EXPECT_FALSE(s.search.include_description || s.search.include_date || s.search.include_path);
  EXPECT_FALSE(s.search.truncate_content_length);
  EXPECT_EQ(s.sandbox.fuel, 10000000u);
  EXPECT_EQ(s.sandbox.memory_pages, 512u);
  EXPECT_EQ(s.sandbox.timeout_secs, 30u);
}

// The first title wins even when it is empty. Taxonomies and languages are read only from a `name`
// or `code` property: the argument forms and other node names are skipped, while duplicates are
// kept. A non-string permalink section stays absent.
TEST(SiteSettings, TopLevelValues) {
  SiteSettings s = parse_ok(
      "title \"\"\ntitle \"second\"\nbase_url \"https://x.org\"\ndefault_language \"fr\"\n"
      "output_dir \"dist\"\nminify_html \"TRUE\"\ntheme name=\"x\"\n"
      "taxonomies { taxonomy name=\"tags\"; taxonomy \"cats\"; other name=\"o\"; taxonomy name=\"tags\" }\n"
      "languages { language code=\"de\"; language \"it\"; language code=\"de\" }\n"
      "permalink { page \"/:year/:slug/\"; section 3 }\n"
      "check { external_links #true }\nmcp { token \"secret\" }\n");
  EXPECT_EQ(s.title, "");  // an empty title is a title; the first node wins
  EXPECT_EQ(s.base_url, "https://x.org");
  EXPECT_EQ(s.default_language, "fr");
  EXPECT_EQ(s.output_dir, "dist");
  EXPECT_TRUE(s.minify_html);
  EXPECT_EQ(s.theme, "x");
  ASSERT_EQ(s.taxonomies.size(), 2u);  // the argument form is skipped, duplicates stay
  EXPECT_EQ(s.taxonomies[1].name, "tags");
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0].code, "de");
  EXPECT_EQ(s.permalink.page, "/:year/:slug/");
  EXPECT_FALSE(s.permalink.section);
  EXPECT_TRUE(s.check.external_links);
  EXPECT_EQ(s.mcp.token, "secret");

  // An unrecognised boolean text or a number keeps the default rather than failing. An empty
  // token, or an `mcp` node without a block, leaves the token absent.
  EXPECT_FALSE(parse_ok("title \"t\"\nminify_html \"yes\"").minify_html);
  EXPECT_FALSE(parse_ok("title \"t\"\nminify_html 1").minify_html);
  EXPECT_FALSE(parse_ok("title \"t\"\nmcp { token \"\" }").mcp.token);
  EXPECT_FALSE(parse_ok("title \"t\"\nmcp").mcp.token);
}

// Plugins are keyed by a string first argument. A repeated name replaces the earlier settings
// whole, and a plugin without a block gets an empty object. A non-string name or another node name
// is skipped, leaving 2 plugins. A `params` node without a block keeps the empty object.
TEST(SiteSettings, ParamsAndPluginsBecomeJson) {
  SiteSettings s = parse_ok(
      "title \"t\"\nparams { accent \"red\"; size 3; nested { deep #true } }\n"
      "plugins { plugin \"a\" { x 1 }; plugin \"a\" { y 2 }; plugin \"b\"; plugin 3; other \"c\" }\n");
  EXPECT_EQ(s.params, nlohmann::json::parse(R"({"accent":"red","nested":{"deep":true},"size":3})"));
  ASSERT_EQ(s.plugins.size(), 2u);
  EXPECT_EQ(s.plugins["a"], nlohmann::json::parse(R"({"y":2})"));  // replaced whole, not merged
  EXPECT_EQ(s.plugins["b"], nlohmann::json::object());
  EXPECT_EQ(parse_ok("title \"t\"\nparams 1").params, nlohmann::json::object());
}

// `jsx` ignores letter case but is not trimmed, so a leading space gives the default. Values of
// the wrong type leave every default in place.
TEST(SiteSettings, TypeScriptOptions) {
  struct Case {
    const char* block;
    JsxRuntime jsx;
    bool minify;
    const char* target;
  } cases[] = {
      {"ts { jsx \"Classic\"; minify \"false\"; target \"es2020\" }", JsxRuntime::Classic, false, "es2020"},
      {"ts { jsx \" classic\" }", JsxRuntime::Automatic, true, "esnext"},
      {"ts { jsx 1; minify 0; target #null }", JsxRuntime::Automatic, true, "esnext"},
  };
  for (const auto& c : cases) {
    SiteSettings s = parse_ok(std::string("title \"t\"\n") + c.block);
    EXPECT_EQ(s.ts.jsx, c.jsx) << c.block;
    EXPECT_EQ(s.ts.minify, c.minify) << c.block;
    EXPECT_EQ(s.ts.target, c.target) << c.block;
  }
}

TEST(SiteSettings, ImageSettings) {
  struct Case {
    const char* block;
    VariantFormat format;
    std::vector<std::uint32_t> widths;
    int quality;
  } cases[] = {
      {"format \"JPG\"", VariantFormat::Jpeg, {640, 1024, 1920}, 80},
      {"format \"  webp \"", VariantFormat::Webp, {640, 1024, 1920}, 80},
      {"format \"gif\"", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"format \"avif\"; widths \"320, 640,,x 1280\"", VariantFormat::Avif, {320, 640, 1280}, 80},
      {"widths \"none here\"", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"widths 800", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"widths \"+100\t4294967296\\u{3000}200\"", VariantFormat::Auto, {100, 200}, 80},
      {"quality \"+90\"", VariantFormat::Auto, {640, 1024, 1920}, 90},
      {"quality 300", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"quality -1", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"quality \"-5\"", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"quality \"+\"", VariantFormat::Auto, {640, 1024, 1920}, 80},
      {"quality 255", VariantFormat::Auto, {640, 1024, 1920}, 255},
      {"quality 1.5", VariantFormat::Auto, {640, 1024, 1920}, 80},
  };
  for (const auto& c : cases) {
    SiteSettings s = parse_ok(std::string("title \"t\"\nimage { ") + c.block + " }");
    EXPECT_EQ(s.image.format, c.format) << c.block;
    EXPECT_EQ(s.image.widths, c.widths) << c.block;
    EXPECT_EQ(s.image.quality, c.quality) << c.block;
  }
  // Both flags go through the boolean reader, so the text "false" counts.
  SiteSettings s = parse_ok("title \"t\"\nimage { enabled #true; auto_orient \"false\" }");
  EXPECT_TRUE(s.image.enabled);
  EXPECT_FALSE(s.image.auto_orient);
}

// The format matches in any letter case and through aliases such as `fuse_js` and `LUNR`. Unlike
// the image format, an unknown value is an error, as the error texts below show.
TEST(SiteSettings, SearchSettings) {
  struct Case {
    const char* block;
    SearchFormat format;
  } cases[] = {
      {"format \"json\"", SearchFormat::Json},
      {"format \"FuseJSON\"", SearchFormat::FuseJson},
      {"format \"fuse_js\"", SearchFormat::FuseJavascript},
      {"format \"fusejavascript\"", SearchFormat::FuseJavascript},
      {"format \"LUNR\"", SearchFormat::ElasticlunrJson},
      {"format \"elasticlunr\"", SearchFormat::ElasticlunrJson},
      {"include_title #false", SearchFormat::Json},
  };
  for (const auto& c : cases) {
    SiteSettings s = parse_ok(std::string("title \"t\"\nsearch { ") + c.block + " }");
    EXPECT_EQ(s.search.format, c.format) << c.block;
  }
  SiteSettings s = parse_ok(
      "title \"t\"\nsearch { include_title #false; include_content \"false\"; include_description #true;"
      " include_date #true; include_path #true; truncate_content_length 0 }");
  EXPECT_FALSE(s.search.include_title || s.search.include_content);
  EXPECT_TRUE(s.search.include_description && s.search.include_date && s.search.include_path);
  // 0 is stored as a real value, which is different from the absent default.
  EXPECT_EQ(s.search.truncate_content_length, 0u);
}

// Only the node named `timeout` sets the timeout; `timeout_secs` is ignored and the default 30
// stays. `memory_pages` must fit in 32 bits, so 4294967296 keeps 512. Texts with `+` and a zero
// timeout are accepted, while floats and booleans keep the defaults.
TEST(SiteSettings, SandboxLimits) {
  struct Case {
    const char* block;
    std::uint64_t fuel;
    std::uint32_t pages;
    std::uint64_t timeout;
  } cases[] = {
      {"fuel 5; memory_pages 4294967295; timeout \"45\"", 5, 4294967295u, 45},
      {"memory_pages 4294967296", 10000000, 512, 30},
      {"memory_pages -1; timeout_secs 9", 10000000, 512, 30},
      {"fuel \"+7\"; timeout 0", 7, 512, 0},
      // A negative limit would wrap to an enormous one; the default stays instead.
      {"fuel -1; timeout -5", 10000000, 512, 30},
      {"fuel 1.5; timeout #true", 10000000, 512, 30},
  };
  for (const auto& c : cases) {
    SiteSettings s = parse_ok(std::string("title \"t\"\nsandbox { ") + c.block + " }");
    EXPECT_EQ(s.sandbox.fuel, c.fuel) << c.block;
    EXPECT_EQ(s.sandbox.memory_pages, c.pages) << c.block;
    EXPECT_EQ(s.sandbox.timeout_secs, c.timeout) << c.block;
  }
}

// Targets are named by a string first argument, and duplicates are kept, giving 4 targets.
// `provider` is read only from a string child and is otherwise empty, yet every child, provider
// included, goes into `params`. A target with no block gets an empty object.
TEST(SiteSettings, DeployTargets) {
  SiteSettings s = parse_ok(
      "title \"t\"\ndeploy { target \"prod\" { provider \"rsync\"; host \"h\" }\n"
      "target \"bare\"; target \"num\" { provider 5 }; target \"prod\"; other \"x\"; target 1 }");
  ASSERT_EQ(s.deploy.targets.size(), 4u);
  EXPECT_EQ(s.deploy.targets[0].name, "prod");
  EXPECT_EQ(s.deploy.targets[0].provider, "rsync");
  EXPECT_EQ(s.deploy.targets[0].params, nlohmann::json::parse(R"({"host":"h","provider":"rsync"})"));
  EXPECT_EQ(s.deploy.targets[1].provider, "");
  EXPECT_EQ(s.deploy.targets[1].params, nlohmann::json::object());
  EXPECT_EQ(s.deploy.targets[2].provider, "");
  EXPECT_EQ(s.deploy.targets[2].params, nlohmann::json::parse(R"({"provider":5})"));
  EXPECT_EQ(s.deploy.targets[3].name, "prod");
}

std::vector<std::string> labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

// Top-level items belong to the default language `en`. An item needs a string label and a `url`
// property, and it is sorted by ascending `weight` with ties in source order: a before c, both 5.
// A `lang` without a block creates no entry, an empty block creates an empty list, a non-string
// code is skipped, and only the first `menu` node is read.
TEST(SiteSettings, MenusPerLanguageSortedByWeight) {
  using L = std::vector<std::string>;
  SiteSettings s = parse_ok(
      "title \"t\"\nmenu {\n"
      "  item \"a\" url=\"/a\" weight=5\n  item \"b\" url=\"/b\" weight=1\n  item \"c\" url=\"/c\" weight=5\n"
      "  item \"no-url\"\n  item 3 url=\"/x\"\n  item \"text-weight\" url=\"/t\" weight=\"-9\"\n"
      "  lang \"fr\" { item \"z\" url=\"/z\" weight=2; item \"y\" url=\"/y\" weight=-1; other \"q\" }\n"
      "  lang \"de\"\n  lang \"it\" {}\n  lang 5 { item \"n\" url=\"/n\" }\n"
      "}\nmenu { item \"ignored\" url=\"/\" }\n");
  EXPECT_EQ(labels(s.menu["en"]), (L{"text-weight", "b", "a", "c"}));  // text weight reads as 0
  EXPECT_EQ(labels(s.menu["fr"]), (L{"y", "z"}));
  EXPECT_EQ(s.menu.count("de"), 0u);
  ASSERT_EQ(s.menu.count("it"), 1u);
  EXPECT_TRUE(s.menu["it"].empty());
  EXPECT_EQ(s.menu.size(), 3u);

  // A later `lang` block for the default language replaces the items so far; later
  // top-level items join it and the whole list is sorted again.
  s = parse_ok(
      "title \"t\"\nmenu {\n  item \"early\" url=\"/e\"\n"
      "  lang \"en\" { item \"x\" url=\"/x\" weight=3; item \"y\" url=\"/y\" weight=1 }\n"
      "  item \"late\" url=\"/l\" weight=2\n}\n");
  // `early` is gone because the `en` block replaced it. The sort by weight then gives y (1), late
  // (2), x (3).
  EXPECT_EQ(labels(s.menu["en"]), (L{"y", "late", "x"}));
}

// The title is checked before anything else, and a non-string title counts as missing. Unknown
// search formats are echoed in lowercase but untrimmed, so " json" fails. The wrong-type messages
// show the node or value as read, and `None` stands for a missing entry. A bare `true` and an
// unclosed block fail at the parser.
TEST(SiteSettings, ErrorsCarryTheReadersTexts) {
  struct Case {
    const char* kdl;
    const char* message;
  } cases[] = {
      {"base_url \"x\"", "missing required `title` in site.kdl"},
      {"title 1", "missing required `title` in site.kdl"},
      {"title \"t\"\nsearch { format 1 }", "`search.format` must be a string, got: \"format\" 1"},
      {"title \"t\"\nsearch { format }", "`search.format` must be a string, got: \"format\""},
      {"title \"t\"\nsearch { format \" json\" }",
       "unknown `search.format` value ` json` (expected one of: json, fuse_json, fuse_javascript, elasticlunr_json)"},
      {"title \"t\"\nsearch { format \"XML\" }",
       "unknown `search.format` value `xml` (expected one of: json, fuse_json, fuse_javascript, elasticlunr_json)"},
      {"title \"t\"\nsearch { truncate_content_length \"100\" }",
       "`search.truncate_content_length` must be an integer, got: \"100\""},
      {"title \"t\"\nsearch { truncate_content_length }", "`search.truncate_content_length` must be an integer, got: None"},
      {"title \"t\"\nsearch { truncate_content_length 1.5 }", "`search.truncate_content_length` must be an integer, got: 1.5"},
      {"title \"t\"\nsearch { truncate_content_length -3 }", "`search.truncate_content_length` must be non-negative, got -3"},
      {"search { format 1 }", "missing required `title` in site.kdl"},  // the title is read first
      {"title \"t\" {", "failed to parse site.kdl: Failed to parse KDL document"},
      {"title true", "failed to parse site.kdl: Failed to parse KDL document"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.kdl), c.message) << c.kdl;
}

// A missing file reports the full path and the system's message, and invalid UTF-8 is refused
// while reading. A directory named site.kdl cannot be loaded either.
TEST(SiteSettings, FileFailuresAndParsePositions) {
  TempDir dir;
  auto missing = load_site_settings(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(),
            "config error: failed to read " + (dir.path() / "site.kdl").string() + ": No such file or directory");

  dir.write("site.kdl", "title \"t\xff\"");
  auto bad_utf8 = load_site_settings(dir.path());
  ASSERT_FALSE(bad_utf8.ok());
  EXPECT_EQ(bad_utf8.error().text,
            "failed to read " + (dir.path() / "site.kdl").string() + ": stream did not contain valid UTF-8");

  dir.write("site.kdl", "title \"t\"\nparams {\n  a \"unterminated\n}\n");
  auto bad_kdl = load_site_settings(dir.path());
  ASSERT_FALSE(bad_kdl.ok());
  EXPECT_EQ(bad_kdl.error().display(), "config error: failed to parse site.kdl: Failed to parse KDL document");
  // The third line, `  a "unterminated`, is 17 characters long, so column 18 lies just past its
  // end, where the string is still open.
  EXPECT_EQ(bad_kdl.error().detail.rfind("line 3, column 18: ", 0), 0u) << bad_kdl.error().detail;
  Error as_error = bad_kdl.error().to_error();
  ASSERT_NE(as_error.cause(), nullptr);
  // to_error keeps the positioned detail as the cause, while the display text stays without a
  // position.
  EXPECT_EQ(as_error.cause()->message(), bad_kdl.error().detail);

  fs::create_directories(dir.path() / "dir" / "site.kdl");
  EXPECT_FALSE(load_site_settings(dir.path() / "dir").ok());
}

// base_path is the canonical root, so a symlinked site directory resolves to its target.
TEST(SiteSettings, BasePathIsTheResolvedRoot) {
  TempDir dir;
  dir.write("real/site.kdl", "title \"t\"");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto s = load_site_settings(dir.path() / "link");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s.value().base_path, fs::canonical(dir.path() / "real"));
  EXPECT_EQ(s.value().title, "t");
}

// Display puts the kind's lower-case name before the text. Debug writes `Kind("text")` with inner
// quotes escaped. A KDL error always shows the same fixed message whatever the parser said, and
// to_error's message equals the display.
TEST(ConfigErrorForms, DisplayAndDebugNameTheVariant) {
  struct Case {
    ConfigError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {{ConfigErrorKind::Io, "Permission denied", ""}, "io error: Permission denied", "Io(\"Permission denied\")"},
      {{ConfigErrorKind::Kdl, "Failed to parse KDL document", ""}, "kdl parse error: Failed to parse KDL document",
       "Kdl(\"Failed to parse KDL document\")"},
      {ConfigError::message("say \"hi\""), "config error: say \"hi\"", "Message(\"say \\\"hi\\\"\")"},
      {ConfigError::io("No such file or directory"), "io error: No such file or directory",
       "Io(\"No such file or directory\")"},
      {ConfigError::kdl(kdl::ParseError{2, 5, 9, "unterminated string"}), "kdl parse error: Failed to parse KDL document",
       "Kdl(\"Failed to parse KDL document\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.to_error().message(), c.display);
  }
  // The parser's first two values appear as line and column followed by its text; the third value
  // does not appear in the detail.
  EXPECT_EQ(ConfigError::kdl(kdl::ParseError{2, 5, 9, "unterminated string"}).detail,
            "line 2, column 5: unterminated string");
}

}  // namespace
}  // namespace pelmor
