/*
 * Tests render_page and its helpers against a fixture holding site settings, a template
 * environment, a page library and a plugin host with captured warnings. Each test adds pages built
 * from front-matter JSON and may register in-process plugins made by hook_plugin. It then renders
 * one page and reads what landed in the scratch output directory. The page.html template prints
 * most page fields on one pipe-separated line, so one string comparison covers fallbacks,
 * neighbours, taxonomies and injected fragments. Other tests cover template choice, neighbour
 * ordering, error kinds and the value handed to shortcodes.
 */
#include "render/page_render.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "output_dir_fixture.h"
#include "page_fixture.h"
#include "status_capture.h"

namespace pelmor {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::make_page;
namespace proto = protocol;

using testing::CapturedStatus;

// A plugin answering one hook with `edit` applied to its JSON input, or failing with `error`.
proto::NativePlugin hook_plugin(std::string name, std::string hook, std::function<void(json&)> edit,
                                std::optional<std::string> error = std::nullopt) {
  // Every plugin made here gets priority 100. The handler rejects any other export name, reports
  // error before parsing when one is set, and otherwise replies with the edited JSON serialised
  // again.
  proto::NativePlugin plugin;
  plugin.name = std::move(name);
  plugin.hooks = {{hook, 100}};
  plugin.handler = [hook, edit, error](std::string_view export_name,
                                       std::string_view input) -> Result<std::string, std::string> {
    if (export_name != hook) return fail(std::string("unexpected export"));
    if (error) return fail(*error);
    json value = json::parse(input);
    edit(value);
    return value.dump();
  };
  return plugin;
}

class PageRender : public testing::OutputDirTest {
 protected:
  void SetUp() override {
    OutputDirTest::SetUp();
    settings_.title = "Site";
    settings_.taxonomies = {{"tags"}};
    // Fields are joined with pipes so one expected string checks fallbacks, neighbours, taxonomies
    // and the three injection points together. An absent head_inject prints "-".
    env_.add_template("page.html",
                      "{{ page.title }}|{{ page.date }}|{{ page.description }}|{{ page.author }}|{{ page.slug }}|"
                      "{{ page.content | safe }}|newer={{ page.newer.url }}|older={{ page.older.url }}|"
                      "{{ page.taxonomies | tojson }}|seo={{ seo_head is defined }}|"
                      "head={{ head_inject | default('-') | safe }}|body={{ body_inject is defined }}");
    env_.add_template("other.html", "other {{ page.title }}");
    env_.add_template("child.html", "child {{ page.title }}");
    env_.add_template("num.html", "{{ page }}");
  }

  // An index page is also stored as its section's index, under the empty key when it has no
  // section.
  void add(Page page) {
    library_.pages.emplace(page.path, page);
    if (page.is_index) library_.sections[page.section.value_or("")].index = page;
  }
  Result<std::uint32_t, SiteError> render(const std::string& path) {
    // Plugins are switched on in the context only when the host holds at least one, so adding a
    // plugin between renders changes what gets rendered.
    RenderContext context = make_render_context(settings_, env_, out(), {}, host_.plugin_count() > 0);
    return render_page(library_.pages.at(path), context, host_, library_);
  }

