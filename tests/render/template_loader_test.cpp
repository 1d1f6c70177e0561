/*
 * Checks template lookup across the site directory, the theme directory and a builtin table, the
 * names the loader refuses, and the errors from loading and rendering. Each test works in its own
 * directory under the system temp path, named by process id and test name. The directory is
 * cleared in SetUp and removed in TearDown. loader() builds a TemplateLoader whose builtins are
 * rss.xml and robots.txt.
 */
#include "render/template_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace pelmor {
namespace {

namespace fs = std::filesystem;

class TemplateLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests from sharing a
    // tree. The remove_all that follows clears anything left over from an earlier run.
    root_ = fs::temp_directory_path() / ("pelmor-tpl-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "site" / "shortcodes");
    fs::create_directories(root_ / "theme");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  TemplateLoader loader() const {
    return TemplateLoader{root_ / "site", root_ / "theme", {{"rss.xml", "builtin rss"}, {"robots.txt", "builtin robots"}}};
  }
  fs::path root_;
};

TEST_F(TemplateLoading, SiteThenThemeThenBuiltin) {
  write("site/page.html", "site page");
  write("theme/page.html", "theme page");
  write("theme/section.html", "theme section");
  write("site/rss.xml", "site rss");
  write("site/shortcodes/note.html", "note");
  struct Row {
    const char* name;
    std::optional<std::string> want;
  } rows[] = {
      {"page.html", "site page"},
      {"section.html", "theme section"},
      {"rss.xml", "site rss"},
      {"robots.txt", "builtin robots"},
      {"shortcodes/note.html", "note"},
      {"./page.html", "site page"},
      {"missing.html", std::nullopt},
  };
  // The site beats the theme, the theme beats the builtins, and a leading "./" still finds the
  // site file. An unknown name gives nullopt.
  for (const auto& row : rows) EXPECT_EQ(template_loader(loader(), row.name), row.want) << row.name;
  TemplateLoader no_site = loader();
  // Without a site directory, lookup falls through to the theme and then to the builtin table.
  no_site.site_dir.reset();
  EXPECT_EQ(template_loader(no_site, "page.html"), "theme page");
  EXPECT_EQ(template_loader(no_site, "rss.xml"), "builtin rss");
}

TEST_F(TemplateLoading, RefusedNamesAndUnreadableFilesAreAbsent) {
  // This file lies outside both template roots, so only a climbing name could reach it.
  write("secret.html", "secret");
  write("site/a\\b.html", "backslash");
  // A file whose bytes the loader is expected to reject, so it reads as absent.
  write("site/bad.html", std::string("\xff\xfe bad", 6));
  fs::create_directories(root_ / "site" / "dir.html");
  // Escaping, absolute, backslashed, empty, unreadable and directory names all come back as
  // nullopt rather than an error.
  for (const char* name : {"../secret.html", "/etc/passwd", "a\\b.html", "", "shortcodes/../../secret.html", "bad.html", "dir.html"})
    EXPECT_EQ(template_loader(loader(), name), std::nullopt) << name;
}

TEST_F(TemplateLoading, RenderTextsNameTheTemplate) {
  write("site/ok.html", "<p>{{ page.title }}</p>");
  write("site/broken.html", "{% if %}");
  write("site/fails.html", "line\n{{ page.nope.deeper }}");
  jinja::Environment env;
  install_template_loader(env, loader());

  EXPECT_TRUE(has_template(env, "ok.html"));
  EXPECT_TRUE(has_template(env, "rss.xml"));
  // A template with a syntax error counts as absent, just like a missing one.
  EXPECT_FALSE(has_template(env, "broken.html"));
  EXPECT_FALSE(has_template(env, "missing.html"));

  auto ok = render_template(env, "ok.html", nlohmann::json{{"page", {{"title", "A & B"}}}});
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  // Rendering autoescapes, so "&" becomes "&amp;".
  EXPECT_EQ(*ok, "<p>A &amp; B</p>");

  auto broken = render_template(env, "broken.html", nlohmann::json::object());
  ASSERT_FALSE(broken.ok());
  // Load failures are prefixed "load <name>: ", and the engine then adds file:line.
  EXPECT_EQ(broken.error().message().rfind("load broken.html: broken.html:1: syntax error", 0), 0u) << broken.error().message();

  auto missing = render_template(env, "missing.html", nlohmann::json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("load missing.html: ", 0), 0u) << missing.error().message();

  auto fails = render_template(env, "fails.html", nlohmann::json{{"page", nlohmann::json::object()}});
  ASSERT_FALSE(fails.ok());
  // Render failures are prefixed "render <name>: ", and the line is reported as 2.
  EXPECT_EQ(fails.error().message(), "render fails.html: fails.html:2: undefined error: 'dict object' has no attribute 'nope'");
}

TEST(RenderError, DisplayText) {
  jinja::Error e{jinja::ErrorKind::UnknownFilter, "no filter named 'x'", "page.html", 4};
  // Engine errors format as file:line: kind: message, and every form gets the "template error: "
  // prefix.
  EXPECT_EQ(fmt_render_error(RenderError::from_engine(e)), "template error: page.html:4: unknown filter: no filter named 'x'");
  EXPECT_EQ(fmt_render_error(RenderError::from_message("render page.html: boom")), "template error: render page.html: boom");
}

}  // namespace
}  // namespace pelmor
