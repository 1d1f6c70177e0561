/*
 * Turns a PluginError into text: to_string names the kind, display puts a label for the kind
 * before the detail, debug wraps the JSON-quoted detail in the kind name, and to_site_error passes
 * the display text to the build's plugin error.
 */
#include "protocol/plugin_error.h"

#include "content/site_error.h"
#include "core/json_writer.h"

namespace pelmor::protocol {

std::string_view to_string(PluginErrorKind kind) {
  switch (kind) {
    case PluginErrorKind::Io: return "Io";
    case PluginErrorKind::Kdl: return "Kdl";
    case PluginErrorKind::Json: return "Json";
    case PluginErrorKind::Wasm: return "Wasm";
    case PluginErrorKind::Manifest: return "Manifest";
    case PluginErrorKind::Message: return "Message";
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer.
  return "Message";
}

std::string PluginError::display() const {
  switch (kind) {
    case PluginErrorKind::Io: return "io error: " + detail;
    case PluginErrorKind::Kdl: return "manifest KDL parse error: " + detail;
    case PluginErrorKind::Json: return "plugin JSON error: " + detail;
    case PluginErrorKind::Wasm: return "wasm plugin error: " + detail;
    case PluginErrorKind::Manifest: return "manifest error: " + detail;
    case PluginErrorKind::Message: return "plugin error: " + detail;
  }
  return detail;
}

std::string PluginError::debug() const {
  // write_json_string quotes and escapes the detail, so the text a"b shows as Message("a\"b").
  return std::string(to_string(kind)) + "(" + json::write_json_string(detail) + ")";
}

SiteError to_site_error(const PluginError& error) { return SiteError::plugin(error.display()); }

}  // namespace pelmor::protocol
