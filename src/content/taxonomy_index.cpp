/*
 * Builds the taxonomy index with one pass over the library per configured taxonomy. Each visible
 * page's front-matter array for that taxonomy supplies string terms, and each term collects one
 * page reference per listing. A std::map keeps terms in byte-wise order. Each term's references
 * are then stable-sorted by weight and date and given a slug and a URL under the taxonomy's URL.
 */
#include "content/taxonomy_index.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "content/slug.h"

namespace pelmor {

std::vector<std::string> page_taxonomy_terms(const Page& page, std::string_view taxonomy) {
  std::vector<std::string> out;
  // A value that is missing or is not an array, and any array item that is not a string, yields no
  // term. For example, a scalar "tags: rust" contributes nothing.
  const nlohmann::json* value = page.front_matter.extra.find(taxonomy);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::string term_slug(std::string_view term) {
  std::string slug = to_slug(term);
  if (!slug.empty()) return slug;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : term) {
    slug.push_back(kHex[c >> 4]);
    slug.push_back(kHex[c & 0xF]);
  }
  return slug;
}

TaxonomyIndex build_taxonomy_index(const std::vector<std::string>& taxonomies, const ContentLibrary& library,
                                   const Clock& clock) {
  struct Ref {
    TermPageRef ref;
    std::optional<int32_t> weight;
  };
  // Today's date is read once, so every taxonomy uses the same visibility cut-off even if the
  // clock moves during the build.
  const CalendarDate today = today_utc_date(clock);
  TaxonomyIndex index;
  index.reserve(taxonomies.size());
  for (const std::string& name : taxonomies) {
    std::map<std::string, std::vector<Ref>> terms;  // sorted by name, byte-wise
    for (const auto& [path, page] : library.pages) {
      if (!page_is_visible(page, today)) continue;
      for (std::string& term : page_taxonomy_terms(page, name)) {
        const FrontMatter& fm = page.front_matter;
        // Terms are grouped by their exact text, so "Rust" and "rust" stay separate terms.
        terms[std::move(term)].push_back(
            Ref{TermPageRef{page.url, fm.title.value_or("Untitled"), fm.date, fm.description}, fm.weight});
      }
    }
    IndexedTaxonomy tax;
    tax.name = name;
    tax.url = "/" + name + "/";
    for (auto& [term, refs] : terms) {
      // stable_sort keeps library iteration order for references that section_order_less treats as
      // equal.
      std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        return section_order_less(a.weight, a.ref.date, b.weight, b.ref.date);
      });
      IndexedTerm t;
      t.name = term;
      t.slug = term_slug(term);
      t.url = tax.url + t.slug + "/";
      t.pages.reserve(refs.size());
      for (Ref& r : refs) t.pages.push_back(std::move(r.ref));
      tax.terms.push_back(std::move(t));
    }
    index.push_back(std::move(tax));
  }
  return index;
}

}  // namespace pelmor
