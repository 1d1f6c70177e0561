/*
 * Tests sort_pages_by, which reorders page pointers by a front-matter key, and read_sort_settings,
 * which reads a section index's sort key and direction. sorted_urls sorts pointers into a fixed
 * vector and returns their URLs, so each row states the expected order as a URL list. Rows cover
 * the default newest-first date order, weight, title byte order, extra keys and mixed value types.
 * They also check that missing values stay last even when the order is reversed.
 */
#include "render/page_sort.h"

#include <gtest/gtest.h>

#include "page_fixture.h"

namespace pelmor {
namespace {

using testing::make_page;

// The pointers stay valid because pages is only read. sort_pages_by reorders the pointers, not the
// pages.
std::vector<std::string> sorted_urls(const std::vector<Page>& pages, std::optional<std::string> by, bool reverse) {
  std::vector<const Page*> refs;
  for (const Page& p : pages) refs.push_back(&p);
  sort_pages_by(refs, by, reverse);
  std::vector<std::string> out;
  for (const Page* p : refs) out.push_back(p->url);
  return out;
}

using Urls = std::vector<std::string>;

TEST(PageSort, OrdersByKey) {
  // c ties b on date but has no weight. u has no date, and its weight of 0 puts it first when
  // sorting by weight.
  const std::vector<Page> dated = {
      make_page("a.md", "a", R"({"date": "2024-01-01", "weight": 1})"),
      make_page("u.md", "u", R"({"weight": 0})"),
      make_page("b.md", "b", R"({"date": "2024-03-01", "weight": 3})"),
      make_page("c.md", "c", R"({"date": "2024-03-01"})"),
  };
  // "Alpha" precedes "beta" in byte order because 'A' is 0x41 and 'b' is 0x62. A missing title and
  // an empty title both go last.
  const std::vector<Page> titled = {
      make_page("a.md", "none", R"({})"),
      make_page("b.md", "beta", R"({"title": "beta"})"),
      make_page("c.md", "empty", R"({"title": ""})"),
      make_page("d.md", "Alpha", R"({"title": "Alpha"})"),
  };
  // Sorting by "extra.rank" finds these top-level rank keys, while a bare "rank" is not a key and
  // leaves the input order. The expected rows put 1.5 before 2, then text, then the boolean.
  const std::vector<Page> ranked = {
      make_page("a.md", "none"),
      make_page("b.md", "true", R"({"rank": true})"),
      make_page("c.md", "b", R"({"rank": "b"})"),
      make_page("d.md", "2", R"({"rank": 2})"),
      make_page("e.md", "1.5", R"({"rank": 1.5})"),
  };
  const std::vector<Page> nested = {
      make_page("a.md", "x", R"({"extra": {"rank": 2}})"),
      make_page("b.md", "y", R"({"extra": {"rank": 1}})"),
  };
  struct Row {
    const char* name;
    const std::vector<Page>& pages;
    std::optional<std::string> by;
    bool reverse;
    Urls want;
  } rows[] = {
      {"default is newest first, ignoring weight", dated, std::nullopt, false, {"b", "c", "a", "u"}},
      {"date reversed puts undated first", dated, "date", true, {"u", "a", "c", "b"}},
      {"weight ascending, missing last", dated, "weight", false, {"u", "a", "b", "c"}},
      {"weight reversed, missing still last", dated, "weight", true, {"b", "a", "u", "c"}},
      {"title byte order, empty and none last", titled, "title", false, {"Alpha", "beta", "none", "empty"}},
      {"title reversed keeps missing last", titled, "title", true, {"beta", "Alpha", "empty", "none"}},
      {"numbers, then texts, then missing", ranked, "extra.rank", false, {"1.5", "2", "b", "true", "none"}},
      {"extra key only in nested table is missing", nested, "extra.rank", false, {"x", "y"}},
      {"unknown key keeps order", ranked, "rank", false, {"none", "true", "b", "2", "1.5"}},
      {"keys are case-sensitive", dated, "Date", false, {"a", "u", "b", "c"}},
  };
  for (const auto& row : rows) EXPECT_EQ(sorted_urls(row.pages, row.by, row.reverse), row.want) << row.name;
}

// A top-level sort_by of the wrong type hides the one in extra, and a non-boolean sort_reverse
// counts as false. A top-level value wins over the one in extra.
TEST(PageSort, SettingsFromIndexFrontMatter) {
  struct Row {
    const char* front_matter;
    SortSettings want;
  } rows[] = {
      {R"({"sort_by": "title", "sort_reverse": true})", {"title", true}},
      {R"({"extra": {"sort_by": "weight", "sort_reverse": true}})", {"weight", true}},
      {R"({"sort_by": 3, "extra": {"sort_by": "weight"}})", {std::nullopt, false}},
      {R"({"sort_reverse": "yes"})", {std::nullopt, false}},
      {R"({"sort_by": "title", "extra": {"sort_by": "weight"}})", {"title", false}},
  };
  for (const auto& row : rows) {
    Page index = make_page("blog/_index.md", "/blog/", row.front_matter);
    EXPECT_EQ(read_sort_settings(&index), row.want) << row.front_matter;
  }
  // With no index page, the default settings are returned.
  EXPECT_EQ(read_sort_settings(nullptr), SortSettings{});
}

}  // namespace
}  // namespace pelmor
