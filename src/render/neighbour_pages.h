// The older and newer neighbours of a page: its siblings (same section, same language, not
// drafts, not `_index` files) ordered newest first. The index answers for every page of one
// library at once, so a build of N pages does not walk the library N times.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/library.h"

namespace pelmor {

struct Neighbours {
  const Page* newer = nullptr;
  const Page* older = nullptr;
};

// By a walk over the library: the pages before and after the first sibling with the page's URL.
Neighbours neighbour_pages(const Page& page, const ContentLibrary& library);

class NeighbourIndex {
 public:
  // Keeps pointers into `library`, which must outlive the index unchanged.
  explicit NeighbourIndex(const ContentLibrary& library);
  const ContentLibrary& library() const { return *library_; }
  // The neighbours of a page of the library, the same as neighbour_pages.
  Neighbours find(const Page& page) const;

 private:
  const ContentLibrary* library_;
  std::vector<std::vector<const Page*>> groups_;
  // Each listed page: its group and the position of the first page there with its URL.
  std::unordered_map<const Page*, std::pair<std::size_t, std::size_t>> positions_;
};

}  // namespace pelmor
