// The full build on small sites made in the test: what is written and counted, which template
// failures end the build and which only warn, the output directory's wipe and its guard.
#include "site/build_driver.h"

#include <nlohmann/json.hpp>

#include "site_fixture.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

using testing_site::SiteFixture;

class SiteBuild : public SiteFixture {
 protected:
  // A blog with a section, a tagged post, a draft, and every template the build renders.
  void blog() {
    // Configures a base URL and a "tags" taxonomy, which is what makes the tags pages exist.
    site_kdl("base_url \"https://example.com\"\ntaxonomies { taxonomy name=\"tags\" }\n");
    put("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    put("content/blog/_index.md", "+++\ntitle = \"Blog\"\n+++\n");
    put("content/blog/post.md", "+++\ntitle = \"Post\"\ndate = \"2024-05-01\"\ntags = [\"news\"]\n+++\nHello.\n");
    put("content/blog/wip.md", "+++\ntitle = \"WIP\"\ndraft = true\n+++\nNot yet.\n");
    put("content/about.md", "+++\ntitle = \"About\"\n+++\nAbout.\n");
    put("templates/page.html", "page:{{ page.title }}");
    put("templates/index.html", "section:{{ section.title }}");
    put("templates/taxonomy.html", "taxonomy");
    put("templates/taxonomy_term.html", "term");
    put("templates/archive.html", "archive");
    // The 404 page is rendered with a title variable; the expected value is "404 — Not Found".
    put("templates/404.html", "missing: {{ title }}");
    put("static/robots-extra.txt", "static");
  }
  // Clearing the sources first means they describe only the latest build. The result is the count
  // of pages and sections written.
  Result<std::uint64_t, SiteError> build(BuildOptions options = {}) {
    sources_.clear();
    return run_site_build(root_, options, sources_, system_clock(), env_);
  }
  std::vector<UrlSource> sources_;
};

TEST_F(SiteBuild, WritesTheSiteAndCountsPagesAndSections) {
  blog();
  auto r = build();
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file("public/blog/post/index.html"), "page:Post");
  EXPECT_EQ(file("public/about/index.html"), "page:About");
  // Drafts are not written by default.
  EXPECT_FALSE(exists("public/blog/wip"));
  EXPECT_EQ(file("public/404.html"), "missing: 404 \xE2\x80\x94 Not Found");
  EXPECT_EQ(file("public/robots-extra.txt"), "static");
  EXPECT_TRUE(exists("public/sitemap.xml"));
  EXPECT_TRUE(exists("public/tags/index.html"));
  // Two pages and two sections; the 404, taxonomy and archive pages are not counted.
  EXPECT_EQ(*r, 4u);
  // Sorted by URL because the order the build records sources in is not checked. Only pages and
  // sections are recorded.
  std::vector<UrlSource> sorted = sources_;
  std::sort(sorted.begin(), sorted.end(), [](const UrlSource& a, const UrlSource& b) { return a.url < b.url; });
  EXPECT_EQ(sorted, (std::vector<UrlSource>{{"/", "content/_index.md"},
                                            {"/about/", "content/about.md"},
                                            {"/blog/", "content/blog/_index.md"},
                                            {"/blog/post/", "content/blog/post.md"}}));

  // The third field turns drafts on, which adds WIP and raises the count to 5.
  auto drafts = build(BuildOptions{ThemeOverride::from_config(), nlohmann::json::object(), true});
  ASSERT_TRUE(drafts.ok());
  EXPECT_EQ(file("public/blog/wip/index.html"), "page:WIP");
  EXPECT_EQ(*drafts, 5u);
}

TEST_F(SiteBuild, TemplatesReachTheTemplateLibrary) {
  blog();
  put("content/lookup.md", "+++\ntitle = \"Lookup\"\ntemplate = \"lookup.html\"\n+++\n");
  put("templates/lookup.html",
      "{{ get_page(\"/blog/post/\").title }}|{{ get_section(\"/blog/\").title }}|{{ all_pages() | length }}|"
      "{{ \"A b\" | slugify }}|{{ get_taxonomy(\"tags\").terms | length }}");
  ASSERT_TRUE(build().ok());
  // all_pages counts the three non-draft pages: Post, About and Lookup.
  EXPECT_EQ(file("public/lookup/index.html"), "Post|Blog|3|a-b|1");
}

TEST_F(SiteBuild, EveryBuildStartsFromAnEmptyOutput) {
  blog();
  put("public/stale.html", "old");
  ASSERT_TRUE(build().ok());
  EXPECT_FALSE(exists("public/stale.html"));
}

// A static file replaces the rendered about page, but the 404 page is written after static files
// and so replaces static/404.html.
TEST_F(SiteBuild, StaticFilesReplaceRenderedPagesAndLaterOutputsReplaceStaticFiles) {
  blog();
  put("static/about/index.html", "static about");
  put("static/404.html", "static 404");
  ASSERT_TRUE(build().ok());
  EXPECT_EQ(file("public/about/index.html"), "static about");
  EXPECT_EQ(file("public/404.html"), "missing: 404 \xE2\x80\x94 Not Found");
}

