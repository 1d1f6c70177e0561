/*
 * Tests render_section, which writes a section's listing page, any paginated copies and any
 * per-language copies into the output directory. The fixture keeps pages in a map keyed by path
 * and builds a Section the way the library would. It renders that section with collect_sections
 * over all pages, so other languages' versions can be found. kSectionTemplate prints each section
 * field between pipes, so one read of an output file shows title, url, listed pages, paginator,
 * translations, content and language. Each result reports how many pages were written and the
 * paginator urls beyond the first.
 */
#include "render/section_pages.h"

#include "output_dir_fixture.h"
#include "page_fixture.h"

namespace pelmor {
namespace {

using testing::make_page;

// Field order is title|url|page titles|paginator|translations|content|current_lang. An empty field
// means that part was absent or empty.
constexpr const char* kSectionTemplate =
    "{{ section.title }}|{{ section.url }}|{% for p in section.pages %}{{ p.title }},{% endfor %}|"
    "{% if section.paginator %}{{ section.paginator.current }}/{{ section.paginator.total_pages }} "
    "first={{ section.paginator.first_url }} prev={{ section.paginator.prev_url }} "
    "next={{ section.paginator.next_url }} all={{ section.paginator.pages | join(',') }}{% endif %}|"
    "{% for t in section.translations %}{{ t.lang }}={{ t.url }};{% endfor %}|{{ section.content | safe }}|"
    "{{ current_lang }}";

class SectionPages : public testing::OutputDirTest {
 protected:
  void SetUp() override {
    OutputDirTest::SetUp();
    settings_.title = "My Site";
    // fr is the only extra language declared; de appears in tests without being declared here.
    settings_.languages = {{"fr"}};
    env_.add_template("index.html", kSectionTemplate);
    // list.html is used only when an index names it in its front matter.
    env_.add_template("list.html", "custom {{ section.title }}");
  }
  RenderContext context() { return make_render_context(settings_, env_, out(), {}, false); }

  // Adds pages as the library would: the section's pages sorted, the index pages mapped.
  void add(Page page) { pages_.emplace(page.path, std::move(page)); }
  Section section(const std::string& dir) {
    Section s;
    s.dir = dir;
    for (const auto& [path, page] : pages_) {
      // Pages of other sections are skipped. A page with no section compares as an empty path, so
      // it belongs to the home section whose dir is "".
      if (page.section.value_or("") != std::filesystem::path(dir)) continue;
      if (page.is_index) {
        // Only the en index becomes s.index. Indexes in other languages are neither the index nor
        // listed as pages.
        if (page.lang == "en") s.index = page;
      } else {
        s.pages.push_back(page);
      }
    }
    // Index settings such as sort_by are applied later by render_section, as
    // SortSettingsOfTheIndex shows.
    sort_section_pages(s.pages);
    return s;
  }
  Result<SectionRenderResult, SiteError> render(const std::string& dir) {
    return render_section(section(dir), collect_sections(pages_), context());
  }

