#include "render/archive_pages.h"

#include <algorithm>

namespace pelmor {

std::string year_key(const std::string& date) {
  bool ascii = std::all_of(date.begin(), date.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (date.size() < 4 || !ascii) return "(undated)";
  return date.substr(0, 4);
}

std::vector<YearGroup> group_pages_by_year(const std::vector<ListedPage>& pages) {
  std::vector<YearGroup> groups;
  for (const ListedPage& page : pages) {
    std::string key = year_key(page.date);
    // Few groups: a linear search keeps their first-seen order without a second index.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const YearGroup& g) { return g.year == key; });
    if (it == groups.end()) {
      groups.push_back({std::move(key), {page}});
    } else {
      it->pages.push_back(page);
    }
  }
  return groups;
}

}  // namespace pelmor
