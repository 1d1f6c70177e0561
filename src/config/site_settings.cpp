/*
 * Turns the text of site.kdl into SiteSettings. parse_site_settings reads the top-level keys, then
 * hands each named block (ts, image, plugins, deploy, menu, search, sandbox) to a reader that
 * starts from the struct's defaults and overwrites only the keys it finds with a usable value.
 * Most readers never fail: a missing or wrongly typed value keeps the default. Only a failed
 * parse, a missing title or a bad search block abort the load. load_site_settings just reads
 * root/site.kdl and passes the text on.
 */
#include "config/site_settings.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "config/config_file.h"
#include "config/config_text.h"
#include "config/kdl_values.h"

namespace pelmor {

const char* to_string(JsxRuntime value) { return value == JsxRuntime::Classic ? "classic" : "automatic"; }

const char* to_string(VariantFormat value) {
  switch (value) {
    case VariantFormat::Auto: return "auto";
    case VariantFormat::Jpeg: return "jpeg";
    case VariantFormat::Png: return "png";
    case VariantFormat::Webp: return "webp";
    case VariantFormat::Avif: return "avif";
  }
  // Reached only for a value outside the listed enumerators, which falls back to the name of the
  // default.
  return "auto";
}

const char* to_string(SearchFormat value) {
  switch (value) {
    case SearchFormat::Json: return "json";
    case SearchFormat::FuseJson: return "fuse_json";
    case SearchFormat::FuseJavascript: return "fuse_javascript";
    case SearchFormat::ElasticlunrJson: return "elasticlunr_json";
  }
  return "json";
}

// Seeding the list with the default language puts it first even when `languages` omits it. Each
// later code is added only if not already present, so codes fr, en, fr with default en give en,
// fr.
std::vector<std::string> list_site_languages(const SiteSettings& settings) {
  std::vector<std::string> out{settings.default_language};
  for (const auto& lang : settings.languages) {
    if (std::find(out.begin(), out.end(), lang.code) == out.end()) out.push_back(lang.code);
  }
  return out;
}

namespace {

using Nodes = std::vector<kdl::Node>;

// An unsigned decimal of at most `max`: optional "+", then digits only.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max) {
  // The plus is dropped before the emptiness test, so "+" alone is rejected. A minus sign fails as
  // a non-digit.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t acc = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests acc*10+d <= max without overflowing. With max 255, "256" reaches acc 25 and d 6, and
    // 25 > (255-6)/10 = 24 rejects it, while "255" passes with 25 <= 25.
    if (acc > (max - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  return acc;
}

// Null both when the key is absent and when its node has no braces block, so each reader treats
// both cases as "keep the defaults".
const Nodes* block_of(const Nodes& nodes, std::string_view key) {
  const kdl::Node* node = kdl::find_node(nodes, key);
  return node && node->children ? &*node->children : nullptr;
}

// Only a text value counts; a number or boolean property is treated as absent.
std::optional<std::string> text_property(const kdl::Node& node, std::string_view key) {
  const kdl::Value* v = node.property(key);
  if (v && v->is_string()) return v->text;
  return std::nullopt;
}

std::optional<std::string> text_value(const kdl::Node& node) {
  const kdl::Value* v = node.first_value();
  if (v && v->is_string()) return v->text;
  return std::nullopt;
}

TsOptions read_ts(const Nodes* block) {
  TsOptions ts;
  if (!block) return ts;
  // Matched without regard to ASCII case. Any other text leaves the Automatic default, with no
  // error.
  if (auto jsx = child_string_value(*block, "jsx")) {
    std::string lower = ascii_lower(*jsx);
    if (lower == "automatic") ts.jsx = JsxRuntime::Automatic;
    else if (lower == "classic") ts.jsx = JsxRuntime::Classic;
  }
  if (auto minify = child_bool_value(*block, "minify")) ts.minify = *minify;
  if (auto target = child_string_value(*block, "target")) ts.target = *target;
  return ts;
}

ImageSettings read_image(const Nodes* block) {
  ImageSettings image;
  if (!block) return image;
  if (auto v = child_bool_value(*block, "enabled")) image.enabled = *v;
  if (auto v = child_bool_value(*block, "auto_orient")) image.auto_orient = *v;
  if (auto format = child_string_value(*block, "format")) {
    // Trimmed and lowercased, so " JPG " selects Jpeg. Any unrecognised text selects Auto.
    std::string f = ascii_lower(trim_white_space(*format));
    if (f == "jpeg" || f == "jpg") image.format = VariantFormat::Jpeg;
    else if (f == "png") image.format = VariantFormat::Png;
    else if (f == "webp") image.format = VariantFormat::Webp;
    else if (f == "avif") image.format = VariantFormat::Avif;
    else image.format = VariantFormat::Auto;
  }
  // Widths come as one text of separate numbers. Pieces that are not unsigned decimals within the
  // 32-bit limit are dropped, so "640 x 1280" gives 640, 1280. If no piece is usable, the default
  // list stays.
  if (auto widths = child_string_value(*block, "widths")) {
    std::vector<std::uint32_t> read;
    for (auto piece : split_white_space(*widths, true)) {
      if (auto w = parse_unsigned_text(piece, std::numeric_limits<std::uint32_t>::max())) {
        read.push_back(static_cast<std::uint32_t>(*w));
      }
    }
    if (!read.empty()) image.widths = std::move(read);
  }
  // Quality takes an integer or a decimal text in 0..255. Anything else, such as 300 or -1, keeps
  // the default 80.
  if (const kdl::Value* q = child_value(*block, "quality")) {
    if (q->is_integer() && q->integer >= 0 && q->integer <= 255) {
      image.quality = static_cast<std::uint8_t>(q->integer);
    } else if (q->is_string()) {
      if (auto v = parse_unsigned_text(q->text, 255)) image.quality = static_cast<std::uint8_t>(*v);
    }
  }
  return image;
}

// Each plugin node is keyed by its first entry as text, and nodes without one are skipped. A
// repeated name overwrites the earlier configuration. A plugin without a block gets an empty
// object.
std::map<std::string, nlohmann::json> read_plugins(const Nodes* block) {
  std::map<std::string, nlohmann::json> plugins;
  if (!block) return plugins;
  for (const auto& node : *block) {
    if (node.name != "plugin") continue;
    auto name = text_value(node);
    if (!name) continue;
    plugins[*name] = node_children_to_json(node).value_or(nlohmann::json::object());
  }
  return plugins;
}

// Unlike plugins, targets keep file order, and duplicate names are all kept.
DeploySettings read_deploy(const Nodes* block) {
  DeploySettings deploy;
  if (!block) return deploy;
  for (const auto& node : *block) {
    if (node.name != "target") continue;
    auto name = text_value(node);
    if (!name) continue;
    DeployTarget target;
    target.name = *name;
    target.params = node_children_to_json(node).value_or(nlohmann::json::object());
    // The provider is copied out of the params but also stays in them. A provider that is not text
    // leaves the field empty.
    auto it = target.params.find("provider");
    if (it != target.params.end() && it->is_string()) target.provider = it->get<std::string>();
    deploy.targets.push_back(std::move(target));
  }
  return deploy;
}

// Both a text label (the first entry) and a text url property are required, or the item is
// dropped. A weight that is not a 64-bit integer becomes 0 rather than failing.
std::optional<MenuItem> read_menu_item(const kdl::Node& node) {
  auto label = text_value(node);
  auto url = text_property(node, "url");
  if (!label || !url) return std::nullopt;
  MenuItem item{*label, *url, 0};
  if (const kdl::Value* w = node.property("weight")) item.weight = value_as_i64(*w).value_or(0);
  return item;
}

// The stable sort keeps file order among equal weights: weights 5, 0, 5 put the 0 item first, then
// the two 5 items in their original order.
void sort_by_weight(std::vector<MenuItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const MenuItem& a, const MenuItem& b) { return a.weight < b.weight; });
}

// Top-level item nodes go to default_language. Each lang block replaces the whole list for its
// code. A lang block naming the default language therefore discards default items read before it,
// while top-level items after it are appended. A later lang block with the same code replaces an
// earlier one.
std::map<std::string, std::vector<MenuItem>> read_menu(const Nodes* block, const std::string& default_language) {
  std::map<std::string, std::vector<MenuItem>> menu;
  if (!block) return menu;
  for (const auto& node : *block) {
    if (node.name == "item") {
      if (auto item = read_menu_item(node)) menu[default_language].push_back(std::move(*item));
    } else if (node.name == "lang") {
      auto code = text_value(node);
      // A lang node with no text code or no block adds no entry at all.
      if (!code || !node.children) continue;
      std::vector<MenuItem> items;
      for (const auto& child : *node.children) {
        if (child.name != "item") continue;
        if (auto item = read_menu_item(child)) items.push_back(std::move(*item));
      }
      sort_by_weight(items);
      menu[*code] = std::move(items);
    }
  }
  // Default-language items are sorted once, after the loop, because top-level item nodes may be
  // spread around lang blocks.
  auto it = menu.find(default_language);
  if (it != menu.end()) sort_by_weight(it->second);
  return menu;
}

// Unlike the other readers, this one can fail. A format that is not text, an unknown format name,
// and a length that is not a non-negative integer each abort the whole load.
Result<SearchSettings, ConfigError> read_search(const Nodes* block) {
  SearchSettings search;
  if (!block) return search;
  if (const kdl::Node* node = kdl::find_node(*block, "format")) {
    const kdl::Value* v = node->first_value();
    if (!v || !v->is_string()) {
      return fail(ConfigError::message("`search.format` must be a string, got: " + debug_kdl_node(*node)));
    }
    // Lowercased before matching, so spellings such as FuseJS or Lunr are accepted. The error
    // message shows the lowercased text.
    std::string f = ascii_lower(v->text);
    if (f == "json") search.format = SearchFormat::Json;
    else if (f == "fuse_json" || f == "fusejson") search.format = SearchFormat::FuseJson;
    else if (f == "fuse_javascript" || f == "fusejavascript" || f == "fuse_js" || f == "fusejs")
      search.format = SearchFormat::FuseJavascript;
    else if (f == "elasticlunr_json" || f == "elasticlunrjson" || f == "elasticlunr" || f == "lunr")
      search.format = SearchFormat::ElasticlunrJson;
    else
      return fail(ConfigError::message("unknown `search.format` value `" + f +
                                       "` (expected one of: json, fuse_json, fuse_javascript, elasticlunr_json)"));
  }
  if (auto v = child_bool_value(*block, "include_title")) search.include_title = *v;
  if (auto v = child_bool_value(*block, "include_content")) search.include_content = *v;
  if (auto v = child_bool_value(*block, "include_description")) search.include_description = *v;
  if (auto v = child_bool_value(*block, "include_date")) search.include_date = *v;
  if (auto v = child_bool_value(*block, "include_path")) search.include_path = *v;
  if (const kdl::Node* node = kdl::find_node(*block, "truncate_content_length")) {
    const kdl::Value* v = node->first_value();
    // A node with no entry is reported as None. A text such as "200" is rejected here, because
    // value_as_i64 takes only integers.
    std::optional<std::int64_t> n = v ? value_as_i64(*v) : std::nullopt;
    if (!n) {
      return fail(ConfigError::message("`search.truncate_content_length` must be an integer, got: " +
                                       (v ? debug_kdl_value(*v) : std::string("None"))));
    }
    if (*n < 0) {
      return fail(ConfigError::message("`search.truncate_content_length` must be non-negative, got " +
                                       std::to_string(*n)));
    }
    search.truncate_content_length = static_cast<std::uint64_t>(*n);
  }
  return search;
}

SandboxLimits read_sandbox(const Nodes* block) {
  SandboxLimits sandbox;
  if (!block) return sandbox;
  // A negative limit would wrap to an unbounded one; it keeps the default instead.
  if (auto v = child_integer_value(*block, "fuel"); v && *v >= 0) sandbox.fuel = static_cast<std::uint64_t>(*v);
  // memory_pages must also fit 32 bits, so 5000000000 keeps 512. For all three limits, a text
  // holding a decimal is accepted through child_integer_value.
  if (auto v = child_integer_value(*block, "memory_pages");
      v && *v >= 0 && *v <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
    sandbox.memory_pages = static_cast<std::uint32_t>(*v);
  if (auto v = child_integer_value(*block, "timeout"); v && *v >= 0) sandbox.timeout_secs = static_cast<std::uint64_t>(*v);
  return sandbox;
}

}  // namespace

// Keys are read in this order with SiteSettings defaults underneath. The menu must come after
// default_language, because top-level menu items are filed under it.
Result<SiteSettings, ConfigError> parse_site_settings(std::string_view text, const std::filesystem::path& root) {
  auto doc = parse_config_kdl(text, "site.kdl");
  if (!doc.ok()) return fail(std::move(doc).error());
  const Nodes& top = doc.value().nodes;

  SiteSettings s;
  auto title = child_string_value(top, "title");
  // title is the only required key. A title that is not text counts as missing.
  if (!title) return fail(ConfigError::message("missing required `title` in site.kdl"));
  s.title = std::move(*title);
  s.base_url = child_string_value(top, "base_url");
  if (auto v = child_string_value(top, "default_language")) s.default_language = std::move(*v);
  if (auto v = child_string_value(top, "output_dir")) s.output_dir = std::move(*v);
  std::error_code ec;
  // canonical fails, for example, when root does not exist. base_path then keeps root exactly as
  // given, relative or not.
  s.base_path = std::filesystem::canonical(root, ec);
  if (ec) s.base_path = root;

  // Taxonomies, and languages below, take their text from a name or code property rather than the
  // first entry. Nodes of other names, or without that property, are skipped.
  if (const Nodes* block = block_of(top, "taxonomies")) {
    for (const auto& node : *block) {
      if (node.name != "taxonomy") continue;
      if (auto name = text_property(node, "name")) s.taxonomies.push_back(TaxonomyEntry{*name});
    }
  }
  s.minify_html = child_bool_value(top, "minify_html").value_or(false);
  if (const Nodes* block = block_of(top, "languages")) {
    for (const auto& node : *block) {
      if (node.name != "language") continue;
      if (auto code = text_property(node, "code")) s.languages.push_back(LanguageEntry{*code});
    }
  }
  s.theme = child_string_value(top, "theme");
  if (const Nodes* block = block_of(top, "params")) s.params = kdl_children_to_json(*block);
  s.ts = read_ts(block_of(top, "ts"));
  s.plugins = read_plugins(block_of(top, "plugins"));
  if (const Nodes* block = block_of(top, "permalink")) {
    s.permalink.page = child_string_value(*block, "page");
    s.permalink.section = child_string_value(*block, "section");
  }
  s.image = read_image(block_of(top, "image"));
  if (const Nodes* block = block_of(top, "check")) {
    s.check.external_links = child_bool_value(*block, "external_links").value_or(false);
  }
  s.deploy = read_deploy(block_of(top, "deploy"));
  if (const Nodes* block = block_of(top, "mcp")) {
    auto token = child_string_value(*block, "token");
    // An empty token is stored as no token, which keeps McpSettings' rule that a present token is
    // never empty.
    if (token && !token->empty()) s.mcp.token = std::move(token);
  }
  s.menu = read_menu(block_of(top, "menu"), s.default_language);
  // A search error discards everything read so far; only the error is returned.
  auto search = read_search(block_of(top, "search"));
  if (!search.ok()) return fail(std::move(search).error());
  s.search = std::move(search).value();
  s.sandbox = read_sandbox(block_of(top, "sandbox"));
  return s;
}

Result<SiteSettings, ConfigError> load_site_settings(const std::filesystem::path& root) {
  auto text = read_config_text(root / "site.kdl");
  if (!text.ok()) return fail(std::move(text).error());
  return parse_site_settings(text.value(), root);
}

}  // namespace pelmor
