// How listed pages are ordered on section pages and between neighbours: the sort settings an
// `_index` page gives (`sort_by`, `sort_reverse`), the sort keys and the stable sorts over them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "content/library.h"

namespace pelmor {

struct SortSettings {
  std::optional<std::string> sort_by;
  bool reverse = false;
  friend bool operator==(const SortSettings&, const SortSettings&) = default;
};

// `sort_by` (only a text counts) and `sort_reverse` (only a boolean counts) from the index
// page's extra front matter, else from its nested "extra" table; defaults without a page.
SortSettings read_sort_settings(const Page* index);

struct MissingKey {
  friend bool operator==(MissingKey, MissingKey) = default;
};
// A page's key under a `sort_by` other than "date": a number, a text or missing.
using SortKey = std::variant<double, std::string, MissingKey>;

// "weight", "title" or "extra.{name}" (top-level extra only); Missing for any other key.
SortKey sort_key_of(const Page& page, std::string_view key);

// Dated before undated, greater date text first; what neighbours and the default order use.
bool page_date_desc_less(const Page& a, const Page& b);

// Stable sort by `sort_by` ("date" when absent). Dates: newest first, the whole list reversed
// with `reverse`. Other keys: numbers, then texts, then missing; with `reverse` descending
// with the missing ones still last.
void sort_pages_by(std::vector<const Page*>& pages, const std::optional<std::string>& sort_by, bool reverse);

}  // namespace pelmor
