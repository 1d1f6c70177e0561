// Records of the SEO and injection hooks: SeoInput, SeoMeta (with OpenGraph and TwitterCard),
// InjectContext, and InjectTag, the one record read as an untagged union.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "protocol/record_forward.h"
#include "protocol/site_records.h"

namespace pelmor::protocol {

struct OpenGraph {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image;
  std::optional<std::string> site_name;
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const OpenGraph&) const = default;
};

struct TwitterCard {
  std::optional<std::string> card;
  std::optional<std::string> image;
  std::optional<std::string> site;
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const TwitterCard&) const = default;
};

struct SeoMeta {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> canonical;
  std::optional<std::string> robots;
  OpenGraph open_graph;
  TwitterCard twitter;
  std::vector<nlohmann::json> json_ld;
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const SeoMeta&) const = default;
};

struct SeoInput {
  PageView page;
  SiteConfig config;
  SeoMeta current;
};

struct InjectContext {
  PageView page;
  SiteConfig config;
};

struct ScriptTag {
  std::string src;
  std::optional<std::string> integrity;
  bool async = false;
  bool defer = false;
  std::optional<std::string> type_;
  bool operator==(const ScriptTag&) const = default;
};

struct StylesheetTag {
  std::string href;
  std::optional<std::string> integrity;
  bool operator==(const StylesheetTag&) const = default;
};

struct MetaTag {
  std::string name;
  std::string content;
  bool operator==(const MetaTag&) const = default;
};

// HTML text inserted verbatim.
struct RawTag {
  std::string html;
  bool operator==(const RawTag&) const = default;
};

using InjectTag = std::variant<ScriptTag, StylesheetTag, MetaTag, RawTag>;

PELMOR_JSON_RECORD(OpenGraph);
PELMOR_JSON_RECORD(TwitterCard);
PELMOR_JSON_RECORD(SeoMeta);
PELMOR_JSON_RECORD(SeoInput);
PELMOR_JSON_RECORD(InjectContext);
PELMOR_JSON_RECORD(ScriptTag);
PELMOR_JSON_RECORD(StylesheetTag);
PELMOR_JSON_RECORD(MetaTag);

// One inject output: a JSON array of tags; a bad element fails the whole list.
Result<std::vector<InjectTag>> deserialize_inject_tags(std::string_view text);

}  // namespace pelmor::protocol

namespace pelmor::json {
// Read only: a tagged object or array ("script", "stylesheet", "meta", or 0 to 2), else a bare
// string as raw HTML; anything else is "data did not match any variant of untagged enum InjectTag".
template <>
struct Codec<protocol::InjectTag, void> {
  static bool read(JsonReader& reader, protocol::InjectTag& tag);
  static void write(JsonWriter& writer, const protocol::InjectTag& tag);
};
}  // namespace pelmor::json
