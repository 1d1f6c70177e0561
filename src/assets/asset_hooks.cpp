/*
 * Hands each file a build step has written to the plugin host's `on_asset` hook, one at a time,
 * and overwrites that file with the content the plugin returns. `relative_output_path` gives each
 * file the name plugins see, and files outside the output folder are skipped. One site config is
 * built from the settings before the loop and shared by every file. A failed dispatch only warns
 * and leaves that file as it was, but a read or write failure stops the pass, and files rewritten
 * before it stay rewritten.
 */
#include "assets/asset_hooks.h"

#include <fstream>

#include "core/paths.h"
#include "core/status_line.h"
#include "core/utf8.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace fs = std::filesystem;

namespace pelmor::assets {

std::optional<std::string> relative_output_path(const fs::path& file, const fs::path& dir) {
  fs::path rel = file.lexically_normal().lexically_relative(dir.lexically_normal());
  // Lexical only, with no file-system access: e.g. /out/css/a.css under /out gives "css/a.css",
  // while /other/a.css gives "../other/a.css" and is rejected.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return utf8::to_lossy(rel.generic_string());
}

Result<void, SiteError> offer_to_plugins(const std::vector<fs::path>& written, const fs::path& output_dir,
                                         protocol::AssetKind kind, const SiteSettings& settings,
                                         protocol::PluginHost& host) {
  if (host.plugin_count() == 0 || written.empty()) return {};
  const protocol::SiteConfig config = protocol::build_plugin_site_config(settings);
  for (const auto& file : written) {
    auto rel = relative_output_path(file, output_dir);
    if (!rel) continue;
    auto bytes = read_file(file);
    if (!bytes) return fail(SiteError::io(bytes.error().message()));
    protocol::Asset asset{kind, *rel, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), config};
    auto result = protocol::dispatch_on_asset(host, std::move(asset));
    if (!result) {
      print_warning_line("plugin on_asset dispatch failed for `" + *rel + "`: " + result.error().display());
      continue;
    }
    // The file is truncated and rewritten in place, even when the plugin returned the same bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result->content.data()), static_cast<std::streamsize>(result->content.size()));
    out.close();
    if (!out) return fail(SiteError::io("cannot write " + file.string()));
  }
  return {};
}

}  // namespace pelmor::assets
