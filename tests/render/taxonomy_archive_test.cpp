/*
 * Exercises taxonomy and archive page rendering into a temporary output directory. TaxonomyPages
 * builds a two-page library with "tags" and "authors" taxonomies. Each of its tests picks which
 * templates exist, renders, then checks the returned URLs, the written files and any status
 * warnings. ArchivePagesRender passes listed pages straight to render_archive and checks that one
 * archive page is written per language. A CapturedStatus is created before each render so that
 * warnings printed during the render are collected.
 */
#include <gmock/gmock.h>

#include "output_dir_fixture.h"
#include "page_fixture.h"
#include "status_capture.h"
#include "render/archive_pages.h"
#include "render/taxonomy_pages.h"

namespace pelmor {
namespace {

using testing::make_page;

using testing::CapturedStatus;

class TaxonomyPages : public testing::OutputDirTest {
 protected:
  void SetUp() override {
    OutputDirTest::SetUp();
    settings_.title = "Site";
    settings_.taxonomies = {{"tags"}, {"authors"}};
    // Page b has no title or date, so its term-page entry renders as "Untitled" with an empty
    // date. Both pages go into the pages map keyed by path and into the root section "".
    for (Page p : {make_page("a.md", "/a/", R"({"title": "A", "date": "2024-01-01", "tags": ["x", "y"]})"),
                   make_page("b.md", "/b/", R"({"tags": ["x"], "description": "bee"})")}) {
      library_.pages.emplace(p.path, p);
      library_.sections[""].pages.push_back(p);
    }
  }
  Result<std::vector<std::string>, SiteError> render() {
    return render_taxonomies(settings_, library_, *env_, out(), false);
  }
  // Each template is optional, so MissingTemplates can set up either one without the other.
  void add_templates(bool list, bool term) {
    if (list) {
      env_->add_template("taxonomy.html",
                        "{{ taxonomy.name }}@{{ taxonomy.url }}:{% for t in taxonomy.terms %}"
                        "{{ t.name }}/{{ t.slug }}/{{ t.url }}/{{ t.count }};{% endfor %}{{ config.title }}");
    }
    if (term) {
      env_->add_template("taxonomy_term.html",
                        "{{ taxonomy.name }}>{{ term.name }}@{{ term.url }}:{% for p in term.pages %}"
                        "{{ p.title }}|{{ p.url }}|{{ p.date }}|{{ p.description }};{% endfor %}");
    }
  }

