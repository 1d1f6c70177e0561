/*
 * Tests the URL builders. expand_permalink substitutes :year, :month, :day, :section and :slug
 * into a pattern and normalises slashes, returning nullopt when a date token has no date. page_url
 * and index_page_url build on it and fall back to the default section/slug rule when expansion
 * fails. section_url, with_language_prefix, page_slug_source and pager_url cover the remaining URL
 * forms.
 */
#include "content/permalink.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

// An expected value of nullopt means the pattern cannot be expanded with the given inputs.
struct PatternCase {
  const char* name;
  const char* pattern;
  const char* section;
  const char* slug_source;
  std::optional<CalendarDate> date;
  std::optional<std::string> expected;
};

TEST(Permalink, ExpandsTokensAndNormalisesSlashes) {
  const CalendarDate d{2024, 3, 5};
  // Date parts are zero-padded; the year has four digits. Token names run over letters, digits and
  // underscores, and are case-sensitive. Unknown tokens and lone colons are copied unchanged. Runs
  // of slashes collapse, a leading and trailing slash are added, and an empty section or slug
  // leaves no segment.
  const PatternCase cases[] = {
      {"date tokens", "/:year/:month/:day/:slug", "", "hello", d, "/2024/03/05/hello/"},
      {"date token without date", "/:year/:slug", "", "hello", std::nullopt, std::nullopt},
      {"section at the root", ":section/:slug", "", "hello", std::nullopt, "/hello/"},
      {"section in blog", ":section/:slug", "blog", "hello", std::nullopt, "/blog/hello/"},
      {"section is not slugified", ":section/:slug", "My Blog/2024", "Hi There", std::nullopt,
       "/My Blog/2024/hi-there/"},
      {"unknown token kept", "/posts/:title/", "", "x", std::nullopt, "/posts/:title/"},
      {"lang token kept", "/:lang/:slug", "", "x", std::nullopt, "/:lang/x/"},
      {":days needs a date", "/:days/:slug", "", "x", std::nullopt, std::nullopt},
      {":days with a date is unknown", "/:days/:slug", "", "x", d, "/:days/x/"},
      {"lone colon kept", "/a:/:-b/", "", "x", std::nullopt, "/a:/:-b/"},
      {"tokens are case-sensitive", "/:Slug/", "", "x", std::nullopt, "/:Slug/"},
      {"token ends at a non-name char", "/:slug.html", "", "x", std::nullopt, "/x.html/"},
      {"token name takes digits and underscores", "/:slug_2/", "", "x", std::nullopt, "/:slug_2/"},
      {"fixed pattern", "blog", "", "x", std::nullopt, "/blog/"},
      {"empty pattern", "", "", "x", std::nullopt, "/"},
      {"slashes collapse", "//:section//:slug//", "", "x", std::nullopt, "/x/"},
      {"year padded to four digits", "/:year/", "", "x", CalendarDate{987, 1, 2}, "/0987/"},
      {"empty slug in a section pattern", "/:section/:slug/", "docs", "", std::nullopt, "/docs/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_permalink(c.pattern, c.section, c.slug_source, c.date), c.expected) << c.name;
  }
}

TEST(Permalink, PageAndSectionRules) {
  const std::optional<std::string> none;
  // Without a pattern, the section is kept as written and only the slug source is slugified.
  EXPECT_EQ(page_url(none, "blog", "My Post", std::nullopt), "/blog/my-post/");
  EXPECT_EQ(page_url(none, "", "about", std::nullopt), "/about/");
  EXPECT_EQ(page_url(none, "Blog Posts", "x", std::nullopt), "/Blog Posts/x/");
  // A date pattern without a date falls back to the default rule.
  EXPECT_EQ(page_url(std::string("/:year/:slug"), "blog", "x", std::nullopt), "/blog/x/");
  EXPECT_EQ(index_page_url(none, ""), "/");
  EXPECT_EQ(index_page_url(none, "blog"), "/blog/");
  // Index pages have no slug, so :slug expands to nothing.
  EXPECT_EQ(index_page_url(std::string("/s/:section/:slug"), "blog"), "/s/blog/");
  // Without a date the index falls back to its section URL.
  EXPECT_EQ(index_page_url(std::string("/:year/:section"), "blog"), "/blog/");
  EXPECT_EQ(section_url(""), "/");
  EXPECT_EQ(section_url("blog/2024"), "/blog/2024/");
  EXPECT_EQ(with_language_prefix("/blog/post/", "fr", "en"), "/fr/blog/post/");
  // The prefix is added only for a language other than the default.
  EXPECT_EQ(with_language_prefix("/blog/post/", "en", "en"), "/blog/post/");
}

// page_slug_source prefers the given slug text, then the file stem, then "page", moving on
// whenever slugifying the current choice gives nothing.
TEST(Permalink, EmptySlugFallsBackToStemThenPage) {
  EXPECT_EQ(page_slug_source("Hello", "x"), "Hello");
  EXPECT_EQ(page_slug_source("???", "my-file"), "my-file");
  EXPECT_EQ(page_slug_source("", "???"), "page");
  EXPECT_EQ(page_url(std::nullopt, "blog", page_slug_source("!!!", "!!!"), std::nullopt), "/blog/page/");
}

TEST(Permalink, PagerUrls) {
  struct Case {
    const char* base;
    uint64_t n;
    const char* expected;
  } cases[] = {
      {"/", 1, "/"}, {"/", 2, "/page/2/"}, {"/tags/news/", 0, "/tags/news/"}, {"/blog/", 3, "/blog/page/3/"},
  };
  // Pages 0 and 1 both map to the base URL; from page 2 on, page/N/ is appended.
  for (const auto& c : cases) EXPECT_EQ(pager_url(c.base, c.n), c.expected) << c.base << " " << c.n;
}

}  // namespace
}  // namespace pelmor