  SiteSettings settings_;
  jinja::Environment env_;
  std::map<std::filesystem::path, Page> pages_;
};

TEST_F(SectionPages, HomePageListsTopLevelPages) {
  add(make_page("_index.md", "/", R"({"title": "Home"})"));
  // The expected output keeps the shortcode and the @/ link literal, escaped as plain markdown
  // would render them.
  pages_.at("_index.md").body = "Hello *there* {{< youtube id=\"x\" >}} [a](@/about.md)";
  add(make_page("about.md", "/about/", R"({"title": "About"})"));
  auto result = render("");
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  // One page written and no extra urls, because the home index sets no pagination.
  EXPECT_EQ(result->pages, 1u);
  EXPECT_TRUE(result->urls.empty());
  EXPECT_EQ(read("index.html"),
            "Home|/|About,|||<p>Hello <em>there</em> {{&lt; youtube id=&quot;x&quot; &gt;}} "
            "<a href=\"@/about.md\">a</a></p>\n|en");
}

TEST_F(SectionPages, TitleFallbacks) {
  add(make_page("docs/a.md", "/docs/a/", R"({"title": "A"})"));
  add(make_page("top.md", "/top/"));
  add(make_page("empty/_index.md", "/empty/", R"({"title": ""})"));
  ASSERT_TRUE(render("docs").ok());
  // A section without an index takes its directory name as title, the home section takes the site
  // title, and an empty index title stays empty. A page without a title is listed as Untitled.
  EXPECT_EQ(read("docs/index.html"), "docs|/docs/|A,||||en");
  ASSERT_TRUE(render("").ok());
  EXPECT_EQ(read("index.html"), "My Site|/|Untitled,||||en");
  ASSERT_TRUE(render("empty").ok());
  EXPECT_EQ(read("empty/index.html"), "|/empty/|||||en");
}

TEST_F(SectionPages, TemplateNamedByIndex) {
  add(make_page("blog/_index.md", "/blog/", R"({"title": "Blog", "template": "list.html"})"));
  ASSERT_TRUE(render("blog").ok());
  EXPECT_EQ(read("blog/index.html"), "custom Blog");
}

TEST_F(SectionPages, Pagination) {
  // Five pages with paginate_by 2 split 2+2+1 into three pages. The first sits at the section url
  // and the others under page/N/; only those others appear in urls.
  add(make_page("blog/_index.md", "/blog/", R"({"title": "Blog", "paginate_by": 2})"));
  for (int i = 1; i <= 5; ++i) {
    add(make_page("blog/p" + std::to_string(i) + ".md", "/blog/p" + std::to_string(i) + "/",
                  R"({"title": "P)" + std::to_string(i) + R"(", "date": "2024-01-0)" + std::to_string(i) + "\"}"));
  }
  auto result = render("blog");
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->pages, 3u);
  EXPECT_EQ(result->urls, (std::vector<std::string>{"/blog/page/2/", "/blog/page/3/"}));
  const std::string all = "all=/blog/,/blog/page/2/,/blog/page/3/";
  // Pages are listed newest date first, P5 before P4. On the first page prev renders None, and on
  // the last page next does.
  EXPECT_EQ(read("blog/index.html"), "Blog|/blog/|P5,P4,|1/3 first=/blog/ prev=None next=/blog/page/2/ " + all + "|||en");
  EXPECT_EQ(read("blog/page/2/index.html"),
            "Blog|/blog/|P3,P2,|2/3 first=/blog/ prev=/blog/ next=/blog/page/3/ " + all + "|||en");
  EXPECT_EQ(read("blog/page/3/index.html"), "Blog|/blog/|P1,|3/3 first=/blog/ prev=/blog/page/2/ next=None " + all + "|||en");
}

TEST_F(SectionPages, PaginationOffWithoutPagesOrWithZero) {
  add(make_page("empty/_index.md", "/empty/", R"({"title": "E", "paginate_by": 2})"));
  add(make_page("zero/_index.md", "/zero/", R"({"title": "Z", "paginate_by": 0})"));
  add(make_page("zero/a.md", "/zero/a/"));
  add(make_page("huge/_index.md", "/huge/", R"({"title": "H", "paginate_by": 18446744073709551615})"));
  add(make_page("huge/a.md", "/huge/a/"));
  auto empty = render("empty");
  ASSERT_TRUE(empty.ok());
  // A section with paginate_by set but no pages still writes one page and shows no paginator.
  EXPECT_EQ(empty->pages, 1u);
  EXPECT_EQ(read("empty/index.html"), "E|/empty/|||||en");
  ASSERT_TRUE(render("zero").ok());
  // paginate_by 0 turns pagination off, so the paginator field is empty.
  EXPECT_EQ(read("zero/index.html"), "Z|/zero/|Untitled,||||en");
  auto huge = render("huge");
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(huge->pages, 1u);
  // A page size above the page count gives one page with a 1/1 paginator rather than none.
  EXPECT_EQ(read("huge/index.html"), "H|/huge/|Untitled,|1/1 first=/huge/ prev=None next=None all=/huge/|||en");
}

