/*
 * Tests default_seo_meta, which builds a SeoMeta from a page's title, description and url plus the
 * site's base_url. Also tests seo_head_html, which turns a SeoMeta into head markup. seo_head_html
 * writes fields in a fixed order and skips text fields that are absent or empty. It escapes each
 * value for where it lands: element text, an attribute value, or a JSON script body.
 */
#include "render/seo_head.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/site_settings.h"
#include "content/library.h"

namespace pelmor {
namespace {

using protocol::SeoMeta;

// Builds a page with only the fields default_seo_meta reads in these tests.
Page page_at(std::string url, std::optional<std::string> title, std::optional<std::string> description) {
  Page page;
  page.url = std::move(url);
  page.front_matter.title = std::move(title);
  page.front_matter.description = std::move(description);
  return page;
}

TEST(SeoHead, DefaultsOfAPageWithoutBaseUrl) {
  SiteSettings settings;
  auto meta = default_seo_meta(page_at("/blog/a/", "Hello", "About it"), settings);
  // Without a base url no canonical link is written, and the title and description are reused for
  // the og tags.
  EXPECT_EQ(seo_head_html(meta),
            "<title>Hello</title>"
            "<meta name=\"description\" content=\"About it\">"
            "<meta property=\"og:title\" content=\"Hello\">"
            "<meta property=\"og:description\" content=\"About it\">");
  // A page with neither title nor description produces no markup at all.
  EXPECT_EQ(seo_head_html(default_seo_meta(page_at("/x/", std::nullopt, std::nullopt), settings)), "");
  // No "Untitled" stand-in here: an untitled page has no title element.
  EXPECT_FALSE(default_seo_meta(page_at("/x/", std::nullopt, "d"), settings).title.has_value());
}

TEST(SeoHead, CanonicalUrlJoinsBaseAndPageUrl) {
  struct Row {
    const char* base;
    const char* url;
    const char* canonical;
  } rows[] = {
      {"https://example.org/", "/blog/a/", "https://example.org/blog/a/"},
      {"https://example.org/", "/", "https://example.org"},
      {"https://example.org/", "", "https://example.org"},
      {"https://example.org//", "/blog/a/", "https://example.org/blog/a/"},
      {"https://example.org//", "/", "https://example.org"},
      {"https://example.org", "//twice/", "https://example.org/twice/"},
      {"https://example.org/sub/", "/fr/", "https://example.org/sub/fr/"},
  };
  // Slashes where base and page url meet collapse to one. A root or empty page url gives the base
  // with no trailing slash, and a path inside the base is kept.
  for (const auto& row : rows) {
    // Fresh settings for each row, so each base url is tested alone.
    SiteSettings settings;
    settings.base_url = row.base;
    auto meta = default_seo_meta(page_at(row.url, std::nullopt, std::nullopt), settings);
    EXPECT_EQ(meta.canonical, row.canonical) << row.base << " " << row.url;
    EXPECT_EQ(seo_head_html(meta), std::string("<link rel=\"canonical\" href=\"") + row.canonical + "\">");
  }
}

TEST(SeoHead, EveryFieldInOrder) {
  SeoMeta meta;
  meta.title = "T";
  meta.description = "D";
  meta.canonical = "https://e.org/a/";
  meta.robots = "noindex";
  meta.open_graph.title = "OT";
  meta.open_graph.description = "OD";
  meta.open_graph.image = "https://e.org/i.png";
  meta.open_graph.site_name = "Site";
  meta.open_graph.extra = {{"locale", "en"}};
  meta.twitter.card = "summary";
  meta.twitter.image = "https://e.org/t.png";
  meta.twitter.site = "@e";
  meta.twitter.extra = {{"creator", "@c"}};
  // The expected output shows object keys sorted and written without spaces. A bare number is also
  // written as its own script.
  meta.json_ld = {nlohmann::json{{"b", 1}, {"@type", "Article"}}, nlohmann::json(5)};
  meta.extra = {{"keywords", "k"}};
  // The order is title, description, canonical, robots, og fields, then the twitter fields, then
  // the JSON-LD scripts. None of the extra maps adds anything to the output here.
  EXPECT_EQ(seo_head_html(meta),
            "<title>T</title>"
            "<meta name=\"description\" content=\"D\">"
            "<link rel=\"canonical\" href=\"https://e.org/a/\">"
            "<meta name=\"robots\" content=\"noindex\">"
            "<meta property=\"og:title\" content=\"OT\">"
            "<meta property=\"og:description\" content=\"OD\">"
            "<meta property=\"og:image\" content=\"https://e.org/i.png\">"
            "<meta property=\"og:site_name\" content=\"Site\">"
            "<meta name=\"twitter:card\" content=\"summary\">"
            "<meta name=\"twitter:image\" content=\"https://e.org/t.png\">"
            "<meta name=\"twitter:site\" content=\"@e\">"
            "<script type=\"application/ld+json\">{\"@type\":\"Article\",\"b\":1}</script>"
            "<script type=\"application/ld+json\">5</script>");
}

TEST(SeoHead, EmptyTextsWriteNothing) {
  SeoMeta meta;
  meta.title = "";
  meta.description = "";
  meta.canonical = "";
  meta.robots = "";
  meta.open_graph.title = "";
  meta.twitter.card = "";
  // Empty strings are skipped like absent values.
  EXPECT_EQ(seo_head_html(meta), "");
  // JSON-LD entries are written even when null or an empty object; the skipping applies only to
  // text fields.
  meta.json_ld = {nlohmann::json(nullptr), nlohmann::json::object()};
  EXPECT_EQ(seo_head_html(meta),
            "<script type=\"application/ld+json\">null</script><script type=\"application/ld+json\">{}</script>");
}

// Values from front matter and plugins cannot break out of the markup they are written into.
TEST(SeoHead, ValuesAreEscapedForWhereTheyGo) {
  struct Row {
    const char* name;
    SeoMeta meta;
    const char* html;
  };
  // In element text only & and < are escaped; quotes and > stay as they are.
  SeoMeta title;
  title.title = "Tom & \"Jerry\" <b>'s</b>";
  SeoMeta og;
  og.open_graph.title = "\"><script>alert(1)</script>";
  // In attribute values quotes are escaped as well: double quotes as &quot;, single quotes as
  // &#39;.
  SeoMeta canonical;
  canonical.canonical = "https://e.org/?a=1&b='2'";
  SeoMeta ld;
  ld.json_ld = {nlohmann::json{{"name", "</script><script>x()</script>"}, {"url", "a/b"}}};
  SeoMeta comment;
  comment.json_ld = {nlohmann::json("<!-- x")};
  const Row rows[] = {
      {"title text", title, "<title>Tom &amp; \"Jerry\" &lt;b>'s&lt;/b></title>"},
      {"meta content", og, "<meta property=\"og:title\" content=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"canonical", canonical, "<link rel=\"canonical\" href=\"https://e.org/?a=1&amp;b=&#39;2&#39;\">"},
      {"json-ld", ld,
       "<script type=\"application/ld+json\">{\"name\":\"\\u003c/script>\\u003cscript>x()\\u003c/script>\",\"url\":\"a/b\"}"
       "</script>"},
      {"json-ld comment", comment, "<script type=\"application/ld+json\">\"\\u003c!-- x\"</script>"},
  };
  for (const auto& row : rows) EXPECT_EQ(seo_head_html(row.meta), row.html) << row.name;
  // The escaped JSON-LD still reads back to the plugin's value.
  std::string html = seo_head_html(ld);
  const std::string open = "<script type=\"application/ld+json\">";
  // Cuts off the opening and closing script tags, leaving only the JSON text.
  std::string body = html.substr(open.size(), html.size() - open.size() - std::string("</script>").size());
  EXPECT_EQ(nlohmann::json::parse(body), ld.json_ld[0]);
}

}  // namespace
}  // namespace pelmor
