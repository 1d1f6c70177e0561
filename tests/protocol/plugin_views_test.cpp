/*
 * Tests the conversion of a content Page into the PageView given to plugins, and of a PluginError
 * into a SiteError. make_page builds a page with no title, a section, dated front matter and a
 * mixed-type extra, so the view's defaults, taxonomy filtering and extra key order can all be
 * checked.
 */
#include <gtest/gtest.h>

#include "content/library.h"
#include "content/site_error.h"
#include "protocol/plugin_error.h"
#include "protocol/plugin_views.h"
#include "protocol/record_json.h"

namespace pelmor::protocol {
namespace {

Page make_page() {
  Page page;
  page.url = "/blog/a/";
  page.path = "blog/a.md";
  page.section = std::filesystem::path("blog");
  page.content = "raw body";
  page.front_matter.date = "2024-05-01";
  page.front_matter.author = "Ann";
  page.front_matter.draft = true;
  // tags mixes strings and a number, series is an empty list, and b and a test key ordering.
  page.front_matter.extra = JsonMap(nlohmann::json{{"tags", {"x", 1, "y"}}, {"series", nlohmann::json::array()},
                                                   {"b", 1}, {"a", 2}});
  return page;
}

TEST(PluginViews, PageViewFromPage) {
  Page page = make_page();
  // Taxonomy names to look up in extra, plus a summary passed through as given.
  PageView view = build_page_view(page, {"tags", "categories", "series"}, "desc");
  // A missing front-matter title becomes an empty string.
  EXPECT_EQ(view.title, "");
  EXPECT_EQ(view.url, "/blog/a/");
  EXPECT_EQ(view.date, "2024-05-01");
  EXPECT_EQ(view.author, "Ann");
  EXPECT_FALSE(view.cover);
  EXPECT_TRUE(view.draft);
  EXPECT_EQ(view.section, "blog");
  EXPECT_EQ(view.summary, "desc");
  EXPECT_EQ(view.content, "raw body");
  // Only taxonomies with at least one text term appear.
  EXPECT_EQ(view.taxonomies, (std::map<std::string, std::vector<std::string>>{{"tags", {"x", "y"}}}));
  // extra keeps every value, including the number dropped from the tags taxonomy, with keys
  // sorted.
  EXPECT_NE(write_record_json(view).find(R"("extra":{"a":2,"b":1,"series":[],"tags":["x",1,"y"]})"), std::string::npos);
}

TEST(PluginViews, SectionNullAtTopOrWhenNotUtf8) {
  Page top = make_page();
  top.section.reset();
  EXPECT_FALSE(build_page_view(top, {}, std::nullopt).section);
  Page odd = make_page();
  // Section path bytes that are not valid UTF-8 give no section.
  odd.section = std::filesystem::path("bad\xff");
  EXPECT_FALSE(build_page_view(odd, {}, std::nullopt).section);
  Page titled = make_page();
  titled.front_matter.title = "T";
  EXPECT_EQ(build_page_view(titled, {}, std::nullopt).title, "T");
}

TEST(PluginViews, PluginErrorBecomesPluginSiteError) {
  SiteError err = to_site_error(PluginError::message("call hook `on_config`: timeout"));
  EXPECT_EQ(err.kind(), SiteErrorKind::Plugin);
  // SiteError's plugin prefix is added on top of PluginError's own display text.
  EXPECT_EQ(err.to_string(), "plugin error: plugin error: call hook `on_config`: timeout");
}

}  // namespace
}  // namespace pelmor::protocol
