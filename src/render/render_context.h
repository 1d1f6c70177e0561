// The per-build values that page and section rendering share: languages, where output goes,
// the settings, the templates, the processed covers, and the two flags that decide whether
// pages are minified and whether plugin hooks are built at all. Made once by the build.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/site_settings.h"
#include "jinja/environment.h"
#include "render/page_values.h"

namespace pelmor {

class NeighbourIndex;

struct RenderContext {
  std::vector<std::string> languages;  // default language first
  std::string default_language;
  std::filesystem::path output_dir;
  const SiteSettings& settings;
  const jinja::Environment& templates;
  CoverMap covers;
  bool minify_html = false;
  bool has_plugins = false;
  // Made by render_page on its first page of a library and reused for the pages after it.
  mutable std::shared_ptr<const NeighbourIndex> neighbour_index;
};

// The context of one build: languages from list_site_languages, the default language and the
// minify flag from `settings`.
RenderContext make_render_context(const SiteSettings& settings, const jinja::Environment& templates,
                                  std::filesystem::path output_dir, CoverMap covers, bool has_plugins);

}  // namespace pelmor