TEST_F(SiteBuild, OfPagesSharingAUrlOnlyItsOwnerIsWritten) {
  blog();
  put("content/x.md", "+++\ntitle = \"X\"\n+++\n");
  put("content/y.md", "+++\ntitle = \"Y\"\nslug = \"x\"\n+++\n");
  auto r = build();
  ASSERT_TRUE(r.ok());
  // x.md and y.md both resolve to /x/; Y's output is the one written.
  EXPECT_EQ(file("public/x/index.html"), "page:Y");
  // A count of 5 rather than 6 shows that only one of the two pages is counted.
  EXPECT_EQ(*r, 5u);
}

TEST_F(SiteBuild, CachedImagesArePublishedAndAFailureOnlyWarns) {
  blog();
  // Files under the image cache are copied into the output's _img directory.
  put(".pelmor/img-cache/_img/k_640.jpg", "jpeg");
  auto r = build();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(file("public/_img/k_640.jpg"), "jpeg");

  // A plain file at static/_img stands where the variants' directory should go. Publishing the
  // cache then fails, yet the build succeeds with a warning and the same count of 4.
  put("static/_img", "a file where the variants go");
  r = build();
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, 4u);
  EXPECT_NE(warnings().find("\xE2\x9A\xA0 failed to publish image cache to output: "), std::string::npos) << warnings();
}

TEST_F(SiteBuild, WithoutA404TemplateThereIsNo404Page) {
  blog();
  fs::remove(root_ / "templates/404.html");
  ASSERT_TRUE(build().ok());
  EXPECT_FALSE(exists("public/404.html"));
}

// Site-wide steps end the build; single pages and sections only warn.
TEST_F(SiteBuild, WhichFailuresEndTheBuild) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;    // the build's error text starts so; empty: the build succeeds
    std::string warning;  // a warning line that starts so
  };
  const std::string broken = "{{ nothing.at.all }}";
  const std::vector<Case> cases = {
      {"taxonomy template", [&] { put("templates/taxonomy.html", broken); }, "template error: ", ""},
      {"term template", [&] { put("templates/taxonomy_term.html", broken); }, "template error: ", ""},
      {"archive template", [&] { put("templates/archive.html", broken); }, "template error: ", ""},
      {"404 template", [&] { put("templates/404.html", broken); }, "template error: ", ""},
      {"404 syntax", [&] { put("templates/404.html", "{% if %}"); }, "template error: ", ""},
      {"no templates folder", [&] { fs::remove_all(root_ / "templates"); },
       "template error: templates dir does not exist: " + (root_ / "templates").string(), ""},
      {"sass error", [&] { put("sass/main.scss", "a { color: ; }"); }, "asset pipeline error: ", ""},
      {"bad site.kdl", [&] { put("site.kdl", "title \"x\n"); }, "config error: ", ""},
      {"page template", [&] { put("templates/page.html", broken); }, "", "page /blog/post/: template error: "},
      {"section template", [&] { put("templates/index.html", broken); }, "", "section /blog/: template error: "},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root so that an earlier case's broken file cannot leak into
    // this one.
    fs::remove_all(root_);
    fs::create_directories(root_);
    blog();
    c.arrange();
    // Searching from this offset matches only warnings printed by this build.
    const std::size_t before = warnings().size();
    auto r = build();
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      // The match is on the start of the error text.
      EXPECT_EQ(r.error().to_string().rfind(c.error, 0), 0u) << c.name << ": " << r.error().to_string();
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
    EXPECT_NE(warnings().find("\xE2\x9A\xA0 " + c.warning, before), std::string::npos) << c.name << ": " << warnings();
    // A 404 page is still written, which shows that the build went on after the page or section
    // failure.
    EXPECT_TRUE(exists("public/404.html")) << c.name;
  }
}

TEST_F(SiteBuild, RefusalsComeBeforeAnythingIsRemoved) {
  // An output directory pointing at static or at the site root is refused with a Config error. The
  // static file and the content survive, so the refusal comes before any wipe.
  for (const std::string setting : {"output_dir \"static\"\n", "output_dir \".\"\n"}) {
    blog();
    site_kdl(setting);
    auto r = build();
    ASSERT_FALSE(r.ok()) << setting;
    EXPECT_EQ(r.error().kind(), SiteErrorKind::Config);
    EXPECT_EQ(file("static/robots-extra.txt"), "static");
    EXPECT_TRUE(exists("content/blog/post.md"));
  }
  blog();
  put("public/keep.html", "kept");
  // A plugin file that makes the build fail with a Plugin error.
  put("plugins/seo.wasm", "\0asm");
  auto r = build();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SiteErrorKind::Plugin);
  // public/keep.html survives, so the plugin failure also ends the build before the output is
  // wiped.
  EXPECT_EQ(file("public/keep.html"), "kept");
}

}  // namespace
}  // namespace pelmor
