// The template library's site functions: now, get_url, get_hash, load_data, trans, get_taxonomy
// and get_image_metadata, over a BuiltinContext taken when the site is loaded. Files they name
// are read only inside the site root or the active theme; a path that leaves both fails the call.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "content/taxonomy_index.h"
#include "core/clock.h"
#include "core/error.h"
#include "jinja/environment.h"
#include "render/load_data.h"

namespace pelmor {

// What the site functions read of the loaded site, one per site load.
struct BuiltinContext {
  std::filesystem::path root;                       // the site root directory
  std::optional<std::filesystem::path> theme_root;  // the active theme's directory, if any
  std::string default_language = "en";
  std::map<std::string, jinja::Value> taxonomies;   // name to the get_taxonomy map
  nlohmann::json params = nlohmann::json::object(); // site params with theme defaults and overrides
};

// The taxonomy table: one map {name, url, terms} per taxonomy, a later name replacing an earlier.
std::map<std::string, jinja::Value> taxonomy_table(const TaxonomyIndex& index);

// The file a template names: leading "/" removed, tried under "static" of the site root, the
// site root, then "static" of the theme and the theme; the first regular file (links followed).
// Nothing when none exists; fails when no file is found and a candidate leaves its directory
// (".." climbing out, or a symbolic link pointing outside).
Result<std::optional<std::filesystem::path>> resolve_static_file(const BuiltinContext& context,
                                                                 std::string_view path);

// The first 5 bytes of the SHA-256 of the resolved file as 10 lowercase hex digits; nothing when
// the path does not resolve or cannot be read; fails as resolve_static_file does.
Result<std::optional<std::string>> file_fingerprint(const BuiltinContext& context, std::string_view path);

// The URL get_url gives `path` before any fingerprint: leading "/" and one "static/" (or
// "static\\") removed, then "/" in front.
std::string static_url(std::string_view path);

// `trans`: the text under params.translations.{lang}.{key}, else the key.
std::string translate_key(const nlohmann::json& params, const std::string& key, const std::string& lang);

// Registers now, get_url, get_hash, load_data, trans, get_taxonomy and get_image_metadata in
// that order. `clock` must outlive the environment; `fetch` sets load_data's remote limits.
void register_globals(jinja::Environment& env, std::shared_ptr<const BuiltinContext> context,
                      const Clock& clock = system_clock(), FetchOptions fetch = {});

}  // namespace pelmor
