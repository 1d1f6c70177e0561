/*
 * Renders a page's Markdown. When no shortcode opener or internal-link marker appears, it takes a
 * plain render; otherwise it renders with two callbacks attached. A ShortcodeContext built on the
 * stack carries the page values, site config, plugin host, image settings and templates to the
 * built-in shortcode renderer. A second callback resolves "(@/" links against the page map.
 */
#include "render/shortcodes.h"

#include <nlohmann/json.hpp>

#include "content/library.h"
#include "render/builtin_shortcodes.h"

namespace pelmor {

// This is a plain substring test, so a marker that sits inside a code block still selects the full
// pass.
bool needs_shortcode_pass(std::string_view text) {
  return text.find("{{<") != std::string_view::npos || text.find("{{%") != std::string_view::npos ||
         text.find("(@/") != std::string_view::npos;
}

markdown::RenderedMarkdown shortcode_pass(std::string_view markdown_text, std::string_view /*source_path*/,
                                          protocol::PluginHost& plugins,
                                          const std::map<std::filesystem::path, Page>* pages,
                                          const std::filesystem::path& site_root,
                                          const std::filesystem::path& cache_dir, const ImageSettings& image,
                                          const jinja::Environment& templates, const nlohmann::json& page,
                                          const nlohmann::json& config) {
  if (!needs_shortcode_pass(markdown_text)) return markdown::render_markdown(markdown_text);

  ShortcodeContext context;
  context.page = page;
  context.config = config;
  context.plugins = &plugins;
  context.site_root = site_root;
  context.cache_dir = cache_dir;
  context.image = image;
  context.templates = &templates;

  markdown::MarkdownOptions options;
  // The lambda captures the local context by reference. This holds only because
  // render_markdown_with runs before shortcode_pass returns. A shortcode error is passed back to
  // the Markdown renderer as a failed Result.
  options.shortcode_handler = [&context](std::string_view name, const nlohmann::json& args,
                                         std::optional<std::string_view> body) -> Result<std::optional<std::string>> {
    auto html = render_builtin_shortcode(context, name, args, body);
    if (!html.ok()) return fail(std::move(html).error());
    return std::optional<std::string>(std::move(html).value());
  };
  // The map pointer is copied into the resolver and may be null. resolve_page_link receives it as
  // is.
  options.link_resolver = [pages](std::string_view target) { return resolve_page_link(pages, target); };
  return markdown::render_markdown_with(markdown_text, options);
}

}  // namespace pelmor
