// The Sass step of a build: every entry stylesheet of one directory compiled to CSS in the
// output directory, then offered to plugins through `on_asset`.
#pragma once

#include <filesystem>
#include <vector>

#include "assets/asset_toolchain.h"
#include "config/site_settings.h"
#include "content/site_error.h"
#include "protocol/plugin_host.h"

namespace pelmor::assets {

// True at the first regular file below `dir` whose name does not start with "_" and ends in
// ".scss" or ".sass" (case as written); links are not followed.
bool has_sass_sources(const std::filesystem::path& dir);

struct SassSource {
  std::filesystem::path dir;
  std::vector<std::filesystem::path> extra_load_paths;
};

// Which directory a build compiles: the site's sass/ when it has entry files (with the theme's
// sass/ on the load path when a theme is used), else the theme's sass/, else the site's.
SassSource choose_sass_source(const std::filesystem::path& site_root,
                              const std::optional<std::filesystem::path>& theme_root);

// Compiles `source_dir` into `output_dir`. Fails with the compiler's report ("sass compile
// {}: {}"), an I/O error while writing, or an io error in the plugin pass.
Result<void, SiteError> compile_sass_dir(const std::filesystem::path& source_dir, const std::filesystem::path& output_dir,
                                         const SiteSettings& settings, protocol::PluginHost& host,
                                         const std::vector<std::filesystem::path>& extra_load_paths,
                                         const AssetToolchain& tools = system_toolchain());

}  // namespace pelmor::assets
