// Theme resolution: which theme a build uses, the checks in their order, and the merge of the
// theme's parameter defaults into the site's parameters.
#include "site/theme.h"

#include <nlohmann/json.hpp>

#include "site_fixture.h"

namespace pelmor {
namespace {

using testing_site::SiteFixture;

class ThemeResolution : public SiteFixture {
 protected:
  // Builds a theme folder under root_/themes/name. With templates it gets templates/page.html;
  // without them it is an empty directory. theme.kdl is written only when kdl is non-empty, so
  // passing "" gives a theme with no manifest.
  void theme(const std::string& name, const std::string& kdl, bool templates = true) {
    if (templates) put("themes/" + name + "/templates/page.html", "{{ page.title }}");
    else std::filesystem::create_directories(root_ / "themes" / name);
    if (!kdl.empty()) put("themes/" + name + "/theme.kdl", kdl);
  }
};

// A well-formed manifest. Its engine-version 0.1.4 is accepted, while the "old" theme below
// declares 0.2 and is refused against host engine 0.1.
const char* kManifest = "theme { name \"Blue Theme\"; version \"1.0.0\"; engine-version \"0.1.4\" }\n";

TEST_F(ThemeResolution, ChosenName) {
  SiteSettings s;
  s.theme = "blue";
  // from_config defers to the site's own theme setting. none forces no theme even though "blue" is
  // set, and set replaces the setting.
  EXPECT_EQ(chosen_theme_name(s, ThemeOverride::from_config()), "blue");
  EXPECT_EQ(chosen_theme_name(s, ThemeOverride::none()), std::nullopt);
  EXPECT_EQ(chosen_theme_name(s, ThemeOverride::set("red")), "red");
  s.theme.reset();
  // With no site setting, deferring to config yields no theme at all.
  EXPECT_EQ(chosen_theme_name(s, ThemeOverride::from_config()), std::nullopt);
}

TEST_F(ThemeResolution, ChecksInOrder) {
  theme("ok", kManifest);
  theme("bare", "", /*templates=*/false);
  theme("nokdl", "");
  theme("badkdl", "theme {\n");
  theme("old", "theme { name \"o\"; version \"1\"; engine-version \"0.2\" }\n");
  // A plain file at a theme's path must read as not found, the same as an absent theme.
  put("themes/file", "not a directory");
  // Templates at the site root do not stand in for the theme's own templates/ folder, so "bare"
  // still fails.
  put("templates/page.html", "site templates do not excuse a theme");
  const std::string themes = (root_ / "themes").string();
  struct Case {
    std::optional<std::string> name;
    std::string error;  // empty: resolves
  };
  const std::vector<Case> cases = {
      {"ok", ""},
      {"missing", "config error: theme `missing` not found at " + themes + "/missing (expected themes/missing/); "
                  "place it there or use `pelmor theme install` (M6)"},
      {"file", "config error: theme `file` not found at " + themes + "/file (expected themes/file/); "
               "place it there or use `pelmor theme install` (M6)"},
      {"bare", "config error: theme `bare` is missing a templates/ folder at " + themes + "/bare"},
      {"nokdl", "config error: config error: "},
      {"badkdl", "config error: "},
      {"old", "config error: config error: theme engine-version `0.2` is incompatible with host engine `0.1`"},
      {"../site", "config error: theme name `../site` is not a plain name"},
      {"a/b", "config error: theme name `a/b` is not a plain name"},
      {"..", "config error: theme name `..` is not a plain name"},
  };
  // Expected errors are matched as prefixes (rfind at position 0), so an entry such as "config
  // error: " only pins how the message begins. Every failure must also be of kind Config.
  for (const Case& c : cases) {
    auto r = resolve_theme(root_, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().to_string();
      ASSERT_TRUE(r->has_value());
      // On success the theme directory is root_/themes/<name>, and the manifest name comes from
      // its theme.kdl.
      EXPECT_EQ((*r)->dir, root_ / "themes" / *c.name);
      EXPECT_EQ((*r)->manifest.name, "Blue Theme");
      continue;
    }
    ASSERT_FALSE(r.ok()) << *c.name;
    EXPECT_EQ(r.error().kind(), SiteErrorKind::Config);
    EXPECT_EQ(r.error().to_string().rfind(c.error, 0), 0u) << r.error().to_string();
  }
  // Having no chosen name is not an error: the result is ok and holds an empty optional.
  auto none = resolve_theme(root_, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // A missing theme.kdl is the reader's error, not "not found".
  auto nokdl = resolve_theme(root_, std::string("nokdl"));
  EXPECT_EQ(nokdl.error().to_string().find("not found"), std::string::npos);
}

TEST_F(ThemeResolution, ParameterDefaultsMerge) {
  ResolvedTheme t;
  t.manifest.params = {
      {"nav", std::nullopt, nlohmann::json{{"color", "red"}}},
      {"logo", std::nullopt, nlohmann::json("theme.png")},
      {"sizes", std::nullopt, nlohmann::json{1, 2}},
      {"bare", std::nullopt, std::nullopt},
      {"accent", std::nullopt, nlohmann::json("blue")},
      {"accent", std::nullopt, nlohmann::json("green")},
  };
  // Site values win over theme defaults. nav is a table on both sides, so the keys merge; logo
  // keeps site.png; sizes keeps "big" even though the default is an array.
  nlohmann::json params = {{"nav", {{"size", 3}}}, {"logo", "site.png"}, {"sizes", "big"}};
  ASSERT_TRUE(merge_theme_params(params, t).ok());
  // bare has no default and adds nothing. accent is listed twice, and the later default, green, is
  // the one that lands.
  EXPECT_EQ(params, (nlohmann::json{{"nav", {{"color", "red"}, {"size", 3}}},
                                    {"logo", "site.png"},
                                    {"sizes", "big"},
                                    {"accent", "green"}}));

  // A scalar in the site set against a table default cannot merge, and the error message names the
  // key.
  nlohmann::json conflict = {{"nav", "top"}};
  auto r = merge_theme_params(conflict, t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SiteErrorKind::Config);
  EXPECT_NE(r.error().to_string().find("params conflict at `nav`: cannot merge table with scalar"), std::string::npos)
      << r.error().to_string();
}

}  // namespace
}  // namespace pelmor
