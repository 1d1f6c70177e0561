// The plugin host's error: a kind and the inner text, displayed as "plugin error: {}",
// "wasm plugin error: {}" and the like. Hook callers show it in warnings or pass it up.
#pragma once

#include <string>
#include <string_view>

namespace pelmor {
class SiteError;
}

namespace pelmor::protocol {

enum class PluginErrorKind { Io, Kdl, Json, Wasm, Manifest, Message };

struct PluginError {
  PluginErrorKind kind = PluginErrorKind::Message;
  std::string detail;

  static PluginError io(std::string text) { return {PluginErrorKind::Io, std::move(text)}; }
  static PluginError kdl(std::string text) { return {PluginErrorKind::Kdl, std::move(text)}; }
  static PluginError json(std::string text) { return {PluginErrorKind::Json, std::move(text)}; }
  static PluginError wasm(std::string text) { return {PluginErrorKind::Wasm, std::move(text)}; }
  static PluginError manifest(std::string text) { return {PluginErrorKind::Manifest, std::move(text)}; }
  static PluginError message(std::string text) { return {PluginErrorKind::Message, std::move(text)}; }

  // "plugin error: {}", "manifest error: {}", "wasm plugin error: {}", ...
  std::string display() const;
  // The kind name with the inner text: Message("call hook `on_seo`: timeout").
  std::string debug() const;
  bool operator==(const PluginError&) const = default;
};

std::string_view to_string(PluginErrorKind kind);

// The build's error of the plugin kind, carrying this error's display text.
SiteError to_site_error(const PluginError& error);

}  // namespace pelmor::protocol
