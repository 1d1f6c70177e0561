// DevOverrides: the dev server's theme, parameter and draft-visibility choices, applied to every
// rebuild and kept in the site's .pelmor/dev-overrides.json so they survive a restart.
// ThemeOverride also travels alone as the body of the DevTools theme-switch request.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor {

struct ThemeOverride {
  enum class Kind { FromConfig, None, Set };  // site.kdl's theme, no theme, a named theme
  Kind kind = Kind::FromConfig;
  std::string name;  // Set only

  static ThemeOverride from_config() { return {}; }
  static ThemeOverride none() { return {Kind::None, {}}; }
  static ThemeOverride set(std::string name) { return {Kind::Set, std::move(name)}; }
  bool operator==(const ThemeOverride&) const = default;
};

// "FromConfig", "None", "Set".
const char* to_string(ThemeOverride::Kind kind);

struct DevOverrides {
  ThemeOverride theme;
  nlohmann::json params = nlohmann::json::object();  // parameter name to value
  bool show_drafts = false;
};

// `root`/.pelmor/dev-overrides.json; touches nothing.
std::filesystem::path dev_overrides_path(const std::filesystem::path& root);

// Reads one DevOverrides object; fails with the JSON reader's message ("missing field `params`").
Result<DevOverrides> read_dev_overrides(std::string_view text);
// Two-space pretty JSON, members theme, params, show_drafts; no final newline.
std::string write_dev_overrides(const DevOverrides& overrides);

// Reads one ThemeOverride object (`kind`, and `name` for Set) from text, or from a decoded
// request body.
Result<ThemeOverride> read_theme_override(std::string_view text);
Result<ThemeOverride> read_theme_override_value(const nlohmann::json& value);
// Compact JSON with `kind` first: {"kind":"Set","name":"docs"}.
std::string write_theme_override(const ThemeOverride& theme);

// The sidecar of `root`: nullopt when there is none; a read or format failure otherwise.
Result<std::optional<DevOverrides>> load_dev_overrides(const std::filesystem::path& root);
// Writes the sidecar through dev-overrides.json.tmp, creating .pelmor when missing.
Result<void> save_dev_overrides(const std::filesystem::path& root, const DevOverrides& overrides);

}  // namespace pelmor
