/*
 * Builds one build's RenderContext. The settings and templates are held by reference and must
 * outlive it. The neighbour index starts null, so the first rendered page builds it.
 */
#include "render/render_context.h"

namespace pelmor {

RenderContext make_render_context(const SiteSettings& settings, const jinja::Environment& templates,
                                  std::filesystem::path output_dir, CoverMap covers, bool has_plugins) {
  return RenderContext{list_site_languages(settings), settings.default_language, std::move(output_dir),
                       settings,  templates,           std::move(covers),         settings.minify_html,
                       has_plugins,       nullptr};
}

}  // namespace pelmor
