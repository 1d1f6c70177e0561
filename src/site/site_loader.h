// Site loading: one site directory turned into everything one build needs (settings with theme
// defaults and overrides, the theme, the content library, the template environment with the
// site's, the theme's and the built-in templates, covers, plugins and their data), with the
// warnings about theme and base.html defects. Every full and incremental build starts here.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/dev_overrides.h"
#include "config/site_settings.h"
#include "content/library.h"
#include "content/site_error.h"
#include "content/taxonomy_index.h"
#include "core/clock.h"
#include "images/cover_images.h"
#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/page_values.h"
#include "site/host_data.h"
#include "site/theme.h"

namespace pelmor {

// The choices of one build: the dev server fills them from its overrides, the command line and
// the editor leave the defaults.
struct BuildOptions {
  ThemeOverride theme;                               // FromConfig: site.kdl's theme
  nlohmann::json params = nlohmann::json::object();  // each key replaces the site parameter
  bool show_drafts = false;                          // drafts built as if published
};

// The build options of DevOverrides: the same three fields.
BuildOptions build_options_from(const DevOverrides& overrides);

struct LoadedSite {
  SiteSettings settings;  // after theme defaults, overrides and on_config
  std::filesystem::path root;
  std::filesystem::path output_dir;  // root joined with settings.output_dir, checked
  std::vector<std::string> languages;  // default language first
  std::string default_language;
  std::vector<ListedPage> page_summaries;  // listed pages, newest first
  std::optional<ResolvedTheme> theme;
  std::chrono::steady_clock::time_point started;
  std::unique_ptr<jinja::Environment> templates;
  ContentLibrary library;  // draft flags cleared when drafts are shown
  std::shared_ptr<protocol::PluginHost> plugins;
  std::shared_ptr<SharedHostData> host_data;
  CoverMap covers;
  std::shared_ptr<const PageViewMap> pages_by_url;
  std::shared_ptr<const TaxonomyIndex> taxonomy_index;
};

// Loads the site at `root` for one build. Fails with the first failing step's error: config
// (site.kdl, the theme, its parameters, a refused output_dir), content, template (neither a
// site nor a theme templates/ folder) or plugin. Defects of base.html, theme layouts, covers and
// theme requirements only warn.
Result<LoadedSite, SiteError> load_site(const std::filesystem::path& root, const BuildOptions& options,
                                        const Clock& clock = system_clock(),
                                        const Environment& env = process_environment());

// The warning lines for a base.html text lacking the seo_head, head_inject or body_inject
// marker, in that order.
std::vector<std::string> base_html_marker_warnings(const std::string& base_html);

// The warning lines for each layout of the theme whose templates/<layout>.html is not a file.
std::vector<std::string> missing_theme_layout_warnings(const ResolvedTheme& theme);

// The warning lines for each theme requirement no loaded plugin provides, in manifest order.
std::vector<std::string> unmet_theme_requirement_warnings(const ResolvedTheme& theme, protocol::PluginHost& host);

}  // namespace pelmor
