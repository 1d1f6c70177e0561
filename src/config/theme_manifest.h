// ThemeManifest: a theme's theme.kdl (name, versions, parameters with defaults, layouts and
// what the site must provide), the engine-version check made when a theme is resolved or
// installed, and the merge of theme parameter defaults into a site's parameters.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_error.h"
#include "core/error.h"

namespace pelmor {

// The engine version this program implements.
inline constexpr std::string_view kHostEngineVersion = "0.1";

struct ThemeParam {
  std::string name;
  std::optional<std::vector<std::string>> enum_values;  // `enum`: the allowed values
  std::optional<nlohmann::json> default_value;          // `default`; JSON null is present
};

enum class RequirementKind { Filter, GlobalFunction, Shortcode, Plugin };
// "Filter", "GlobalFunction", "Shortcode", "Plugin".
const char* to_string(RequirementKind kind);

struct ThemeRequirement {
  RequirementKind kind = RequirementKind::Filter;
  std::string name;
};

struct ThemeManifest {
  std::string name;
  std::string version;
  std::string engine_version;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> homepage;
  std::optional<std::string> license;
  std::vector<ThemeParam> params;
  std::vector<std::string> layouts;
  std::vector<ThemeRequirement> requires_;
};

// Reads `theme_dir`/theme.kdl. Fails (as a message naming the path) when the file cannot be
// read or parsed, has no `theme` block, or the block lacks name, version or engine-version.
// Unreadable `requires` entries are skipped with a "warn: ..." line on `warnings`.
Result<ThemeManifest, ConfigError> load_theme_manifest(const std::filesystem::path& theme_dir);
Result<ThemeManifest, ConfigError> load_theme_manifest(const std::filesystem::path& theme_dir,
                                                       std::ostream& warnings);

// Major and minor parts of "M.m[.rest]"; a missing or empty part is "0".
std::pair<std::string, std::string> split_engine_version(std::string_view version);

// Succeeds when the theme's major and minor parts equal the host's, compared as texts.
Result<void, ConfigError> check_theme_engine_version(std::string_view theme_version);

// Adds to `dest` every member of `source` it lacks, merging objects recursively; the site's
// own values win. Fails when one side holds an object and the other does not; members merged
// before the conflict stay merged.
Result<void, ConfigError> merge_params_defaults(nlohmann::json& dest, const nlohmann::json& source);

}  // namespace pelmor