TEST_F(SectionPages, LanguagesAndTranslations) {
  add(make_page("blog/_index.md", "/blog/", R"({"title": "Blog"})"));
  add(make_page("blog/_index.fr.md", "/fr/blog/", R"({"title": "Blogue"})", "fr"));
  add(make_page("blog/a.md", "/blog/a/", R"({"title": "A"})"));
  add(make_page("blog/b.fr.md", "/fr/blog/b/", R"({"title": "B"})", "fr"));
  add(make_page("blog/c.de.md", "/de/blog/c/", R"({"title": "C"})", "de"));
  add(make_page("blog/d.md", "/blog/d/", R"({"title": "D", "draft": true})"));
  auto result = render("blog");
  ASSERT_TRUE(result.ok());
  // One page each for en, fr and de. Each language lists only its own pages, and the draft d is
  // left out.
  EXPECT_EQ(result->pages, 3u);
  EXPECT_EQ(read("blog/index.html"), "Blog|/blog/|A,||fr=/fr/blog/;de=/de/blog/;||en");
  EXPECT_EQ(read("fr/blog/index.html"), "Blogue|/fr/blog/|B,||en=/blog/;de=/de/blog/;||fr");
  // de has no index, so its title falls back to the directory name. Translations list the other
  // languages: declared ones first in declared order, then undeclared ones.
  EXPECT_EQ(read("de/blog/index.html"), "blog|/de/blog/|C,||en=/blog/;fr=/fr/blog/;||de");
}

TEST_F(SectionPages, OnlyNonDefaultLanguageContent) {
  add(make_page("notes/_index.fr.md", "/fr/notes/", R"({"title": "Notes"})", "fr"));
  add(make_page("posts/x.fr.md", "/fr/posts/x/", R"({"title": "X"})", "fr"));
  auto notes = render("notes");
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->pages, 1u);
  EXPECT_EQ(read("fr/notes/index.html"), "Notes|/fr/notes/|||||fr");
  ASSERT_TRUE(render("posts").ok());
  // posts has only a fr page, so nothing is written at the default-language url.
  EXPECT_FALSE(written("posts/index.html"));
  EXPECT_EQ(read("fr/posts/index.html"), "posts|/fr/posts/|X,||||fr");
}

TEST_F(SectionPages, SortSettingsOfTheIndex) {
  add(make_page("s/_index.md", "/s/", R"({"title": "S", "sort_by": "title", "sort_reverse": true})"));
  add(make_page("s/a.md", "/s/a/", R"({"title": "Alpha", "date": "2024-01-01"})"));
  add(make_page("s/b.md", "/s/b/", R"({"title": "Beta", "date": "2023-01-01"})"));
  add(make_page("s/c.md", "/s/c/", R"({"date": "2025-01-01"})"));
  ASSERT_TRUE(render("s").ok());
  // Sorting by title in reverse puts Beta before Alpha, and the untitled page comes last.
  EXPECT_EQ(read("s/index.html"), "S|/s/|Beta,Alpha,Untitled,||||en");
}

TEST_F(SectionPages, TemplateErrorsStopTheSection) {
  add(make_page("t/_index.md", "/t/", R"({"template": "missing.html"})"));
  auto result = render("t");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SiteErrorKind::Template);
  // The error text starts with the load failure of the named template, and no file is written for
  // the section.
  EXPECT_EQ(result.error().to_string().rfind("template error: load missing.html: ", 0), 0u) << result.error().to_string();
  EXPECT_FALSE(written("t/index.html"));
}

TEST(SectionUrls, PerLanguage) {
  // The default language gets no prefix; other languages get /lang/ before the section path. Every
  // url ends with a slash.
  EXPECT_EQ(section_url_for_lang("", "en", "en"), "/");
  EXPECT_EQ(section_url_for_lang("", "fr", "en"), "/fr/");
  EXPECT_EQ(section_url_for_lang("blog", "fr", "en"), "/fr/blog/");
  EXPECT_EQ(section_url_for_lang("a/b", "en", "en"), "/a/b/");
  std::vector<std::string> langs = {"en", "fr"};
  // Listed languages rank in list order and before unlisted ones. Unlisted languages compare
  // alphabetically, so de precedes it.
  EXPECT_TRUE(language_order_less(langs, "en", "fr"));
  EXPECT_TRUE(language_order_less(langs, "fr", "de"));
  EXPECT_TRUE(language_order_less(langs, "de", "it"));
  EXPECT_FALSE(language_order_less(langs, "it", "de"));
}

}  // namespace
}  // namespace pelmor
