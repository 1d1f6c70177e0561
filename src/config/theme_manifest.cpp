/*
 * Reads a theme directory's theme.kdl into a ThemeManifest and provides the checks applied to it
 * afterwards. load_theme_manifest requires a top-level theme block with text name, version and
 * engine-version, and fails with a message prefixed by the file's path. Unusable requires entries
 * only produce a warning line and are skipped. The engine version is not checked during loading:
 * callers pass engine_version to check_theme_engine_version, which compares major and minor parts
 * only. merge_params_defaults later fills a site's params from theme defaults.
 */
#include "config/theme_manifest.h"

#include <iostream>

#include "config/config_file.h"
#include "config/config_text.h"
#include "config/kdl_values.h"

namespace pelmor {

const char* to_string(RequirementKind kind) {
  switch (kind) {
    case RequirementKind::Filter: return "Filter";
    case RequirementKind::GlobalFunction: return "GlobalFunction";
    case RequirementKind::Shortcode: return "Shortcode";
    case RequirementKind::Plugin: return "Plugin";
  }
  return "Filter";
}

namespace {

// Names are matched exactly and case-sensitively, and four spellings select GlobalFunction. Any
// other name yields absent, so the caller warns and skips the entry.
std::optional<RequirementKind> requirement_kind(std::string_view name) {
  if (name == "filter") return RequirementKind::Filter;
  if (name == "global_function" || name == "global-function" || name == "global_fn" || name == "global")
    return RequirementKind::GlobalFunction;
  if (name == "shortcode") return RequirementKind::Shortcode;
  if (name == "plugin") return RequirementKind::Plugin;
  return std::nullopt;
}

// Splits on commas, trims each piece and drops empty ones: "a, b,,c " gives a, b, c, and an empty
// text gives an empty list.
std::vector<std::string> split_enum(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // When no comma follows, the count is npos, which substr takes as the rest of the text.
    std::string_view piece = trim_white_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

Result<ThemeManifest, ConfigError> load_theme_manifest(const std::filesystem::path& theme_dir) {
  // Without a stream, warnings go to standard error.
  return load_theme_manifest(theme_dir, std::cerr);
}

Result<ThemeManifest, ConfigError> load_theme_manifest(const std::filesystem::path& theme_dir,
                                                       std::ostream& warnings) {
  const std::filesystem::path path = theme_dir / "theme.kdl";
  const std::string shown = path.string();
  auto text = read_config_text(path);
  if (!text.ok()) return fail(std::move(text).error());
  auto doc = parse_config_kdl(text.value(), shown);
  if (!doc.ok()) return fail(std::move(doc).error());

  const kdl::Node* theme = kdl::find_node(doc.value().nodes, "theme");
  if (!theme) return fail(ConfigError::message(shown + ": missing top-level `theme { ... }` block"));
  if (!theme->children) return fail(ConfigError::message(shown + ": empty `theme {}` block"));
  const auto& block = *theme->children;

  ThemeManifest m;
  auto name = child_string_value(block, "name");
  // Required fields are checked in this order, so only the first missing one is reported. A value
  // that is not text counts as missing.
  if (!name) return fail(ConfigError::message(shown + ": theme missing `name`"));
  m.name = std::move(*name);
  auto version = child_string_value(block, "version");
  if (!version) return fail(ConfigError::message(shown + ": theme missing `version`"));
  m.version = std::move(*version);
  auto engine = child_string_value(block, "engine-version");
  // The hyphenated key is looked up first. The underscore spelling is used only when the
  // hyphenated key gives no text.
  if (!engine) engine = child_string_value(block, "engine_version");
  if (!engine) return fail(ConfigError::message(shown + ": theme missing `engine-version`"));
  m.engine_version = std::move(*engine);
  m.author = child_string_value(block, "author");
  m.description = child_string_value(block, "description");
  m.homepage = child_string_value(block, "homepage");
  m.license = child_string_value(block, "license");

  if (const kdl::Node* params = kdl::find_node(block, "params"); params && params->children) {
    // Every child of params becomes a parameter named after the node, whatever its entries. A
    // default that kdl_value_to_json cannot represent becomes JSON null but still counts as
    // present.
    for (const auto& node : *params->children) {
      ThemeParam p;
      p.name = node.name;
      if (const kdl::Value* d = node.property("default")) p.default_value = kdl_value_to_json(*d);
      // An enum that is not text is ignored, leaving enum_values absent.
      if (const kdl::Value* e = node.property("enum"); e && e->is_string()) p.enum_values = split_enum(e->text);
      m.params.push_back(std::move(p));
    }
  }
  if (const kdl::Node* layouts = kdl::find_node(block, "layouts"); layouts && layouts->children) {
    for (const auto& node : *layouts->children) m.layouts.push_back(node.name);
  }
  if (const kdl::Node* reqs = kdl::find_node(block, "requires"); reqs && reqs->children) {
    for (const auto& node : *reqs->children) {
      auto kind = requirement_kind(node.name);
      if (!kind) {
        warnings << "warn: theme `requires`: unknown kind `" << node.name
                 << "` (expected filter/shortcode/plugin), skipping\n";
        continue;
      }
      // A known kind without a text first entry is warned about and skipped, like an unknown kind.
      const kdl::Value* v = node.first_value();
      if (!v || !v->is_string()) {
        warnings << "warn: theme `requires`: `" << node.name << "` entry is missing a name string, skipping\n";
        continue;
      }
      m.requires_.push_back(ThemeRequirement{*kind, v->text});
    }
  }
  return m;
}

// piece(i) skips i dots, and running out of dots, or an empty part, yields "0". So "0.1.5" gives
// (0, 1), "1" gives (1, 0), and "2." gives (2, 0).
std::pair<std::string, std::string> split_engine_version(std::string_view version) {
  auto piece = [&](std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      std::size_t dot = version.find('.', start);
      if (dot == std::string_view::npos) return std::string("0");
      start = dot + 1;
    }
    std::size_t dot = version.find('.', start);
    std::string_view p = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    return p.empty() ? std::string("0") : std::string(p);
  };
  return {piece(0), piece(1)};
}

Result<void, ConfigError> check_theme_engine_version(std::string_view theme_version) {
  // Parts are compared as texts, so "0.01" does not match "0.1". A patch part is ignored, so
  // "0.1.7" matches.
  if (split_engine_version(theme_version) == split_engine_version(kHostEngineVersion)) return {};
  const std::string host(kHostEngineVersion);
  return fail(ConfigError::message("theme engine-version `" + std::string(theme_version) +
                                   "` is incompatible with host engine `" + host + "` (need " + host +
                                   ".x); use `pelmor theme install` (M6) to obtain a matching theme"));
}

Result<void, ConfigError> merge_params_defaults(nlohmann::json& dest, const nlohmann::json& source) {
  // If either side is not an object, the merge does nothing and succeeds.
  if (!source.is_object() || !dest.is_object()) return {};
  for (const auto& [key, value] : source.items()) {
    auto it = dest.find(key);
    if (it == dest.end()) {
      dest[key] = value;
      continue;
    }
    // Nested objects are merged in place into dest. A conflict found deeper inside stops the whole
    // merge at that point.
    if (it->is_object() && value.is_object()) {
      auto merged = merge_params_defaults(*it, value);
      if (!merged.ok()) return merged;
      continue;
    }
    // Two non-objects, whether scalars or arrays, leave the site's value untouched. Only a mix of
    // object and non-object is a conflict.
    if (it->is_object() != value.is_object()) {
      return fail(ConfigError::message("params conflict at `" + key + "`: cannot merge table with scalar"));
    }
  }
  return {};
}

}  // namespace pelmor
