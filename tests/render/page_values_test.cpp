/*
 * Tests the functions that turn pages and settings into template and JSON values: page summaries,
 * listed-page records, merged extra maps, cover lookup, sibling lists, the site config object and
 * the page view handed to plugins. Each test builds pages with make_page and compares fields or
 * key order against literal JSON. Fallbacks get close attention. A missing title becomes
 * "Untitled" but an empty one is kept, a missing date becomes an empty string, and optional record
 * fields are left out rather than written as null.
 */
#include "render/page_values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/site_settings.h"
#include "jinja/json.h"
#include "page_fixture.h"

namespace pelmor {
namespace {

using nlohmann::json;
using testing::make_page;

TEST(PageValues, SummaryAndListedPageFallbacks) {
  struct Row {
    const char* name;
    const char* front_matter;
    // A nullptr weight expects JSON null in the summary.
    json title, date, weight;
  } rows[] = {
      {"no fields", R"({})", "Untitled", "", nullptr},
      {"empty title kept", R"({"title": ""})", "", "", nullptr},
      {"all fields", R"({"title": "T", "date": "2024-01-02", "weight": -3})", "T", "2024-01-02", -3},
  };
  for (const auto& row : rows) {
    Page page = make_page("blog/a.md", "/blog/a/", row.front_matter);
    // With no cover, the summary still has a null cover key and an empty description.
    json summary = page_summary_value(page, nullptr);
    EXPECT_EQ(summary["title"], row.title) << row.name;
    EXPECT_EQ(summary["date"], row.date) << row.name;
    EXPECT_EQ(summary["weight"], row.weight) << row.name;
    EXPECT_EQ(summary["description"], "") << row.name;
    EXPECT_TRUE(summary["cover"].is_null()) << row.name;
    ListedPage listed = build_page_summary(page, {});
    EXPECT_EQ(json(listed.title), row.title) << row.name;
    EXPECT_EQ(json(listed.date), row.date) << row.name;
    json written = listed_page_json(listed);
    // The written record leaves out cover and extra when there is none, rather than writing null.
    EXPECT_FALSE(written.contains("cover")) << row.name;
    EXPECT_FALSE(written.contains("extra")) << row.name;
  }
}

TEST(PageValues, MergedExtraLiftsNestedTable) {
  struct Row {
    const char* front_matter;
    const char* merged;
  } rows[] = {
      {R"({"rank": 1, "extra": {"rank": 2, "color": "red"}})", R"({"color": "red", "rank": 2})"},
      {R"({"rank": 1, "extra": "text"})", R"({"rank": 1})"},
      {R"({"rank": 1})", R"({"rank": 1})"},
      {R"({})", R"({})"},
  };
  for (const auto& row : rows) {
    Page page = make_page("a.md", "/a/", row.front_matter);
    // Keys under a nested extra table override top-level ones, so rank 2 beats 1. An extra that is
    // not a table is dropped and the top-level keys stay.
    EXPECT_EQ(merge_extra_map(page.front_matter.extra), json::parse(row.merged)) << row.front_matter;
    EXPECT_EQ(build_page_summary(page, {}).extra.json(), json::parse(row.merged)) << row.front_matter;
  }
}

TEST(PageValues, CoversFoundBySourcePath) {
  Page page = make_page("blog/a.md", "/blog/a/", R"({"cover": "a.png"})");
  CoverMap covers{{"blog/a.md", CoverImage{"/img/a.png", std::nullopt}},
                  {"blog/b.md", CoverImage{"/img/b.png", "/img/b-640.png 640w"}}};
  const CoverImage* cover = cover_for_page(covers, page);
  ASSERT_NE(cover, nullptr);
  // A cover without srcset gives only the url key.
  EXPECT_EQ(cover_value(*cover), json::parse(R"({"url": "/img/a.png"})"));
  EXPECT_EQ(page_summary_value(page, cover)["cover"], json::parse(R"({"url": "/img/a.png"})"));
  // A doubled separator in the source path still matches the map entry for blog/b.md.
  Page dotted = make_page("blog//b.md", "/blog/b/");
  ASSERT_NE(cover_for_page(covers, dotted), nullptr);
  EXPECT_EQ(cover_value(*cover_for_page(covers, dotted))["srcset"], "/img/b-640.png 640w");
  EXPECT_EQ(cover_for_page(covers, make_page("c.md", "/c/")), nullptr);
  // The listed record carries the cover found for its source path.
  EXPECT_EQ(listed_page_json(build_page_summary(page, covers))["cover"]["url"], "/img/a.png");
}

TEST(PageValues, ListedPagesSkipDraftsIndexesAndAuthorProfiles) {
  std::map<std::filesystem::path, Page> pages;
  for (Page p : {make_page("a.md", "/a/"), make_page("draft.md", "/draft/", R"({"draft": true})"),
                 make_page("_index.md", "/"), make_page("blog/_index.fr.md", "/fr/blog/", "{}", "fr"),
                 make_page("authors/jo.md", "/authors/jo/"), make_page("authors/team/x.md", "/authors/team/x/"),
                 make_page("future.md", "/future/", R"({"date": "2999-01-01"})")}) {
    pages.emplace(p.path, p);
  }
  std::vector<std::string> urls;
  for (const auto& listed : listed_page_summaries(pages, {})) urls.push_back(listed.url);
  // Drafts, every _index page and direct children of authors/ are left out. A nested authors/team
  // page and a future-dated page are kept.
  EXPECT_EQ(urls, (std::vector<std::string>{"/a/", "/authors/team/x/", "/future/"}));
}

TEST(PageValues, ListedPageTemplateValueKeepsRecordOrder) {
  // Fields are given in declaration order: title, url, date, description, lang, cover, extra.
  ListedPage page{"T", "/t/", "2024-01-01", "d", "en", CoverImage{"/c.png", std::nullopt},
                  JsonMap(json::parse(R"({"b": 1, "a": 2})"))};
  jinja::Value value = listed_page_value({page, ListedPage{"U", "/u/", "", "", "fr", {}, {}}});
  ASSERT_TRUE(value.is_list());
  ASSERT_EQ(value.as_list().size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.as_list()[0].as_map()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "url", "date", "description", "lang", "cover", "extra"}));
  keys.clear();
  for (const auto& [key, v] : value.as_list()[1].as_map()) keys.push_back(key);
  // The second record has no cover and an empty extra, so both keys are left out of its map.
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "url", "date", "description", "lang"}));
}

