// Pages that plugins add through on_content_discover: rendered with their own template (or
// "page.html") and the plugins' SEO head and injected tags, unless a content page already
// owns their URL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/site_records.h"
#include "site/site_loader.h"

namespace pelmor {

// Renders and writes each virtual page in order; returns how many were written and appends
// their URLs to `written`. A page whose URL a content page has (drafts and indexes included)
// is skipped with a warning; a failing page is handed to `failed` as "virtual page {}: {}".
std::uint64_t render_virtual_pages(const LoadedSite& site, const std::vector<protocol::VirtualPage>& pages,
                                   std::vector<std::string>& written,
                                   const std::function<void(std::string)>& failed);

}  // namespace pelmor
