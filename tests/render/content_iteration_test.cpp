/*
 * Tests the helpers that walk content: finding a theme layout with no template, taking the first
 * real component of a path, listing URLs that disappeared between builds, listing pages and
 * sections from a path-ordered map, dropping drafts, and keeping only the string items of a
 * template value.
 */
#include "render/content_iteration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <unordered_set>

#include "page_fixture.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using testing::make_page;

// A layout is missing when templates/<name>.html does not exist, and the first missing name in
// list order is returned. The rows show a directory named dir.html is not reported.
TEST(ContentIteration, MissingThemeLayout) {
  fs::path theme = fs::temp_directory_path() / ("pelmor-layouts-" + std::to_string(::getpid()));
  fs::remove_all(theme);
  fs::create_directories(theme / "templates" / "dir.html");
  std::ofstream(theme / "templates" / "post.html") << "x";
  struct Row {
    std::vector<std::string> layouts;
    std::optional<std::string> want;
  } rows[] = {
      {{}, std::nullopt},
      {{"base", "post"}, "base"},
      {{"post", "base", "other"}, "base"},
      {{"post", "dir"}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(find_missing_theme_layout(theme, row.layouts), row.want);
  fs::remove_all(theme);
}

// Root, "." and ".." components are skipped, so "./../a/b" gives "a"; an empty path or the root
// alone gives none.
TEST(ContentIteration, FirstNormalComponent) {
  struct Row {
    const char* path;
    std::optional<std::string> want;
  } rows[] = {
      {"blog/2024/post.md", "blog"}, {"/abs/x", "abs"}, {"", std::nullopt},
      {"./../a/b", "a"},             {"/", std::nullopt}, {"post.md", "post.md"},
  };
  for (const auto& row : rows) EXPECT_EQ(first_normal_component(row.path), row.want) << row.path;
}

// Returns URLs present before and absent now, in the order of the first set; unordered sets are
// accepted as well.
TEST(ContentIteration, StaleUrls) {
  std::set<std::string> before{"/a/", "/b/", "/c/"};
  EXPECT_EQ(stale_urls(before, before), std::vector<std::string>{});
  EXPECT_EQ(stale_urls(before, std::set<std::string>{"/b/"}), (std::vector<std::string>{"/a/", "/c/"}));
  std::unordered_set<std::string> now{"/x/"};
  EXPECT_EQ(stale_urls(std::unordered_set<std::string>{"/x/"}, now), std::vector<std::string>{});
}

// The map orders pages by path. Entries mark _index files, including ones with a language suffix,
// and replace invalid UTF-8 bytes with U+FFFD. The walk leaves out the two _index pages and pairs
// each other page with its first directory, or "" at the top level.
TEST(ContentIteration, PageWalks) {
  std::map<fs::path, Page> pages;
  for (Page p : {make_page("_index.md", "/"), make_page("blog/_index.fr.md", "/fr/blog/"),
                 make_page("blog/a.md", "/blog/a/"), make_page("top.md", "/top/"),
                 make_page(std::string("bad\xff.md"), "/bad/")}) {
    pages.emplace(p.path, p);
  }
  std::vector<ContentEntryPath> entries = content_entries(pages);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (ContentEntryPath{"_index.md", true}));
  EXPECT_EQ(entries[1], (ContentEntryPath{"bad\xEF\xBF\xBD.md", false}));
  EXPECT_EQ(entries[2], (ContentEntryPath{"blog/_index.fr.md", true}));

  auto walked = page_paths_and_sections(pages);
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[1], (PagePathAndSection{"blog", "blog/a.md"}));
  EXPECT_EQ(walked[2], (PagePathAndSection{"", "top.md"}));

  std::vector<Page> list = {make_page("a.md", "a"), make_page("b.md", "b", R"({"draft": true})"),
                            make_page("c.md", "c")};
  // Pages whose front matter sets draft to true are dropped, and pointers to the rest keep their
  // input order.
  auto kept = non_draft_pages(list);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1]->url, "c");
}

// Only string items of a list are kept, and a plain string is not split into characters.
TEST(ContentIteration, StringItemsSkipOtherTypes) {
  jinja::Value seq(jinja::List{jinja::Value("a"), jinja::Value(1), jinja::Value("b"), jinja::Value::none()});
  EXPECT_EQ(string_items(seq), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(string_items(jinja::Value("ab")), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelmor
