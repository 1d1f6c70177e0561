// Site loading: the theme choice, the template folders, the warnings about base.html, theme
// layouts and requirements, drafts, parameter overrides, the refusals, and the two hooks.
#include "site/site_loader.h"

#include <nlohmann/json.hpp>

#include "protocol/plugin_host.h"
#include "render/template_loader.h"
#include "site/site_hooks.h"
#include "site_fixture.h"

namespace pelmor {
namespace {

using testing_site::SiteFixture;

class SiteLoading : public SiteFixture {
 protected:
  // The manifest name "Blue" differs from the folder name "blue", so the assertions can tell the
  // two apart; manifest_extra is spliced inside the theme block before its closing brace, and the
  // params give accent and logo their defaults.
  void blue_theme(const std::string& manifest_extra = {}) {
    put("themes/blue/theme.kdl", "theme {\n name \"Blue\"; version \"1\"; engine-version \"0.1\"\n params { accent default=\"blue\"; logo default=\"t.png\" }\n" +
                                     manifest_extra + "}\n");
    put("themes/blue/templates/page.html", "blue {{ page.title }}");
  }
  // load passes the fixture's env_ and a fixed clock, so the results do not depend on the
  // machine's HOME or on the current time.
  Result<LoadedSite, SiteError> load(BuildOptions options = {}) { return load_site(root_, options, clock_, env_); }
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2025} / 6 / 1}};
};

// A base.html that renders all three injection points through safe, and so draws no marker
// warning.
const char* kFullBase = "{{ seo_head | safe }}{{ head_inject | safe }}{{ body_inject | safe }}";

TEST_F(SiteLoading, ThemeChoiceFollowsTheOverride) {
  site_kdl("theme \"blue\"\nparams { logo \"site.png\" }\n");
  blue_theme();
  put("content/a.md", "+++\ntitle = \"A\"\n+++\n");

  auto from_config = load();
  ASSERT_TRUE(from_config.ok()) << from_config.error().to_string();
  ASSERT_TRUE(from_config->theme.has_value());
  EXPECT_EQ(from_config->theme->manifest.name, "Blue");
  // Theme defaults are overlaid by site values: logo takes the site's "site.png" over the default
  // "t.png", while accent keeps the theme default.
  EXPECT_EQ(from_config->settings.params, (nlohmann::json{{"accent", "blue"}, {"logo", "site.png"}}));

  // ThemeOverride::none() ignores the theme named in site.kdl; only the theme ships templates, so
  // loading fails on the site's missing templates folder.
  auto none = load(BuildOptions{ThemeOverride::none(), nlohmann::json::object(), false});
  // A theme-only site without the theme has no templates at all.
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().to_string(), "template error: templates dir does not exist: " + (root_ / "templates").string());

  put("templates/page.html", "site");
  none = load(BuildOptions{ThemeOverride::none(), nlohmann::json::object(), false});
  ASSERT_TRUE(none.ok()) << none.error().to_string();
  EXPECT_FALSE(none->theme.has_value());
  // Without the theme its defaults are gone too, leaving only the site's own logo.
  EXPECT_EQ(none->settings.params, (nlohmann::json{{"logo", "site.png"}}));

  // Naming a theme that has no folder is a Config error.
  auto missing = load(BuildOptions{ThemeOverride::set("red"), nlohmann::json::object(), false});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), SiteErrorKind::Config);

  // Rewriting site.kdl without a theme line and loading with default options yields no theme.
  site_kdl();
  auto unset = load();
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(unset->theme.has_value());
}

// Overrides replace whole top-level keys: "nav" becomes the string "flat" instead of merging into
// the site's nav object, and accent beats the theme default.
TEST_F(SiteLoading, OverridesReplaceWholeParameters) {
  site_kdl("theme \"blue\"\nparams { logo \"site.png\"; nav { size 3 } }\n");
  blue_theme();
  put("content/a.md", "");
  auto site = load(BuildOptions{ThemeOverride::from_config(), {{"nav", "flat"}, {"accent", "red"}}, false});
  ASSERT_TRUE(site.ok()) << site.error().to_string();
  EXPECT_EQ(site->settings.params,
            (nlohmann::json{{"accent", "red"}, {"logo", "site.png"}, {"nav", "flat"}}));
}

