/*
 * Orders the pages a section lists. read_sort_settings takes `sort_by` and `sort_reverse` from an
 * index page's extra map. sort_pages_by then does one of two things: it stable-sorts on the
 * front-matter date, or it computes one SortKey per page with sort_key_of and stable-sorts the key
 * and page pairs. In both cases it writes the pointers back into the caller's vector in place.
 * Keys rank by their variant alternative, so numbers, texts and missing keys form three separate
 * blocks.
 */
#include "render/page_sort.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace pelmor {
namespace {

// The value of `key` among the extra keys, else inside a nested "extra" table.
const nlohmann::json* sort_setting_lookup(const Page& page, std::string_view key) {
  const JsonMap& extra = page.front_matter.extra;
  if (const nlohmann::json* value = extra.find(key)) return value;
  const nlohmann::json* nested = extra.find("extra");
  // A nested "extra" that is not an object is treated like no nested table at all.
  if (nested == nullptr || !nested->is_object()) return nullptr;
  auto it = nested->find(key);
  return it == nested->end() ? nullptr : &*it;
}

// The rank is the variant's alternative index: double 0, string 1, MissingKey 2. That order is
// what puts numbers before texts before missing keys.
int key_rank(const SortKey& key) { return static_cast<int>(key.index()); }

// Numbers before texts before missing; NaN compares equal to everything.
bool sort_key_less(const SortKey& a, const SortKey& b) {
  // Different alternatives compare by rank alone. A page whose extra value is the number 3 sorts
  // before one whose value is the text "1".
  if (a.index() != b.index()) return key_rank(a) < key_rank(b);
  if (const double* x = std::get_if<double>(&a)) return *x < std::get<double>(b);
  if (const std::string* x = std::get_if<std::string>(&a)) return *x < std::get<std::string>(b);
  // Two missing keys compare equal, so the stable sort leaves them in input order.
  return false;
}

bool is_missing(const SortKey& key) { return std::holds_alternative<MissingKey>(key); }

}  // namespace

SortSettings read_sort_settings(const Page* index) {
  SortSettings out;
  if (index == nullptr) return out;
  if (const nlohmann::json* by = sort_setting_lookup(*index, "sort_by"); by && by->is_string()) {
    out.sort_by = by->get<std::string>();
  }
  if (const nlohmann::json* rev = sort_setting_lookup(*index, "sort_reverse"); rev && rev->is_boolean()) {
    out.reverse = rev->get<bool>();
  }
  return out;
}

SortKey sort_key_of(const Page& page, std::string_view key) {
  const FrontMatter& fm = page.front_matter;
  if (key == "weight") return fm.weight ? SortKey(static_cast<double>(*fm.weight)) : SortKey(MissingKey{});
  // An empty title counts as missing, so an untitled page joins the missing block instead of
  // sorting first among the texts.
  if (key == "title") return fm.title && !fm.title->empty() ? SortKey(*fm.title) : SortKey(MissingKey{});
  constexpr std::string_view kExtra = "extra.";
  if (key.substr(0, kExtra.size()) == kExtra) {
    const nlohmann::json* value = fm.extra.find(key.substr(kExtra.size()));
    if (value == nullptr) return MissingKey{};
    // Booleans become the texts "true" and "false" and sort among the texts. Arrays, objects and
    // null fall through to missing.
    if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return value->get<std::string>();
  }
  return MissingKey{};
}

bool page_date_desc_less(const Page& a, const Page& b) {
  const auto& da = a.front_matter.date;
  const auto& db = b.front_matter.date;
  if (da && db) return *da > *db;
  // With one date absent, only the dated page is less. Two undated pages are equal and keep their
  // order.
  return da.has_value() && !db.has_value();
}

void sort_pages_by(std::vector<const Page*>& pages, const std::optional<std::string>& sort_by, bool reverse) {
  const std::string key = sort_by.value_or("date");
  if (key == "date") {
    std::stable_sort(pages.begin(), pages.end(), [](const Page* a, const Page* b) { return page_date_desc_less(*a, *b); });
    // The whole list is reversed, so undated pages, which are last in newest-first order, come
    // first.
    if (reverse) std::reverse(pages.begin(), pages.end());
    return;
  }
  std::vector<std::pair<SortKey, const Page*>> keyed;
  keyed.reserve(pages.size());
  for (const Page* page : pages) keyed.emplace_back(sort_key_of(*page, key), page);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return sort_key_less(a.first, b.first); });
  if (reverse) {
    // Reversing the ascending list puts the missing keys first. The second stable sort moves them
    // back to the end and keeps the reversed order inside each block. For example, keys 1, 2,
    // missing reverse to missing, 2, 1, and the second sort gives 2, 1, missing.
    std::reverse(keyed.begin(), keyed.end());
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return !is_missing(a.first) && is_missing(b.first); });
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) pages[i] = keyed[i].second;
}

}  // namespace pelmor
