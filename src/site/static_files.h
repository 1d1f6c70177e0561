// The static step of a build: every file of the theme's and the site's static/ folders copied
// into the output directory at its relative path (the site's file winning), each offered to
// plugins through `on_asset` on the way.
#pragma once

#include <filesystem>
#include <vector>

#include "config/site_settings.h"
#include "content/site_error.h"
#include "protocol/plugin_host.h"

namespace pelmor {

// Copies the regular files of `roots` (later roots replace earlier ones path by path; missing
// roots and links are skipped) into `output_dir` in sorted path order. A failed on_asset dispatch
// warns and writes the file as read; creating, reading or writing fails with the bare io error.
Result<void, SiteError> copy_static_assets(const std::vector<std::filesystem::path>& roots,
                                           const std::filesystem::path& output_dir, const SiteSettings& settings,
                                           protocol::PluginHost& host);

}  // namespace pelmor
