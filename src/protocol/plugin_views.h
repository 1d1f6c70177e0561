// Builders of the records plugins see most: a content page as a PageView, and (with the site
// settings) the site as a SiteConfig. Used for hook inputs and for the host's page map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/site_records.h"

namespace pelmor {
struct Page;
struct SiteSettings;
}

namespace pelmor::protocol {

// The page as plugins see it: front-matter fields (title "" when none), the URL, the section
// directory as text (none at the top or when not UTF-8), the given summary, the page's content
// text, its terms per configured taxonomy (taxonomies without terms left out) and the remaining
// front matter as `extra`. Never fails.
PageView build_page_view(const Page& page, const std::vector<std::string>& taxonomies,
                         std::optional<std::string> summary);

// The site as plugins see it: title, base URL and default language from the settings, the
// languages of list_site_languages, the configured taxonomy names, an empty `extra`. Never fails.
SiteConfig build_plugin_site_config(const SiteSettings& settings);

}  // namespace pelmor::protocol
