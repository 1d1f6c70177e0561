/*
 * Tests build_taxonomy_index, which reads the loaded library and returns one entry per requested
 * taxonomy name, in the order given. Each entry groups the pages that list a term in their front
 * matter under that exact term text, with term slugs and URLs. Only pages visible on the clock's
 * day are counted, except index pages, which are included here. Terms are sorted by name, and each
 * term's pages follow the same weight-then-date order as section listings.
 */
#include "content/taxonomy_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "temp_tree.h"

namespace pelmor {
namespace {

using testing::TempTree;

// Midnight of 2024-06-15 is the day used for visibility.
const FixedClock kClock(std::chrono::sys_days{std::chrono::year{2024} / 6 / 15});

// Loads tree/content with kClock and builds the index for names, in that order.
TaxonomyIndex index_of(const TempTree& tree, const std::vector<std::string>& names) {
  auto lib = load_library(tree.path("content"), kClock);
  EXPECT_TRUE(lib.ok());
  return build_taxonomy_index(names, lib.value(), kClock);
}

std::vector<std::string> term_names(const IndexedTaxonomy& tax) {
  std::vector<std::string> out;
  for (const auto& t : tax.terms) out.push_back(t.name);
  return out;
}

std::vector<std::string> page_urls(const IndexedTerm& term) {
  std::vector<std::string> out;
  for (const auto& p : term.pages) out.push_back(p.url);
  return out;
}

TEST(TaxonomyIndex, GroupsVisiblePagesByExactTerm) {
  TempTree tree;
  tree.write("content/ab.md", "+++\ntitle = \"AB\"\ntags = [\"a\", \"b\"]\n+++\n");
  tree.write("content/single.md", "+++\ntags = \"a\"\n+++\n");
  tree.write("content/mixed.md", "---\ntags: [a, 3, null, b]\n---\n");
  tree.write("content/twice.md", "---\ntags: [b, b]\ndescription: D\n---\n");
  tree.write("content/draft.md", "+++\ndraft = true\ntags = [\"a\"]\n+++\n");
  tree.write("content/future.md", "+++\ndate = \"2024-06-16\"\ntags = [\"a\"]\n+++\n");
  tree.write("content/expired.md", "+++\nexpiry_date = \"2024-06-14\"\ntags = [\"a\"]\n+++\n");
  tree.write("content/blog/_index.md", "+++\ntitle = \"\"\ntags = [\"a\"]\n+++\n");
  // "unused" still yields a taxonomy, with no terms.
  TaxonomyIndex index = index_of(tree, {"tags", "Big Cats", "unused"});

  ASSERT_EQ(index.size(), 3u);
  const IndexedTaxonomy& tags = index[0];
  EXPECT_EQ(tags.url, "/tags/");
  ASSERT_EQ(term_names(tags), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tags.terms[0].url, "/tags/a/");
  // Draft, future and expired pages are left out, while the index page blog/_index.md is kept. A
  // single string counts as one term, and non-string items such as 3 and null are ignored.
  EXPECT_EQ(page_urls(tags.terms[0]), (std::vector<std::string>{"/ab/", "/blog/", "/mixed/"}));
  // twice.md lists "b" twice, so it appears twice under that term.
  EXPECT_EQ(page_urls(tags.terms[1]), (std::vector<std::string>{"/ab/", "/mixed/", "/twice/", "/twice/"}));
  EXPECT_EQ(tags.terms[0].pages[0].title, "AB");
  EXPECT_EQ(tags.terms[0].pages[1].title, "") << "an empty title stays empty";
  // A missing title becomes "Untitled", while an explicitly empty title stays empty.
  EXPECT_EQ(tags.terms[0].pages[2].title, "Untitled");
  EXPECT_EQ(tags.terms[1].pages[2].description, "D");

  EXPECT_EQ(index[1].name, "Big Cats");
  // The taxonomy name goes into its URL unslugified, spaces included.
  EXPECT_EQ(index[1].url, "/Big Cats/");
  EXPECT_TRUE(index[2].terms.empty());
}

TEST(TaxonomyIndex, TermOrderSlugsAndUrls) {
  TempTree tree;
  tree.write("content/p.md", "+++\n[extra]\n+++\n");
  // p.md has no categories and the "My Cats" taxonomy gets no terms. The terms in q.md differ only
  // in case or punctuation.
  tree.write("content/q.md",
             "---\ncategories: [b, B, a, News, news, \"???\", \"!!\", Déjà Vu]\n---\n");
  TaxonomyIndex index = index_of(tree, {"My Cats", "categories"});
  const IndexedTaxonomy& cats = index[1];
  struct Expect {
    const char* name;
    const char* slug;
    const char* url;
  } expected[] = {
      {"!!", "2121", "/categories/2121/"},
      {"???", "3f3f3f", "/categories/3f3f3f/"},
      {"B", "b", "/categories/b/"},
      {"Déjà Vu", "déjà-vu", "/categories/déjà-vu/"},
      {"News", "news", "/categories/news/"},
      {"a", "a", "/categories/a/"},
      {"b", "b", "/categories/b/"},
      {"news", "news", "/categories/news/"},
  };
  // Terms are ordered by raw name bytes, so punctuation and capitals come before lower case. Names
  // made only of punctuation still get a non-empty slug. Distinct names with the same slug, such
  // as B and b, stay separate terms that share a URL.
  ASSERT_EQ(cats.terms.size(), std::size(expected));
  for (std::size_t i = 0; i < cats.terms.size(); ++i) {
    EXPECT_EQ(cats.terms[i].name, expected[i].name);
    EXPECT_EQ(cats.terms[i].slug, expected[i].slug) << expected[i].name;
    EXPECT_EQ(cats.terms[i].url, expected[i].url) << expected[i].name;
  }
}

TEST(TaxonomyIndex, TermPagesInSectionOrder) {
  TempTree tree;
  tree.write("content/neither.md", "+++\ntags = [\"t\"]\n+++\n");
  tree.write("content/dated.md", "+++\ndate = \"2023-01-01\"\ntags = [\"t\"]\n+++\n");
  tree.write("content/newer.md", "+++\ndate = \"2024-01-01\"\ntags = [\"t\"]\n+++\n");
  tree.write("content/weighted.md", "+++\nweight = 1\ntags = [\"t\"]\n+++\n");
  TaxonomyIndex index = index_of(tree, {"tags"});
  ASSERT_EQ(index[0].terms.size(), 1u);
  // The weighted page leads; dated pages follow, newest first; the page with neither comes last.
  EXPECT_EQ(page_urls(index[0].terms[0]),
            (std::vector<std::string>{"/weighted/", "/newer/", "/dated/", "/neither/"}));
}

// Visibility is read from the draft flag when the index is built, so clearing the flags, as
// show_all_drafts does, lets the page count on the next build.
TEST(TaxonomyIndex, ShownDraftsAreListedOnceTheFlagIsCleared) {
  TempTree tree;
  tree.write("content/d.md", "+++\ndraft = true\ntags = [\"x\"]\n+++\n");
  auto lib = load_library(tree.path("content"), kClock);
  ASSERT_TRUE(lib.ok());
  EXPECT_TRUE(build_taxonomy_index({"tags"}, lib.value(), kClock)[0].terms.empty());
  for (auto& [path, page] : lib.value().pages) page.front_matter.draft = false;
  EXPECT_EQ(build_taxonomy_index({"tags"}, lib.value(), kClock)[0].terms.size(), 1u);
}

}  // namespace
}  // namespace pelmor
