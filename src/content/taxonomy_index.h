// The taxonomy index: for each configured taxonomy (tags, categories, ...) the terms that
// visible pages list in their front matter, each with its pages in section order. Feeds the
// taxonomy pages, the get_taxonomy template function and the plugin host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/library.h"
#include "core/clock.h"

namespace pelmor {

struct TermPageRef {
  std::string url;
  std::string title;  // "Untitled" when the page has none
  std::optional<std::string> date;
  std::optional<std::string> description;
};

struct IndexedTerm {
  std::string name;  // exactly as written
  std::string slug;
  std::string url;   // "/{taxonomy}/{slug}/"
  std::vector<TermPageRef> pages;
};

struct IndexedTaxonomy {
  std::string name;
  std::string url;  // "/{name}/", not slugified
  std::vector<IndexedTerm> terms;  // by name, byte-wise
};

using TaxonomyIndex = std::vector<IndexedTaxonomy>;

// The text items of the array under `taxonomy` in the page's `extra`; nothing for any other value.
std::vector<std::string> page_taxonomy_terms(const Page& page, std::string_view taxonomy);

// The slug of a term: to_slug, or the lowercase hexadecimal of its UTF-8 bytes when that is
// empty, so "???" never lands on the taxonomy's own page.
std::string term_slug(std::string_view term);

// One entry per configured name, in that order, over the pages visible today. Never fails.
TaxonomyIndex build_taxonomy_index(const std::vector<std::string>& taxonomies, const ContentLibrary& library,
                                   const Clock& clock = system_clock());

}  // namespace pelmor