// Templates are looked up in the site folder, then the theme folder, then built-ins such as
// sitemap.xml and robots.txt, which neither folder provides here.
TEST_F(SiteLoading, TemplatesComeFromSiteThemeAndBuiltins) {
  site_kdl("theme \"blue\"\n");
  blue_theme();
  put("themes/blue/templates/base.html", kFullBase);
  put("content/a.md", "");
  auto site = load();
  ASSERT_TRUE(site.ok()) << site.error().to_string();
  EXPECT_EQ(render_template(*site->templates, "page.html", nlohmann::json{{"page", {{"title", "x"}}}}).value_or("<error>"), "blue x");
  EXPECT_TRUE(site->templates->get_template("sitemap.xml").ok());
  EXPECT_TRUE(site->templates->get_template("robots.txt").ok());
  EXPECT_EQ(warnings(), "");

  // A site page.html takes precedence over the theme's page.html.
  put("templates/page.html", "site wins");
  site = load();
  ASSERT_TRUE(site.ok());
  EXPECT_EQ(render_template(*site->templates, "page.html", nlohmann::json{{"page", {{"title", "x"}}}}).value_or("<error>"), "site wins");
}

// The markers are checked in whichever base.html is used, the site's when present; each missing
// one gets its own warning, in the order seo_head, head_inject, body_inject.
TEST_F(SiteLoading, BaseHtmlMarkers) {
  struct Case {
    std::string site_base;   // "-": none
    std::string theme_base;  // "-": none
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {kFullBase, "-", {}},
      {"{{ seo_head | safe }}{{ head_inject | safe }}", "-", {"body_inject"}},
      {"<html></html>", kFullBase, {"seo_head", "head_inject", "body_inject"}},
      {"-", "{{ seo_head }}", {"head_inject", "body_inject"}},
      {"-", "-", {}},
  };
  site_kdl("theme \"blue\"\n");
  blue_theme();
  put("content/a.md", "");
  for (const Case& c : cases) {
    // Both base files are reset for each case; the site templates folder holds nothing else, so it
    // can be removed whole.
    std::filesystem::remove_all(root_ / "templates");
    std::filesystem::remove(root_ / "themes/blue/templates/base.html");
    if (c.site_base != "-") put("templates/base.html", c.site_base);
    if (c.theme_base != "-") put("themes/blue/templates/base.html", c.theme_base);
    // Warnings accumulate across the loop, so only the text printed by this load is compared.
    const std::size_t before = warnings().size();
    ASSERT_TRUE(load().ok());
    std::string expected;
    for (const std::string& m : c.missing) {
      expected += "\xE2\x9A\xA0 base.html does not render `{" + m +
                  " | safe}`; plugins/SEO that inject into <head>/<body> will have no effect (theme-layout-v0.1 §6.3)\n";
    }
    EXPECT_EQ(warnings().substr(before), expected) << c.site_base << " / " << c.theme_base;
  }
}

// page.html exists, section.html does not, and list.html is a directory, which still counts as
// missing; with no plugins, both requirements are unmet.
TEST_F(SiteLoading, ThemeLayoutsAndRequirementsWarn) {
  site_kdl("theme \"blue\"\n");
  blue_theme("layouts { page; section; list }\nrequires { filter \"upper\"; plugin \"seo\" }\n");
  put("themes/blue/templates/base.html", kFullBase);
  std::filesystem::create_directories(root_ / "themes/blue/templates/list.html");
  put("content/a.md", "");
  ASSERT_TRUE(load().ok());
  const std::string dir = (root_ / "themes/blue/templates").string();
  EXPECT_EQ(warnings(),
            "\xE2\x9A\xA0 theme `Blue` declares layout `section` but " + dir +
                "/section.html is missing (theme-layout-v0.1 §4); ship the template or drop the declaration\n"
                "\xE2\x9A\xA0 theme `Blue` declares layout `list` but " + dir +
                "/list.html is missing (theme-layout-v0.1 §4); ship the template or drop the declaration\n"
                "\xE2\x9A\xA0 theme `Blue` declares required filter `upper`, but no enabled plugin provides it. "
                "Remediate via a plugin `contributes { filter ... }` or override the template from site templates/.\n"
                "\xE2\x9A\xA0 theme `Blue` declares required plugin `seo`, but no enabled plugin provides it. "
                "Remediate via enabling the plugin (or `pelmor plugin install`) or override the template from site "
                "templates/.\n");
}

