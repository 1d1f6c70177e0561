// SiteSettings: the model of a site's site.kdl, read once per build (and by the checker, the
// deploy, the dev server and the editor) and consulted by every subsystem. Fields are in their
// defined order; defaults are those of a site.kdl that gives only a title.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/config_error.h"
#include "core/error.h"

namespace pelmor {

struct TaxonomyEntry {
  std::string name;
};

struct LanguageEntry {
  std::string code;
};

enum class JsxRuntime { Automatic, Classic };
// "automatic", "classic".
const char* to_string(JsxRuntime value);

struct TsOptions {
  JsxRuntime jsx = JsxRuntime::Automatic;
  bool minify = true;
  std::string target = "esnext";
};

struct PermalinkConfig {
  std::optional<std::string> page;
  std::optional<std::string> section;
};

enum class VariantFormat { Auto, Jpeg, Png, Webp, Avif };
// "auto", "jpeg", "png", "webp", "avif".
const char* to_string(VariantFormat value);

struct ImageSettings {
  bool enabled = false;
  std::vector<std::uint32_t> widths{640, 1024, 1920};
  std::uint8_t quality = 80;
  bool auto_orient = true;
  VariantFormat format = VariantFormat::Auto;
};

struct CheckSettings {
  bool external_links = false;
};

struct DeployTarget {
  std::string name;
  std::string provider;  // empty when the target names none
  nlohmann::json params = nlohmann::json::object();  // every key of the block, `provider` too
};

struct DeploySettings {
  std::vector<DeployTarget> targets;
};

struct McpSettings {
  std::optional<std::string> token;  // never empty when present
};

struct MenuItem {
  std::string label;
  std::string url;
  std::int64_t weight = 0;
};

enum class SearchFormat { Json, FuseJson, FuseJavascript, ElasticlunrJson };
// "json", "fuse_json", "fuse_javascript", "elasticlunr_json".
const char* to_string(SearchFormat value);

struct SearchSettings {
  SearchFormat format = SearchFormat::Json;
  bool include_title = true;
  bool include_content = true;
  bool include_description = false;
  bool include_date = false;
  bool include_path = false;
  std::optional<std::uint64_t> truncate_content_length;
};

struct SandboxLimits {
  std::uint64_t fuel = 10000000;
  std::uint32_t memory_pages = 512;
  std::uint64_t timeout_secs = 30;
};

struct SiteSettings {
  std::string title;
  std::optional<std::string> base_url;
  std::string default_language = "en";
  std::string output_dir = "public";
  std::filesystem::path base_path;
  std::vector<TaxonomyEntry> taxonomies;
  bool minify_html = false;
  std::vector<LanguageEntry> languages;
  std::optional<std::string> theme;
  nlohmann::json params = nlohmann::json::object();
  TsOptions ts;
  PermalinkConfig permalink;
  ImageSettings image;
  CheckSettings check;
  DeploySettings deploy;
  McpSettings mcp;
  std::map<std::string, nlohmann::json> plugins;  // plugin name to its configuration object
  std::map<std::string, std::vector<MenuItem>> menu;  // language code to items by weight
  SearchSettings search;
  SandboxLimits sandbox;
};

// The site's language codes: the default language first, then each configured code not yet
// listed (exact comparison).
std::vector<std::string> list_site_languages(const SiteSettings& settings);

// Reads `root`/site.kdl. Fails (always as a message) when the file cannot be read or parsed,
// has no text `title`, or has a bad `search.format` or `search.truncate_content_length`.
Result<SiteSettings, ConfigError> load_site_settings(const std::filesystem::path& root);

// The same from text already read; `root` only fills `base_path`.
Result<SiteSettings, ConfigError> parse_site_settings(std::string_view text, const std::filesystem::path& root);

}  // namespace pelmor
