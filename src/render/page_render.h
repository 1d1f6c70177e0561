// The page road: one content page through the plugin hooks, the Markdown renderer with
// shortcodes and internal links, the SEO head and injected tags, the template and the output
// writer, into one HTML file. The build calls it once per page, one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "content/library.h"
#include "content/site_error.h"
#include "protocol/plugin_host.h"
#include "render/neighbour_pages.h"
#include "render/render_context.h"

namespace pelmor {

// The pages written, 1, or 0 when the page (or an on_page_parse plugin) marks it a draft.
// Plugin failures never fail the page; a missing or failing template and output errors do,
// and then nothing is written. The library must not change while `context` renders from it:
// the neighbour index built on the first page is reused.
Result<std::uint32_t, SiteError> render_page(const Page& page, const RenderContext& context,
                                             protocol::PluginHost& plugins, const ContentLibrary& library);

// The page as shortcodes see it: title, url, lang, section, extra, date, updated, author and
// draft; absent dates are null here.
nlohmann::json shortcode_page_value(const Page& page);

// The page's own `template`, else its section's `child_template`, else "page.html".
std::string page_template_name(const Page& page, const ContentLibrary& library);

// The last segment of a URL: "setup" for /docs/setup/, empty for "/".
std::string url_slug(const std::string& url);

}  // namespace pelmor