  SiteSettings settings_;
  jinja::Environment env_;
  ContentLibrary library_;
  proto::CapturedWarnings warnings_;
  // The host is non-strict. warnings_ is declared first so it already exists when host_ is built
  // around it.
  proto::NativePluginHost host_{false, warnings_};
};

TEST_F(PageRender, PageValueFallbacksWithoutPlugins) {
  add(make_page("blog/setup.md", "/docs/setup/", R"({"tags": ["b", "a"]})"));
  library_.pages.at("blog/setup.md").body = "Hello";
  auto written = render("blog/setup.md");
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  // The result counts pages written: 1 here, 0 for a draft.
  EXPECT_EQ(*written, 1u);
  // Expected: the "Untitled" title, empty date and description, None for author, "setup" as slug,
  // the body as a paragraph, and no neighbours. Tags keep their front-matter order, and there is
  // no SEO head or body fragment without plugins.
  EXPECT_EQ(read("docs/setup/index.html"),
            "Untitled|||None|setup|<p>Hello</p>\n|newer=|older=|{\"tags\": [\"b\", \"a\"]}|"
            "seo=False|head=-|body=False");
}

TEST_F(PageRender, MathWithoutPluginsGetsOnlyTheKatexBlock) {
  add(make_page("m.md", "/m/"));
  library_.pages.at("m.md").body = "Euler: $e^{i\\pi}+1=0$";
  ASSERT_TRUE(render("m.md").ok());
  std::string html = read("m/index.html");
  EXPECT_THAT(html, HasSubstr("class=\"math"));
  // Math alone adds a KaTeX stylesheet link through head_inject even though no plugin runs.
  EXPECT_THAT(html, HasSubstr("head=<link rel=\"stylesheet\" href=\"https://"));
  EXPECT_THAT(html, HasSubstr("katex.min.js"));
  EXPECT_THAT(html, HasSubstr("seo=False"));
}

TEST_F(PageRender, RootUrlHasEmptySlug) {
  add(make_page("home.md", "/"));
  ASSERT_TRUE(render("home.md").ok());
  // After "Untitled" come the empty date, the empty description, None for author and, for the URL
  // "/", an empty slug.
  EXPECT_THAT(read("index.html"), HasSubstr("|||None||"));
}

TEST_F(PageRender, PageParsePluginCanMakeADraftOrRewriteTheBody) {
  add(make_page("a.md", "/a/", R"({"title": "A"})"));
  library_.pages.at("a.md").body = "original";
  host_.add(hook_plugin("rewrite", "on_page_parse", [](json& v) {
    v["raw_markdown"] = "rewritten *text*";
    // Changing url in this hook does not move the output, which still lands under /a/.
    v["url"] = "/elsewhere/";
  }));
  ASSERT_EQ(*render("a.md"), 1u);
  EXPECT_THAT(read("a/index.html"), HasSubstr("<p>rewritten <em>text</em></p>"));
  EXPECT_FALSE(written("elsewhere/index.html"));

  host_.add(hook_plugin("hide", "on_page_parse", [](json& v) { v["draft"] = true; }));
  // Cleared so the file from the first render can't stand in for a second write.
  std::filesystem::remove_all(out());
  auto result = render("a.md");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 0u);
  EXPECT_FALSE(written("a/index.html"));
}

TEST_F(PageRender, DraftPagesWriteNothing) {
  add(make_page("d.md", "/d/", R"({"draft": true})"));
  EXPECT_EQ(*render("d.md"), 0u);
  EXPECT_FALSE(written("d/index.html"));
}

TEST_F(PageRender, MarkdownHooksChain) {
  add(make_page("a.md", "/a/"));
  library_.pages.at("a.md").body = "x";
  // Hooks run in registration order, each on the previous one's output: "x" becomes "x1", then
  // "x12".
  host_.add(hook_plugin("one", "on_markdown", [](json& v) { v["source"] = v["source"].get<std::string>() + "1"; }));
  host_.add(hook_plugin("two", "on_markdown", [](json& v) { v["source"] = v["source"].get<std::string>() + "2"; }));
  ASSERT_TRUE(render("a.md").ok());
  EXPECT_THAT(read("a/index.html"), HasSubstr("<p>x12</p>"));
}

TEST_F(PageRender, FailingMarkdownHtmlPlugin) {
  // Non-strict: the failing second plugin is skipped with one warning and the first plugin's
  // "FIRST" is kept. Strict: the hook's result is dropped, plain markdown HTML is used, and one
  // status line reports the failure instead of a warning.
  struct Row {
    bool strict;
    const char* body;
    std::size_t warnings;
    const char* status;
  } rows[] = {
      {false, "FIRST", 1, ""},
      {true, "<p>x</p>\n", 0, "⚠ plugin markdown-html dispatch failed for `/a/`: plugin error: call hook `on_markdown_html`: boom\n"},
  };
  for (const auto& row : rows) {
    proto::CapturedWarnings warnings;
    proto::NativePluginHost host(row.strict, warnings);
    host.add(hook_plugin("first", "on_markdown_html", [](json& v) { v["html"] = "FIRST"; }));
    host.add(hook_plugin("second", "on_markdown_html", [](json&) {}, "boom"));
    library_.pages.clear();
    add(make_page("a.md", "/a/"));
    library_.pages.at("a.md").body = "x";
    CapturedStatus status;
    RenderContext context = make_render_context(settings_, env_, out(), {}, true);
    ASSERT_TRUE(render_page(library_.pages.at("a.md"), context, host, library_).ok());
    EXPECT_THAT(read("a/index.html"), HasSubstr(std::string("|") + row.body + "|newer=")) << row.strict;
    EXPECT_EQ(warnings.lines().size(), row.warnings) << row.strict;
    if (row.warnings) {
      EXPECT_THAT(warnings.lines()[0], HasSubstr("warn: plugin `second` on_markdown_html failed, skipping: "));
    }
    EXPECT_EQ(status.text(), row.status);
  }
}

