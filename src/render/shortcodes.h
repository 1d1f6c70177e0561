// The shortcode pass: renders a page's Markdown with the site attached, handing shortcodes to
// the shortcode resolver and "(@/…)" internal links to the content library. Used by the page
// renderer; a page without either takes the plain Markdown road.
#pragma once

#include <filesystem>
#include <map>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "config/site_settings.h"
#include "markdown/markdown.h"

namespace jinja {
class Environment;
}

namespace pelmor {

struct Page;
namespace protocol {
class PluginHost;
}

// True when the text holds a shortcode or an internal link; otherwise the pass is plain Markdown.
bool needs_shortcode_pass(std::string_view text);

// The rendered page body. `pages` may be null (links then stay as written); `page` and `config`
// are the page and site values shortcodes see. Failing shortcodes and unresolvable links stay
// in the text as written. Never fails.
markdown::RenderedMarkdown shortcode_pass(std::string_view markdown_text, std::string_view source_path,
                                          protocol::PluginHost& plugins,
                                          const std::map<std::filesystem::path, Page>* pages,
                                          const std::filesystem::path& site_root,
                                          const std::filesystem::path& cache_dir, const ImageSettings& image,
                                          const jinja::Environment& templates, const nlohmann::json& page,
                                          const nlohmann::json& config);

}  // namespace pelmor
