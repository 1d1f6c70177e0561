/*
 * Finds a page's newer and older neighbours among its siblings sorted newest first, either by a
 * fresh walk over the library (neighbour_pages) or from NeighbourIndex, which groups and sorts
 * every listed page once when it is built. Both paths use sort_newest_first and around, so they
 * pick neighbours the same way.
 */
#include "render/neighbour_pages.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "render/page_sort.h"
#include "render/page_values.h"

namespace pelmor {
namespace {

void sort_newest_first(std::vector<const Page*>& pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const Page* a, const Page* b) { return page_date_desc_less(*a, *b); });
}

// Because the list runs newest first, the earlier entry is the newer one. Index 0 has no newer
// neighbour, and the last index has no older one.
Neighbours around(const std::vector<const Page*>& candidates, std::size_t i) {
  Neighbours out;
  if (i > 0) out.newer = candidates[i - 1];
  if (i + 1 < candidates.size()) out.older = candidates[i + 1];
  return out;
}

}  // namespace

Neighbours neighbour_pages(const Page& page, const ContentLibrary& library) {
  std::vector<const Page*> candidates = sibling_pages(library.pages, page);
  sort_newest_first(candidates);
  // Matches by URL rather than by pointer, so a copy of a page still finds its place; when several
  // pages share a URL, the first one wins.
  auto it = std::find_if(candidates.begin(), candidates.end(), [&](const Page* p) { return p->url == page.url; });
  if (it == candidates.end()) return {};
  return around(candidates, static_cast<std::size_t>(it - candidates.begin()));
}

NeighbourIndex::NeighbourIndex(const ContentLibrary& library) : library_(&library) {
  // Grouped in map order, as the walk collects them, so the stable sort breaks ties alike.
  std::map<std::pair<std::optional<std::filesystem::path>, std::string>, std::size_t> group_of;
  for (const auto& [path, page] : library.pages) {
    if (page.front_matter.draft || page.is_index) continue;
    // Pages are grouped by section and language. A group's number is the order in which that group
    // first appears in the map walk.
    auto [it, added] = group_of.try_emplace({page.section, page.lang}, groups_.size());
    if (added) groups_.emplace_back();
    groups_[it->second].push_back(&page);
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    sort_newest_first(groups_[g]);
    std::unordered_map<std::string_view, std::size_t> first_with_url;
    for (std::size_t i = 0; i < groups_[g].size(); ++i) {
      const Page* page = groups_[g][i];
      // try_emplace keeps the first position for each URL, so pages that share a URL all get the
      // first one's neighbours, as find_if does in the walk.
      auto [it, added] = first_with_url.try_emplace(page->url, i);
      positions_[page] = {g, it->second};
    }
  }
}

Neighbours NeighbourIndex::find(const Page& page) const {
  auto it = positions_.find(&page);
  // Pages outside the index (copies, drafts a plugin published) take the walk.
  if (it == positions_.end()) return neighbour_pages(page, *library_);
  return around(groups_[it->second.first], it->second.second);
}

}  // namespace pelmor