TEST_F(PageRender, PluginSiteGetsSeoHeadAndInjectedTags) {
  add(make_page("a.md", "/a/", R"({"title": "A \"quoted\"", "description": "D"})"));
  host_.add(hook_plugin("tags", "on_head_inject", [](json& v) {
    // The hook replaces its whole input with a list of tag records, which is rendered as a single
    // meta element.
    v = json::parse(R"([{"tag": "meta", "name": "x", "content": "y"}])");
  }));
  ASSERT_TRUE(render("a.md").ok());
  std::string html = read("a/index.html");
  EXPECT_THAT(html, HasSubstr("seo=True"));
  // body_inject is defined once plugins are on, even though no plugin answers on_body_inject.
  EXPECT_THAT(html, HasSubstr("body=True"));
  EXPECT_THAT(html, HasSubstr("head=<meta name=\"x\" content=\"y\">"));
}

// With a strict host, failures in the seo and body-inject hooks leave those variables defined but
// empty. Each failure is reported on the status output, not as a warning.
TEST_F(PageRender, StrictHeadHookFailuresLeaveEmptyFragments) {
  proto::CapturedWarnings warnings;
  proto::NativePluginHost host(true, warnings);
  host.add(hook_plugin("seo", "on_seo", [](json&) {}, "seo down"));
  host.add(hook_plugin("body", "on_body_inject", [](json&) {}, "body down"));
  env_.add_template("frag.html", "[{{ seo_head }}][{{ head_inject }}][{{ body_inject }}]");
  add(make_page("a.md", "/a/", R"({"title": "T", "template": "frag.html"})"));
  CapturedStatus status;
  RenderContext context = make_render_context(settings_, env_, out(), {}, true);
  ASSERT_TRUE(render_page(library_.pages.at("a.md"), context, host, library_).ok());
  // head_inject is empty as well, though no plugin is registered for it.
  EXPECT_EQ(read("a/index.html"), "[][][]");
  EXPECT_EQ(status.text(),
            "⚠ plugin seo dispatch failed for `/a/`: plugin error: call hook `on_seo`: seo down\n"
            "⚠ plugin body-inject dispatch failed for `/a/`: plugin error: call hook `on_body_inject`: body down\n");
  EXPECT_TRUE(warnings.lines().empty());
}

TEST_F(PageRender, CoverAndMinifiedOutput) {
  env_.add_template("cover.html", "<html>  <body> <!-- c --> <p>{{ page.cover.url }} {{ page.cover.srcset }}</p> </body></html>");
  add(make_page("a.md", "/a/", R"({"template": "cover.html", "cover": "a.png"})"));
  settings_.minify_html = true;
  // Covers are keyed by the page's source path and supply the URL and srcset that the template
  // prints.
  CoverMap covers{{"a.md", CoverImage{"/img/a-1024.png", "/img/a-640.png 640w"}}};
  RenderContext context = make_render_context(settings_, env_, out(), covers, false);
  ASSERT_TRUE(render_page(library_.pages.at("a.md"), context, host_, library_).ok());
  std::string html = read("a/index.html");
  EXPECT_THAT(html, HasSubstr("/img/a-1024.png /img/a-640.png 640w"));
  // minify_html in the settings strips the comment from the rendered page.
  EXPECT_THAT(html, Not(HasSubstr("<!--")));
}

TEST_F(PageRender, TemplateContextVarsReplaceKeys) {
  add(make_page("a.md", "/a/", R"({"template": "num.html"})"));
  // The returned vars replace the page key outright, so {{ page }} prints 1.
  host_.add(hook_plugin("vars", "on_template_context", [](json& v) { v["vars"] = {{"page", 1}}; }));
  ASSERT_TRUE(render("a.md").ok());
  EXPECT_EQ(read("a/index.html"), "1");
}

TEST_F(PageRender, TemplateOutputPluginRewritesHtml) {
  add(make_page("a.md", "/a/", R"({"template": "other.html", "title": "A"})"));
  host_.add(hook_plugin("out", "on_template_output", [](json& v) {
    v["html"] = v["html"].get<std::string>() + "!";
    // The url change is ignored for placement, while the html change is written.
    v["url"] = "/moved/";
  }));
  ASSERT_TRUE(render("a.md").ok());
  EXPECT_EQ(read("a/index.html"), "other A!");
}

// A page's own template wins. Otherwise the section index's child_template, read from front matter
// or from extra, is used. A non-string child_template, or no section index at all, falls back to
// page.html.
TEST_F(PageRender, TemplateChoice) {
  add(make_page("blog/_index.md", "/blog/", R"({"child_template": "child.html"})"));
  add(make_page("news/_index.md", "/news/", R"({"extra": {"child_template": "child.html"}})"));
  add(make_page("bad/_index.md", "/bad/", R"({"child_template": 3})"));
  add(make_page("blog/own.md", "/blog/own/", R"({"template": "other.html"})"));
  add(make_page("blog/kid.md", "/blog/kid/"));
  add(make_page("news/kid.md", "/news/kid/"));
  add(make_page("bad/kid.md", "/bad/kid/"));
  add(make_page("free/kid.md", "/free/kid/"));
  struct Row {
    const char* path;
    const char* want;
  } rows[] = {
      {"blog/own.md", "other.html"}, {"blog/kid.md", "child.html"}, {"news/kid.md", "child.html"},
      {"bad/kid.md", "page.html"},   {"free/kid.md", "page.html"},
  };
  for (const auto& row : rows) EXPECT_EQ(page_template_name(library_.pages.at(row.path), library_), row.want) << row.path;
}