// A requirement is met only by a contribution of the same kind: a global function named upper does
// not satisfy a filter named upper, while the plugin named seo satisfies the plugin requirement.
TEST_F(SiteLoading, RequirementsAreMetByContributionsOfTheirKind) {
  ResolvedTheme theme;
  theme.manifest.name = "T";
  theme.manifest.requires_ = {{RequirementKind::Filter, "upper"},
                              {RequirementKind::GlobalFunction, "upper"},
                              {RequirementKind::Shortcode, "note"},
                              {RequirementKind::Plugin, "seo"}};
  protocol::NativePluginHost host;
  // The seo plugin has no hooks and contributes a global function upper and a shortcode note.
  host.add({"seo", {}, {{protocol::ContributionKind::GlobalFunction, "upper"}, {protocol::ContributionKind::Shortcode, "note"}}, {}});
  auto lines = unmet_theme_requirement_warnings(theme, host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("theme `T` declares required filter `upper`", 0), 0u) << lines[0];
}

TEST_F(SiteLoading, Drafts) {
  site_kdl();
  put("templates/page.html", "");
  put("content/blog/_index.md", "+++\ntitle = \"Blog\"\n+++\n");
  put("content/blog/post.md", "+++\ntitle = \"Post\"\n+++\n");
  put("content/blog/old.md", "+++\ntitle = \"Old\"\ndate = \"2023-01-01\"\n+++\n");
  put("content/blog/new.md", "+++\ntitle = \"New\"\ndate = \"2024-01-01\"\n+++\n");
  put("content/authors/ann.md", "+++\ntitle = \"Ann\"\n+++\n");
  // The draft has the newest date, so where it is shown, sorting by date puts it first.
  put("content/blog/wip.md", "+++\ntitle = \"WIP\"\ndraft = true\ndate = \"2025-01-01\"\n+++\n");
  auto member_titles = [](const LoadedSite& site) {
    std::vector<std::string> titles;
    for (const Page& p : site.library.sections.at("blog").pages) titles.push_back(p.front_matter.title.value_or(""));
    return titles;
  };
  auto summary_titles = [](const LoadedSite& site) {
    std::vector<std::string> titles;
    for (const ListedPage& p : site.page_summaries) titles.push_back(p.title);
    return titles;
  };
  auto hidden = load();
  ASSERT_TRUE(hidden.ok()) << hidden.error().to_string();
  // Drafts are hidden from the section by default; dated pages come newest first and the undated
  // Post comes last.
  EXPECT_EQ(member_titles(*hidden), (std::vector<std::string>{"New", "Old", "Post"}));
  // Newest first, undated last, author pages left out.
  EXPECT_EQ(summary_titles(*hidden), (std::vector<std::string>{"New", "Old", "Post"}));
  // Hiding leaves the draft in library.pages with its flag set; it is only left out of the lists.
  EXPECT_TRUE(hidden->library.pages.at("blog/wip.md").front_matter.draft);

  // The third BuildOptions field shows drafts: the summaries put WIP first by its date, and the
  // section lists it after the others.
  auto shown = load(BuildOptions{ThemeOverride::from_config(), nlohmann::json::object(), true});
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(member_titles(*shown), (std::vector<std::string>{"New", "Old", "Post", "WIP"}));
  EXPECT_EQ(summary_titles(*shown), (std::vector<std::string>{"WIP", "New", "Old", "Post"}));
  // With drafts shown, the page's draft flag is cleared.
  EXPECT_FALSE(shown->library.pages.at("blog/wip.md").front_matter.draft);
  // The page views hold drafts either way, with their Markdown body as content.
  EXPECT_TRUE(hidden->pages_by_url->count("/blog/wip/"));
}