  SiteSettings settings_;
  std::unique_ptr<jinja::Environment> env_ = std::make_unique<jinja::Environment>();
  ContentLibrary library_;
};

TEST_F(TaxonomyPages, WritesTaxonomyAndTermPages) {
  add_templates(true, true);
  CapturedStatus status;
  auto urls = render();
  ASSERT_TRUE(urls.ok()) << urls.error().to_string();
  // Term pages follow their taxonomy's list page. "authors" gets a list page but no term pages,
  // because neither page sets authors.
  EXPECT_EQ(*urls, (std::vector<std::string>{"/tags/", "/tags/x/", "/tags/y/", "/authors/"}));
  // Each term reads as name/slug/url/count, for example "x/x//tags/x//2": term x, slug x, url
  // /tags/x/, and two pages carry it.
  EXPECT_EQ(read("tags/index.html"), "tags@/tags/:x/x//tags/x//2;y/y//tags/y//1;Site");
  EXPECT_EQ(read("tags/x/index.html"), "tags>x@/tags/x/:A|/a/|2024-01-01|;Untitled|/b/||bee;");
  // The list page is still written for a taxonomy with no terms, with an empty loop.
  EXPECT_EQ(read("authors/index.html"), "authors@/authors/:Site");
  EXPECT_EQ(status.text(), "");
}

TEST_F(TaxonomyPages, MissingTemplates) {
  struct Row {
    bool list, term;
    const char* warning;
    std::vector<std::string> urls;
  } rows[] = {
      {true, false,
       "⚠ taxonomies: taxonomy templates missing (taxonomy.html=true, taxonomy_term.html=false); skipping taxonomy pages\n",
       {"/tags/", "/authors/"}},
      {false, true,
       "⚠ taxonomies: taxonomy templates missing (taxonomy.html=false, taxonomy_term.html=true); skipping taxonomy pages\n",
       {}},
  };
  // A fresh environment per row keeps templates from leaking out of the previous row. Clearing the
  // output makes the written() check see only this row's files.
  for (const auto& row : rows) {
    env_ = std::make_unique<jinja::Environment>();
    add_templates(row.list, row.term);
    CapturedStatus status;
    std::filesystem::remove_all(out());
    auto urls = render();
    ASSERT_TRUE(urls.ok());
    EXPECT_EQ(*urls, row.urls);
    EXPECT_EQ(status.text(), row.warning);
    EXPECT_FALSE(written("tags/x/index.html"));
  }
}

// The environment has no templates here, yet nothing is printed: with no taxonomies configured,
// missing templates are not reported.
TEST_F(TaxonomyPages, NoTaxonomiesConfiguredIsSilent) {
  settings_.taxonomies.clear();
  CapturedStatus status;
  auto urls = render();
  ASSERT_TRUE(urls.ok());
  EXPECT_TRUE(urls->empty());
  EXPECT_EQ(status.text(), "");
}

// Calling a method on a string fails at render time. The error is of kind Template, and its text
// names the template that failed.
TEST_F(TaxonomyPages, TemplateErrorStops) {
  env_->add_template("taxonomy.html", "{{ taxonomy.name.nope() }}");
  env_->add_template("taxonomy_term.html", "t");
  auto urls = render();
  ASSERT_FALSE(urls.ok());
  EXPECT_EQ(urls.error().kind(), SiteErrorKind::Template);
  EXPECT_THAT(urls.error().to_string(), ::testing::StartsWith("template error: render taxonomy.html: "));
}

class ArchivePagesRender : public testing::OutputDirTest {
 protected:
  void SetUp() override {
    OutputDirTest::SetUp();
    settings_.title = "Site";
    // With "fr" configured, two archive pages are expected: the unprefixed one and /fr/archive/.
    settings_.languages = {{"fr"}};
    env_.add_template("archive.html",
                      "{{ current_lang }}@{{ archive.url }}:{% for y in archive.years %}[{{ y.year }}"
                      "{% for p in y.pages %} {{ p.title }}{% if p.cover %}({{ p.cover.url }}){% endif %}"
                      "{% endfor %}]{% endfor %}");
  }
  SiteSettings settings_;
  jinja::Environment env_;
};

// Dated pages group by year, newest first, and undated pages come last under "(undated)". Only a
// has a cover, so only its URL is printed. d is in "de", which is not configured, so it appears in
// neither page. The fr page is written even though it is empty.
TEST_F(ArchivePagesRender, OnePagePerLanguage) {
  ListedPage a{"A", "/a/", "2024-05-01", "", "en", CoverImage{"/c.png", std::nullopt}, {}};
  ListedPage b{"B", "/b/", "2023-01-01", "", "en", {}, {}};
  ListedPage c{"C", "/c/", "", "", "en", {}, {}};
  ListedPage d{"D", "/de/d/", "2020-01-01", "", "de", {}, {}};
  auto urls = render_archive(settings_, {a, b, c, d}, env_, out(), false);
  ASSERT_TRUE(urls.ok());
  EXPECT_EQ(*urls, (std::vector<std::string>{"/archive/", "/fr/archive/"}));
  EXPECT_EQ(read("archive/index.html"), "en@/archive/:[2024 A(/c.png)][2023 B][(undated) C]");
  EXPECT_EQ(read("fr/archive/index.html"), "fr@/fr/archive/:");
}

// Without archive.html nothing is written, no URL is returned and no warning is printed.
TEST_F(ArchivePagesRender, WithoutTemplateNothingHappens) {
  jinja::Environment empty;
  CapturedStatus status;
  auto urls = render_archive(settings_, {}, empty, out(), false);
  ASSERT_TRUE(urls.ok());
  EXPECT_TRUE(urls->empty());
  EXPECT_TRUE(std::filesystem::is_empty(out()));
  EXPECT_EQ(status.text(), "");
}

}  // namespace
}  // namespace pelmor
