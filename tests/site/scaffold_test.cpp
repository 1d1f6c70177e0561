// `pelmor init`: the files of a new site, the success line and tree it prints, the refusals
// that protect an existing directory, and theme names that stay plain and round-trip through KDL.
#include "site/scaffold.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/site_settings.h"
#include "config/theme_manifest.h"
#include "core/cli_console.h"
#include "core/paths.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// Unlike SiteFixture, this fixture makes its own scratch folder, named by process id and test name
// so that separate tests and concurrent runs do not share it.
class Scaffold : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmor-scaffold-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first drops anything left by an earlier run with the same name, since several tests
    // need dir_ to start empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the scaffold on a captured, colourless console.
  Result<void> run(const fs::path& path, const std::optional<std::string>& theme = std::nullopt) {
    // The console is declared before the scope so that, with locals destroyed in reverse order,
    // the scope is gone before the console it installed.
    CliConsole console(out_, err_, env_);
    console.set_colors({false, false});
    ScopedCliConsole scope(console);
    return create_site_scaffold(path.string(), theme);
  }

  // A read failure yields "<unreadable>", so a missing file shows up as a text mismatch in the
  // assertion rather than stopping the test.
  static std::string slurp(const fs::path& p) {
    auto r = read_file(p);
    return r.ok() ? *r : std::string("<unreadable>");
  }

  fs::path dir_;
  CapturedConsoleStream out_, err_;
  MapEnvironment env_;
};

TEST_F(Scaffold, NewDirectoryGetsEveryFileAndTheTree) {
  // Both "new" and "site" are missing, so the scaffold has to create missing parent folders.
  const fs::path site = dir_ / "new" / "site";
  ASSERT_TRUE(run(site).ok());
  const auto files = scaffold_files(std::nullopt);
  // The expected contents come from scaffold_files itself, so this checks that every listed file
  // is written verbatim, not what the texts say.
  ASSERT_EQ(files.size(), 18u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(slurp(site / f.path), f.text);
  }
  // The tree keeps a fixed order that is not alphabetical: site.kdl first, .gitignore last, and
  // inside content/ the files come before the blog/ subfolder.
  EXPECT_EQ(out_.text(), "\xE2\x9C\x93 Created site scaffold in " + site.string() +
                             "\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 site.kdl\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 content/\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 _index.md\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 _index.fr.md\n"
                             "\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 blog/\n"
                             "\xE2\x94\x82       \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 _index.md\n"
                             "\xE2\x94\x82       \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 _index.fr.md\n"
                             "\xE2\x94\x82       \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 hello-world.md\n"
                             "\xE2\x94\x82       \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 hello-world.fr.md\n"
                             "\xE2\x94\x82       \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 second-post.md\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 templates/\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 base.html\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 index.html\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 page.html\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 taxonomy.html\n"
                             "\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 taxonomy_term.html\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 static/\n"
                             "\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 highlight.css\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 sass/\n"
                             "\xE2\x94\x82   \xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 _tokens.scss\n"
                             "\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 main.scss\n"
                             "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 ts/\n"
                             "\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 main.ts\n"
                             "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 .gitignore\n");
  // A successful run writes nothing to the error stream.
  EXPECT_EQ(err_.text(), "");

  // The generated configuration is what the build reads.
  auto settings = load_site_settings(site);
  ASSERT_TRUE(settings.ok()) << settings.error().display();
  EXPECT_EQ(settings->title, "My Pelmor Site");
  EXPECT_EQ(settings->output_dir, "public");
  ASSERT_EQ(settings->taxonomies.size(), 1u);
  EXPECT_EQ(settings->taxonomies[0].name, "tags");
  ASSERT_EQ(settings->languages.size(), 1u);
  EXPECT_EQ(settings->languages[0].code, "fr");
  // Without a theme argument no theme is selected, and the new site has no deploy targets and no
  // plugins.
  EXPECT_FALSE(settings->theme.has_value());
  EXPECT_TRUE(settings->deploy.targets.empty());
  EXPECT_TRUE(settings->plugins.empty());
}

