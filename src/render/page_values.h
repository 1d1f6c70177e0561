// The values templates see of pages and of the site: the page summary that section pages list,
// the ListedPage record behind archives and the content globals, the cover value, the merged
// `extra` map, the `config` value, the template form of a plugin PageView, and the two page
// walks the renderers share (listed pages, sibling pages).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/json_map.h"
#include "content/library.h"
#include "core/error.h"
#include "images/cover_images.h"
#include "jinja/value.h"
#include "protocol/site_records.h"

namespace pelmor {

struct SiteSettings;

using CoverImage = images::CoverImage;
// Page source path (relative to the content directory) to its processed cover; std::path
// ordering compares component by component, so "a//b" and "a/b" find the same entry.
using CoverMap = std::map<std::filesystem::path, CoverImage>;

struct ListedPage {
  std::string title;  // "Untitled" when the page has none
  std::string url;
  std::string date;         // empty when none
  std::string description;  // empty when none
  std::string lang;
  std::optional<CoverImage> cover;
  JsonMap extra;  // the merged extra map
  friend bool operator==(const ListedPage&, const ListedPage&) = default;
};

// {url, srcset}; `srcset` left out when absent.
nlohmann::json cover_value(const CoverImage& cover);

// The page's cover, or null when `covers` has none for its source path.
const CoverImage* cover_for_page(const CoverMap& covers, const Page& page);

// A copy of `extra` with a nested "extra" table lifted to the top (its keys win) and the key
// "extra" itself removed; a non-table value under "extra" is dropped. Always an object.
nlohmann::json merge_extra_map(const JsonMap& extra);

// The listing value of a page on section pages: title, url, date, description, weight, cover,
// extra. Never fails.
nlohmann::json page_summary_value(const Page& page, const CoverImage* cover);

// The ListedPage of `page` with its cover from `covers`.
ListedPage build_page_summary(const Page& page, const CoverMap& covers);

// The written form as JSON: `cover` left out when none, `extra` left out when empty.
nlohmann::json listed_page_json(const ListedPage& page);
// The written forms as one template sequence (keys in record order).
jinja::Value listed_page_value(const std::vector<ListedPage>& pages);

// A page is listed when it is not a draft, not an `_index` file and not directly in "authors".
// Dates are not consulted, so future and expired pages are listed.
bool is_listed_page(const Page& page);
// The ListedPage of every listed page, in map order; the build sorts them.
std::vector<ListedPage> listed_page_summaries(const std::map<std::filesystem::path, Page>& pages,
                                              const CoverMap& covers);

// Whether `other` is a sibling of `page`: the same section (both absent counts), the same
// language, not a draft, not an `_index` file. A non-draft page is its own sibling.
bool is_sibling_page(const Page& page, const Page& other);
// The siblings of `page` in map order, as pointers into `pages`.
std::vector<const Page*> sibling_pages(const std::map<std::filesystem::path, Page>& pages, const Page& page);

// The template `config` value of the settings; fails with "path contains invalid UTF-8
// characters" when `base_path` is not UTF-8. The MCP token is never written.
Result<nlohmann::json> site_config_value(const SiteSettings& settings);

// A plugin PageView as a template map: title, url, date, author, cover, updated, draft,
// section, summary, content, taxonomies, extra (in that order; absent texts are none).
jinja::Value page_view_value(const protocol::PageView& view);

}  // namespace pelmor
