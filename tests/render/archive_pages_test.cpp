/*
 * Tests how listed pages are grouped into archive years and how a year key is taken from a page's
 * date string.
 */
#include "render/archive_pages.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

// Makes a page whose title repeats its url, with language "en".
ListedPage dated(std::string url, std::string date) {
  ListedPage page;
  page.title = url;
  page.url = std::move(url);
  page.date = std::move(date);
  page.lang = "en";
  return page;
}

// Groups come in the order their years first appear, pages keep their input order inside a group,
// and a page without a date falls into "(undated)". An empty list gives no groups.
TEST(ArchivePages, GroupsByYearInFirstSeenOrder) {
  std::vector<ListedPage> pages = {dated("/a/", "2024-05-01"), dated("/b/", "2024-01-10"),
                                   dated("/c/", "2023-12-31"), dated("/d/", "")};
  auto groups = group_pages_by_year(pages);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].year, "2024");
  EXPECT_EQ(groups[0].pages.size(), 2u);
  EXPECT_EQ(groups[0].pages[1].url, "/b/");
  EXPECT_EQ(groups[1].year, "2023");
  EXPECT_EQ(groups[2].year, "(undated)");
  EXPECT_TRUE(group_pages_by_year({}).empty());
}

// The rows show the key is the first four characters of the date, digits or not ("24-1-1" gives
// "24-1", "soon-ish" gives "soon"). Dates shorter than four characters, and the shown date with
// non-ASCII bytes, give "(undated)".
TEST(ArchivePages, YearKeys) {
  struct Row {
    const char* date;
    const char* key;
  } rows[] = {
      {"2024-05-01", "2024"}, {"24-1-1", "24-1"},          {"soon-ish", "soon"},
      {"202", "(undated)"},   {"2024-05-\xC3\xA9", "(undated)"}, {"", "(undated)"},
      {"2024", "2024"},
  };
  for (const auto& row : rows) EXPECT_EQ(year_key(row.date), row.key) << row.date;
}

}  // namespace
}  // namespace pelmor
