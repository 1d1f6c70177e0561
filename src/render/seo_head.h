// The SEO head of a page: the host's starting SEO values, which plugins refine through `on_seo`,
// and the HTML the theme places into the page head as `seo_head`. Used by the page renderer and
// the build's virtual pages.
#pragma once

#include <string>

#include "protocol/seo_records.h"

namespace pelmor {

struct Page;
struct SiteSettings;

// The host's SEO values: title and description from the front matter (also as Open Graph
// values), a canonical URL when the site has a `base_url`, nothing else. Never fails.
protocol::SeoMeta default_seo_meta(const Page& page, const SiteSettings& settings);

// The SEO head elements, in a fixed order, with nothing between them; absent and empty values
// write nothing. Attribute values are escaped, the title text too, and JSON-LD is written with
// "<" as \u003c. Never fails.
std::string seo_head_html(const protocol::SeoMeta& meta);

}  // namespace pelmor