// Neighbours share section and language and are ordered newest first. The undated page comes after
// every dated one, so it is jan's older neighbour, and the French and news pages are never picked.
TEST_F(PageRender, Neighbours) {
  add(make_page("blog/mar.md", "/blog/mar/", R"({"date": "2024-03-01"})"));
  add(make_page("blog/feb.md", "/blog/feb/", R"({"date": "2024-02-01"})"));
  add(make_page("blog/jan.md", "/blog/jan/", R"({"date": "2024-01-01"})"));
  add(make_page("blog/undated.md", "/blog/undated/"));
  add(make_page("blog/other.fr.md", "/fr/blog/other/", R"({"date": "2024-02-15"})", "fr"));
  add(make_page("news/n.md", "/news/n/", R"({"date": "2024-02-15"})"));
  auto urls = [&](const char* path) {
    Neighbours n = neighbour_pages(library_.pages.at(path), library_);
    return std::string(n.newer ? n.newer->url : "null") + " " + (n.older ? n.older->url : "null");
  };
  EXPECT_EQ(urls("blog/feb.md"), "/blog/mar/ /blog/jan/");
  EXPECT_EQ(urls("blog/mar.md"), "null /blog/feb/");
  EXPECT_EQ(urls("blog/jan.md"), "/blog/feb/ /blog/undated/");
  // The page is alone in its section, so both sides are empty.
  EXPECT_EQ(urls("news/n.md"), "null null");
  // The index gives every page what the walk gives, also with ties and a shared URL.
  add(make_page("blog/tie.md", "/blog/tie/", R"({"date": "2024-02-01"})"));
  // Shares both the date and the URL of feb, so index and walk must break ties the same way.
  add(make_page("blog/dup.md", "/blog/feb/", R"({"date": "2024-02-01"})"));
  add(make_page("blog/hidden.md", "/blog/hidden/", R"({"draft": true})"));
  // Built once from the library, then compared by pointer with the per-page walk for every page,
  // the draft included.
  NeighbourIndex index(library_);
  for (const auto& [path, page] : library_.pages) {
    Neighbours walked = neighbour_pages(page, library_);
    Neighbours indexed = index.find(page);
    EXPECT_EQ(walked.newer, indexed.newer) << path;
    EXPECT_EQ(walked.older, indexed.older) << path;
  }
  Page copy = library_.pages.at("blog/hidden.md");
  // A copy not stored in the library, with its draft flag cleared, is expected to get no newer
  // neighbour from the index.
  copy.front_matter.draft = false;
  EXPECT_EQ(index.find(copy).newer, nullptr);
  // Removed so that feb's neighbours in the rendered page are mar and jan again.
  library_.pages.erase("blog/tie.md");
  library_.pages.erase("blog/dup.md");
  ASSERT_TRUE(render("blog/feb.md").ok());
  EXPECT_THAT(read("blog/feb/index.html"), HasSubstr("newer=/blog/mar/|older=/blog/jan/"));
}

TEST_F(PageRender, TemplateErrorWritesNothing) {
  add(make_page("a.md", "/a/", R"({"template": "missing.html"})"));
  auto result = render("a.md");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SiteErrorKind::Template);
  // A missing template is a Template error whose message starts with the load failure, and no file
  // is written.
  EXPECT_THAT(result.error().to_string(), ::testing::StartsWith("template error: load missing.html: "));
  EXPECT_FALSE(written("a/index.html"));
}

TEST_F(PageRender, EscapingUrlFailsThePage) {
  // The URL climbs out through two parent steps, so the page fails and nothing appears beside the
  // output directory.
  add(make_page("a.md", "/../../outside/"));
  auto result = render("a.md");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().to_string(), HasSubstr("would leave the output directory"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "outside"));
}

// Shortcodes get null for a missing section, dates and author. A page in blog/ gets "blog" as its
// section.
TEST(ShortcodePageValue, NullDatesAndSection) {
  Page page = make_page("a.md", "/a/", R"({"extra": {"k": 1}})");
  json value = shortcode_page_value(page);
  EXPECT_EQ(value, json::parse(R"({"title": "Untitled", "url": "/a/", "lang": "en", "section": null,
                                   "extra": {"k": 1}, "date": null, "updated": null, "author": null,
                                   "draft": false})"));
  EXPECT_EQ(shortcode_page_value(make_page("blog/x.md", "/x/"))["section"], "blog");
}

}  // namespace
}  // namespace pelmor