TEST_F(Scaffold, ThemeAddsFourFilesAndIsSelected) {
  // dir_ already exists but is empty, which the scaffold accepts; with a theme the file list grows
  // from 18 to 22.
  ASSERT_TRUE(run(dir_, "mytheme").ok());
  const auto files = scaffold_files("mytheme");
  ASSERT_EQ(files.size(), 22u);
  for (const auto& f : files) EXPECT_EQ(slurp(dir_ / f.path), f.text) << f.path;
  // The theme's static and sass folders are checked apart from the file list.
  for (const char* d : {"static", "sass"}) EXPECT_TRUE(fs::is_directory(dir_ / "themes/mytheme" / d)) << d;
  const std::string site = slurp(dir_ / "site.kdl");
  // The theme line is appended at the very end of site.kdl, after its final comment line.
  EXPECT_TRUE(site.ends_with("// }\ntheme \"mytheme\"\n")) << site;
  EXPECT_EQ(slurp(dir_ / "themes/mytheme/theme.kdl"),
            "theme {\n    name \"mytheme\"\n    version \"0.1.0\"\n    engine-version \"0.1\"\n"
            "    description \"Starter theme scaffolded by `pelmor init --theme mytheme`.\"\n}\n");
  const std::string out = out_.text();
  // themes/ is printed after .gitignore at the end of the top level, with mytheme/ nested under
  // it.
  EXPECT_NE(out.find("\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 .gitignore\n\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 themes/\n"
                     "    \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 mytheme/\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("            \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 index.html\n")) << out;
}

TEST_F(Scaffold, ThemeNameWithKdlSpecialsReadsBackUnchanged) {
  // An apostrophe, double quotes and a tab are all special inside KDL strings, so the name only
  // reads back unchanged if the scaffold escapes it when writing both site.kdl and theme.kdl.
  const std::string name = "it's \"quoted\"\ttoo";
  ASSERT_TRUE(run(dir_, name).ok());
  auto settings = load_site_settings(dir_);
  ASSERT_TRUE(settings.ok()) << settings.error().display();
  EXPECT_EQ(settings->theme, name);
  // The theme folder is named with the raw name, quotes and tab included.
  auto manifest = load_theme_manifest(dir_ / "themes" / name);
  ASSERT_TRUE(manifest.ok()) << manifest.error().display();
  EXPECT_EQ(manifest->name, name);
  EXPECT_EQ(manifest->description, "Starter theme scaffolded by `pelmor init --theme " + name + "`.");
}

TEST_F(Scaffold, RefusesWhatCouldHurtExistingFiles) {
  // A regular file, a folder holding only .git and a folder holding only .gitignore: hidden
  // entries still make a folder count as not empty.
  std::ofstream(dir_ / "plain-file") << "x";
  fs::create_directories(dir_ / "with-git/.git");
  fs::create_directories(dir_ / "with-ignore");
  std::ofstream(dir_ / "with-ignore/.gitignore") << "";
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> theme;
    // An empty chain marks a case refused for its theme name; otherwise chain is the whole
    // expected error chain.
    std::vector<std::string> chain;
  } cases[] = {
      {"a hidden .git", dir_ / "with-git", std::nullopt,
       {"target directory is not empty: " + (dir_ / "with-git").string()}},
      {"only a .gitignore", dir_ / "with-ignore", std::nullopt,
       {"target directory is not empty: " + (dir_ / "with-ignore").string()}},
      {"a regular file", dir_ / "plain-file", std::nullopt, {"Not a directory"}},
      {"a directory below a file", dir_ / "plain-file/site", std::nullopt,
       {"creating dir " + (dir_ / "plain-file/site/content/blog").string(), "Not a directory"}},
      {"empty theme", dir_ / "t1", "", {}},
      {"dot theme", dir_ / "t2", ".", {}},
      {"dot-dot theme", dir_ / "t3", "..", {}},
      {"theme with a slash", dir_ / "t4", "../../etc", {}},
      {"theme with a backslash", dir_ / "t5", "a\\b", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.path, c.theme);
    ASSERT_FALSE(r.ok());
    if (c.chain.empty()) {
      // A refused theme name leaves the target folder uncreated, so the name is checked before
      // anything is written.
      EXPECT_TRUE(r.error().message().starts_with("invalid theme name `" + *c.theme + "`")) << r.error().message();
      EXPECT_FALSE(fs::exists(c.path));
    } else {
      EXPECT_EQ(r.error().chain(), c.chain);
    }
  }
  // No refused case printed a success line, and the non-empty folders received no site.kdl.
  EXPECT_EQ(out_.text(), "");
  EXPECT_FALSE(fs::exists(dir_ / "with-git/site.kdl"));
  EXPECT_FALSE(fs::exists(dir_ / "with-ignore/site.kdl"));
}

TEST_F(Scaffold, SecondRunInTheSameDirectoryIsRefused) {
  ASSERT_TRUE(run(dir_).ok());
  const std::string before = slurp(dir_ / "site.kdl");
  // The second run also passes a theme, yet it is refused because the first run filled dir_.
  auto again = run(dir_, "other");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "target directory is not empty: " + dir_.string());
  // site.kdl is untouched and no themes folder appears, so the refusal comes before any writing.
  EXPECT_EQ(slurp(dir_ / "site.kdl"), before);
  EXPECT_FALSE(fs::exists(dir_ / "themes"));
}

TEST_F(Scaffold, ColourPaintsThePathAndTheConnectors) {
  CliConsole console(out_, err_, env_);
  // Only the first colour flag is on; the path and the tree prefix are wrapped in escape sequences
  // while the file name after the prefix stays plain.
  console.set_colors({true, false});
  ScopedCliConsole scope(console);
  ASSERT_TRUE(create_site_scaffold(dir_.string(), std::nullopt).ok());
  const std::string out = out_.text();
  EXPECT_TRUE(out.starts_with("\x1b[32m\xE2\x9C\x93\x1b[0m Created site scaffold in \x1b[1m" + dir_.string() +
                              "\x1b[0m\n\x1b[2m\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 \x1b[0msite.kdl\n"))
      << out;
}

}  // namespace
}  // namespace pelmor
