// The TypeScript step of a build: every .ts and .tsx file under ts/ compiled to JavaScript in
// the output directory, then offered to plugins through `on_asset`.
#pragma once

#include <filesystem>

#include "assets/asset_toolchain.h"
#include "config/site_settings.h"
#include "content/site_error.h"
#include "protocol/plugin_host.h"

namespace pelmor::assets {

// Compiles `source_dir` into `output_dir`. Fails with "read {}: {}", "ts options for {}: {}"
// or "ts compile {}: {} error(s): {}", an I/O error while writing, or an io error in the
// plugin pass. Warnings fail a file like errors do.
Result<void, SiteError> compile_ts_dir(const std::filesystem::path& source_dir, const std::filesystem::path& output_dir,
                                       const SiteSettings& settings, protocol::PluginHost& host,
                                       const AssetToolchain& tools = system_toolchain());

}  // namespace pelmor::assets
