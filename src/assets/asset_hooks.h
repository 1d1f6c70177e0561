// Offering compiled or copied files to plugins through `on_asset` and writing back what they
// return: the plugin pass shared by the Sass and TypeScript steps.
#pragma once

#include <filesystem>
#include <vector>

#include "config/site_settings.h"
#include "content/site_error.h"
#include "core/error.h"
#include "protocol/page_records.h"
#include "protocol/plugin_host.h"

namespace pelmor::assets {

// For each written file below `output_dir`, in order: its bytes go through `on_asset` as
// `kind`, and the returned content is written back in place. A failed dispatch only warns;
// reading or writing a file fails with an io SiteError. Does nothing without plugins.
Result<void, SiteError> offer_to_plugins(const std::vector<std::filesystem::path>& written,
                                         const std::filesystem::path& output_dir, protocol::AssetKind kind,
                                         const SiteSettings& settings, protocol::PluginHost& host);

// The file's path below `dir` as text with "/" separators (bad UTF-8 replaced), or nothing.
std::optional<std::string> relative_output_path(const std::filesystem::path& file, const std::filesystem::path& dir);

}  // namespace pelmor::assets
