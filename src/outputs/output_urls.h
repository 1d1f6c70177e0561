// URL helpers of the site outputs (sitemap, robots.txt, feeds): joining onto the site's
// base URL and taking it off again.
#pragma once

#include <string>
#include <string_view>

#include "config/site_settings.h"

namespace pelmor::outputs {

// `base` without trailing '/', one '/', then `path` without leading '/'.
std::string join_url(std::string_view base, std::string_view path);

// `path` under base_url (unchanged without one), keeping whether it ends in '/'.
std::string absolute_url(const SiteSettings& settings, std::string_view path);

// `url` without the base_url prefix when it has it; otherwise unchanged.
std::string strip_base_url(const SiteSettings& settings, std::string_view url);

}  // namespace pelmor::outputs