TEST(PageValues, SiblingsShareSectionAndLanguage) {
  std::map<std::filesystem::path, Page> pages;
  for (Page p : {make_page("blog/a.md", "/blog/a/"), make_page("blog/b.md", "/blog/b/"),
                 make_page("blog/c.fr.md", "/fr/blog/c/", "{}", "fr"), make_page("blog/_index.md", "/blog/"),
                 make_page("blog/d.md", "/blog/d/", R"({"draft": true})"), make_page("news/e.md", "/news/e/"),
                 make_page("top.md", "/top/"), make_page("top2.md", "/top2/")}) {
    pages.emplace(p.path, p);
  }
  auto urls = [&](const Page& page) {
    std::vector<std::string> out;
    for (const Page* p : sibling_pages(pages, page)) out.push_back(p->url);
    return out;
  };
  // Siblings share section and language, include the page itself, and exclude the index and
  // drafts. Top-level pages form one group.
  EXPECT_EQ(urls(pages.at("blog/a.md")), (std::vector<std::string>{"/blog/a/", "/blog/b/"}));
  EXPECT_EQ(urls(pages.at("top.md")), (std::vector<std::string>{"/top/", "/top2/"}));
  EXPECT_EQ(urls(pages.at("blog/c.fr.md")), (std::vector<std::string>{"/fr/blog/c/"}));
  // A draft still gets its section's non-draft siblings, without itself.
  EXPECT_EQ(urls(pages.at("blog/d.md")), (std::vector<std::string>{"/blog/a/", "/blog/b/"}));
}

TEST(PageValues, SiteConfigValue) {
  SiteSettings settings;
  settings.title = "Site";
  settings.base_path = "/srv/site";
  settings.mcp.token = "secret-token";
  settings.taxonomies = {{"tags"}};
  settings.languages = {{"fr"}};
  settings.menu["en"] = {MenuItem{"Home", "/", 1}};
  auto config = site_config_value(settings);
  ASSERT_TRUE(config.ok());
  // The MCP settings become an empty object, so the token never reaches templates.
  EXPECT_EQ((*config)["mcp"], json::object());
  EXPECT_EQ(config->dump().find("secret-token"), std::string::npos);
  EXPECT_TRUE((*config)["theme"].is_null());
  EXPECT_TRUE((*config)["base_url"].is_null());
  EXPECT_EQ((*config)["base_path"], "/srv/site");
  EXPECT_EQ((*config)["taxonomies"], json::parse(R"([{"name": "tags"}])"));
  EXPECT_EQ((*config)["languages"], json::parse(R"([{"code": "fr"}])"));
  EXPECT_EQ((*config)["image"], json::parse(R"({"enabled": false, "widths": [640, 1024, 1920], "quality": 80,
                                               "auto_orient": true, "format": "auto"})"));
  EXPECT_EQ((*config)["search"]["format"], "json");
  EXPECT_TRUE((*config)["search"]["truncate_content_length"].is_null());
  EXPECT_EQ((*config)["menu"], json::parse(R"({"en": [{"label": "Home", "url": "/", "weight": 1}]})"));
  EXPECT_EQ((*config)["ts"], json::parse(R"({"jsx": "automatic", "minify": true, "target": "esnext"})"));
  EXPECT_EQ((*config)["sandbox"], json::parse(R"({"fuel": 10000000, "memory_pages": 512, "timeout_secs": 30})"));
  // There are twenty keys in all, with unset ones such as theme and base_url included as null.
  EXPECT_EQ(config->size(), 20u);

  // The byte 0xFF never occurs in UTF-8, so converting the path fails and the whole config value
  // is an error.
  settings.base_path = std::string("/srv/\xff");
  auto bad = site_config_value(settings);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
}

TEST(PageValues, PageViewValueShape) {
  protocol::PageView view;
  view.title = "T";
  view.url = "/t/";
  view.date = "2024-01-01";
  view.taxonomies = {{"tags", {"b", "a"}}, {"cats", {"x"}}};
  view.extra = json::parse(R"({"k": 1})");
  jinja::Value value = page_view_value(view);
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.as_map()) keys.push_back(key);
  // Keys come in this fixed order whatever fields were set.
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "url", "date", "author", "cover", "updated", "draft", "section",
                                            "summary", "content", "taxonomies", "extra"}));
  EXPECT_TRUE(value.as_map().find("author")->is_none());
  EXPECT_EQ(value.as_map().find("date")->as_string(), "2024-01-01");
  EXPECT_EQ(jinja::to_json(*value.as_map().find("taxonomies")), json::parse(R"({"cats": ["x"], "tags": ["b", "a"]})"));
  // Taxonomy names are ordered, "cats" before "tags", while each term list keeps its own order.
  EXPECT_EQ(value.as_map().find("taxonomies")->as_map().entries().front().first, "cats");
}

}  // namespace
}  // namespace pelmor