TEST_F(SiteLoading, FailuresAndTheirKinds) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    SiteErrorKind kind;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"no site.kdl", [] {}, SiteErrorKind::Config, "config error: "},
      {"bad site.kdl", [&] { put("site.kdl", "title \"x\n"); }, SiteErrorKind::Config, "config error: "},
      {"no content", [&] { site_kdl(); put("templates/page.html", ""); }, SiteErrorKind::Content, "content error: "},
      {"refused output", [&] { site_kdl("output_dir \"content\"\n"); put("templates/page.html", ""); put("content/a.md", ""); },
       SiteErrorKind::Config, "config error: output_dir `content` resolves to "},
      {"a plugin module", [&] { site_kdl(); put("templates/page.html", ""); put("content/a.md", ""); put("plugins/seo.wasm", ""); put("plugins/seo.kdl", ""); },
       SiteErrorKind::Plugin, "plugin error: plugins are not supported by this build yet: plugins/seo.wasm cannot be loaded"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root_, so files arranged by an earlier case cannot affect the
    // next.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    c.arrange();
    auto r = load();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(r.error().to_string().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error().to_string();
  }
  // A disabled plugin is no module.
  std::filesystem::remove_all(root_);
  site_kdl();
  put("templates/page.html", "");
  put("content/a.md", "");
  // The ".disabled" suffix keeps the file from being treated as a module, so the same site loads.
  put("plugins/seo.wasm.disabled", "");
  EXPECT_TRUE(load().ok());
}

// on_config: the title a plugin returns reaches the settings; strict mode keeps the original.
TEST(SiteHooks, OnConfigChangesTheSettingsUnlessAStrictChainFails) {
  // Builds a handler that parses the config JSON it receives, sets its title and returns the
  // serialized result.
  auto retitle = [](std::string title) {
    return [title](std::string_view, std::string_view input) -> Result<std::string, std::string> {
      auto config = nlohmann::json::parse(input);
      config["title"] = title;
      return config.dump();
    };
  };
  auto broken = [](std::string_view, std::string_view) -> Result<std::string, std::string> { return fail(std::string("trap")); };
  // The same chain runs in both modes: "first" (priority 1) retitles, "second" (priority 2) fails;
  // non-strict skips the failure with a warning to the sink and keeps the new title, while strict
  // drops the whole dispatch and keeps the original settings.
  for (bool strict : {false, true}) {
    protocol::CapturedWarnings sink;
    protocol::NativePluginHost host(strict, sink);
    host.add({"first", {{"on_config", 1}}, {}, retitle("Changed")});
    host.add({"second", {{"on_config", 2}}, {}, broken});
    SiteSettings settings;
    settings.title = "Original";
    CapturedConsoleStream out, err;
    MapEnvironment env;
    StatusPrinter printer(out, err, env);
    // The status printer is installed so that the strict-mode warning lands in err.
    ScopedStatusPrinter scoped(printer);
    run_on_config(host, settings);
    if (strict) {
      EXPECT_EQ(settings.title, "Original");
      EXPECT_EQ(err.text().rfind("\xE2\x9A\xA0 on_config dispatch failed, keeping original config: ", 0), 0u) << err.text();
    } else {
      EXPECT_EQ(settings.title, "Changed");
      ASSERT_EQ(sink.lines().size(), 1u);
      EXPECT_EQ(sink.lines()[0].rfind("warn: plugin `second` on_config failed, skipping: ", 0), 0u) << sink.lines()[0];
    }
  }
}

}  // namespace
}  // namespace pelmor

namespace pelmor {
namespace {

TEST_F(SiteLoading, SharedUrlsAreWarnedAbout) {
  site_kdl();
  put("templates/page.html", "");
  put("content/x.md", "+++\ntitle = \"X\"\n+++\n");
  // The slug gives y.md the URL /x/, the same as x.md; loading still succeeds, and the warning
  // names both files and the one that is written.
  put("content/y.md", "+++\ntitle = \"Y\"\nslug = \"x\"\n+++\n");
  auto site = load();
  ASSERT_TRUE(site.ok());
  EXPECT_EQ(warnings(), "\xE2\x9A\xA0 pages content/x.md and content/y.md share the URL /x/; only content/y.md is written\n");
}

}  // namespace
}  // namespace pelmor
