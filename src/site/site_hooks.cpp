/*
 * Runs the two site-level plugin hooks through the protocol dispatch helpers, and skips each hook
 * when no plugin subscribes to it. on_config passes a plugin view of the settings through each
 * subscriber in turn, and every answer replaces the running config. Only the title, default
 * language and base URL are copied back; any other field a plugin changes is dropped.
 * on_build_start sends the config, the lossy-UTF-8 root and the build mode, and wants nothing
 * back. A failed dispatch of either hook only prints a warning.
 */
#include "site/site_hooks.h"

#include "core/status_line.h"
#include "core/utf8.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace pelmor {

void run_on_config(protocol::PluginHost& host, SiteSettings& settings) {
  if (!protocol::has_hook_subscribers(host, "on_config")) return;
  auto result = protocol::dispatch_chained<protocol::SiteConfig>(
      host, "on_config", protocol::build_plugin_site_config(settings),
      [](json::JsonWriter& w, const protocol::SiteConfig& config) { json::Codec<protocol::SiteConfig>::write(w, config); },
      [](protocol::SiteConfig& running, protocol::SiteConfig out) { running = std::move(out); });
  if (!result.ok()) {
    print_warning_line("on_config dispatch failed, keeping original config: " + result.error().display());
    return;
  }
  settings.title = result->title;
  settings.default_language = result->default_language;
  settings.base_url = result->base_url;
}

void run_on_build_start(protocol::PluginHost& host, const SiteSettings& settings, const std::filesystem::path& root) {
  if (!protocol::has_hook_subscribers(host, "on_build_start")) return;
  protocol::BuildContext context{protocol::build_plugin_site_config(settings), utf8::to_lossy(root.string()),
                                 protocol::BuildMode::Build};
  auto result = protocol::dispatch_collecting<protocol::NullOutput>(host, "on_build_start", context);
  if (!result.ok()) print_warning_line("on_build_start dispatch failed: " + result.error().display());
}

}  // namespace pelmor
