// Small walks over the content library and a few lists that the build and the template
// library need, each with one selection rule callers can rely on. Map and set orders are
// passed through; callers that need another order sort.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/library.h"
#include "jinja/value.h"

namespace pelmor {

struct ContentEntryPath {
  std::string path;  // source path as text, invalid UTF-8 replaced
  bool is_index = false;
  friend bool operator==(const ContentEntryPath&, const ContentEntryPath&) = default;
};

// Every page of `pages` in map order, as the content-discovery hook lists them.
std::vector<ContentEntryPath> content_entries(const std::map<std::filesystem::path, Page>& pages);

// The first of `layouts` whose templates/{name}.html does not exist under `theme_dir`;
// nothing when all exist. A directory of that name counts as existing.
std::optional<std::string> find_missing_theme_layout(const std::filesystem::path& theme_dir,
                                                     const std::vector<std::string>& layouts);

// Each URL of `previous` that `current` lacks, in `previous`'s order (any set type).
template <class Set>
std::vector<std::string> stale_urls(const Set& previous, const Set& current) {
  std::vector<std::string> out;
  for (const auto& url : previous) {
    if (current.find(url) == current.end()) out.push_back(url);
  }
  return out;
}

// The pages that are not drafts, in list order.
std::vector<const Page*> non_draft_pages(const std::vector<Page>& pages);

struct PagePathAndSection {
  std::filesystem::path section;  // empty when the page has none
  std::string path;               // source path as text, invalid UTF-8 replaced
  friend bool operator==(const PagePathAndSection&, const PagePathAndSection&) = default;
};

// Every page that is not an `_index` file, in map order.
std::vector<PagePathAndSection> page_paths_and_sections(const std::map<std::filesystem::path, Page>& pages);

// The first ordinary name of `path` (root, "." and ".." skipped); nothing when none.
std::optional<std::string> first_normal_component(const std::filesystem::path& path);

// The items of a template sequence that are texts, in order; anything else (also a value that
// is no sequence) gives nothing.
std::vector<std::string> string_items(const jinja::Value& sequence);

}  // namespace pelmor
