// sitemap.xml with hreflang alternates between translations, rewritable by `on_sitemap`
// plugins, and robots.txt pointing at it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "outputs/output_context.h"
#include "outputs/output_pages.h"
#include "protocol/output_records.h"

namespace pelmor::outputs {

// Page URL to the alternates of its translation group (x-default last), for pages that have
// translations.
using TranslationMap = std::map<std::string, std::vector<protocol::SitemapAlternate>>;
TranslationMap build_translation_map(const ContentLibrary& library, const std::string& default_language);

// One entry as the template sees it.
nlohmann::json serialize_sitemap_entry(const SiteSettings& settings, const protocol::SitemapEntry& entry,
                                       const TranslationMap& translations);

Result<void, SiteError> write_sitemap(const OutputContext& ctx, const std::vector<OutputPage>& pages);
Result<void, SiteError> write_robots(const OutputContext& ctx);

}  // namespace pelmor::outputs
