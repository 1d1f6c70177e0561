// The page road: one content page through the plugin hooks, the Markdown renderer with
// shortcodes and internal links, the SEO head and injected tags, the template and the output
// writer, into one HTML file. The build calls it once per page, one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "content/library.h"
#include "content/site_error.h"
#include "markdown/markdown.h"
#include "protocol/plugin_host.h"
#include "render/neighbour_pages.h"
#include "render/render_context.h"

namespace pelmor {

// The Markdown render of a page's own body: exactly what markdown::render_markdown(page.body)
// gives, kept so that later steps (feeds, search index) need not render it again.
using RenderedBody = markdown::RenderedMarkdown;
using RenderedBodies = std::unordered_map<const Page*, RenderedBody>;

// True when the page's body goes to the Markdown renderer unchanged: no plugins are loaded and
// the body needs no shortcode or internal-link pass. Its render is then render_markdown(page.body),
// which depends on nothing else and may be made ahead, on any thread.
bool renders_plain_body(const Page& page, const RenderContext& context);

// The pages written, 1, or 0 when the page (or an on_page_parse plugin) marks it a draft.
// Plugin failures never fail the page; a missing or failing template and output errors do,
// and then nothing is written. The library must not change while `context` renders from it:
// the neighbour index built on the first page is reused. With `body` given and a plain body
// (renders_plain_body): a render already in `*body` is used instead of rendering again, else
// `*body` receives the render (even when the template fails afterwards). Otherwise `*body` is
// left alone.
Result<std::uint32_t, SiteError> render_page(const Page& page, const RenderContext& context,
                                             protocol::PluginHost& plugins, const ContentLibrary& library,
                                             std::optional<RenderedBody>* body = nullptr);

// The page as shortcodes see it: title, url, lang, section, extra, date, updated, author and
// draft; absent dates are null here.
nlohmann::json shortcode_page_value(const Page& page);

// The page's own `template`, else its section's `child_template`, else "page.html".
std::string page_template_name(const Page& page, const ContentLibrary& library);

// The last segment of a URL: "setup" for /docs/setup/, empty for "/".
std::string url_slug(const std::string& url);

}  // namespace pelmor
