// Taxonomy pages: one page per configured taxonomy ("taxonomy.html") and one per term
// ("taxonomy_term.html"), both optional features of a theme.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/site_settings.h"
#include "content/library.h"
#include "content/site_error.h"
#include "core/clock.h"
#include "jinja/environment.h"

namespace pelmor {

// Writes the taxonomy pages, then (when "taxonomy_term.html" exists) each taxonomy's term
// pages, and returns their URLs in writing order. Without "taxonomy.html" nothing is written;
// a missing template is warned about when a taxonomy is configured. Fails with the first
// template or output error.
Result<std::vector<std::string>, SiteError> render_taxonomies(const SiteSettings& settings,
                                                              const ContentLibrary& library,
                                                              const jinja::Environment& templates,
                                                              const std::filesystem::path& output_dir,
                                                              bool minify_html, const Clock& clock = system_clock());

}  // namespace pelmor
