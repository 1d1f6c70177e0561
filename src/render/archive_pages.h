// Archive pages: one per site language at "{prefix}/archive/", listing the site's pages grouped
// by year. The grouping is shared with the template library's `archive` function.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/site_settings.h"
#include "content/site_error.h"
#include "jinja/environment.h"
#include "render/page_values.h"

namespace pelmor {

struct YearGroup {
  std::string year;  // the first four characters of the date, or "(undated)"
  std::vector<ListedPage> pages;
  friend bool operator==(const YearGroup&, const YearGroup&) = default;
};

// The key of a date: its first four bytes when it has at least four and is all ASCII, else
// "(undated)".
std::string year_key(const std::string& date);

// Groups in the order of their first page, pages in input order (newest-first input gives
// descending years with "(undated)" last).
std::vector<YearGroup> group_pages_by_year(const std::vector<ListedPage>& pages);

// One archive page per site language ("/archive/", "/fr/archive/", ...) from `pages` (newest
// first), also for a language without pages; their URLs in writing order. Without
// "archive.html" nothing is written and nothing printed. Fails with the first template or
// output error.
Result<std::vector<std::string>, SiteError> render_archive(const SiteSettings& settings,
                                                           const std::vector<ListedPage>& pages,
                                                           const jinja::Environment& templates,
                                                           const std::filesystem::path& output_dir,
                                                           bool minify_html);

}  // namespace pelmor
