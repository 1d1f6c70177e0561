// What plugins see of the site and its pages, and the content-discovery exchange:
// SiteConfig, PageView, ParsedPage, ContentEntry, DiscoveryInput/Output, VirtualPage/Body.
// Plain data; JSON forms through protocol/record_json.h.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/record_forward.h"

namespace pelmor::protocol {

struct SiteConfig {
  std::string title;
  std::optional<std::string> base_url;
  std::string default_language = "en";
  std::vector<std::string> languages;
  std::vector<std::string> taxonomies;
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const SiteConfig&) const = default;
};

struct PageView {
  std::string title;
  std::string url;
  std::optional<std::string> date;
  std::optional<std::string> author;
  std::optional<std::string> cover;
  std::optional<std::string> updated;
  bool draft = false;
  std::optional<std::string> section;
  std::optional<std::string> summary;
  std::string content;
  std::map<std::string, std::vector<std::string>> taxonomies;
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const PageView&) const = default;
};

struct ParsedPage {
  std::string path;
  std::string url;
  nlohmann::json front_matter = nlohmann::json::object();
  std::string raw_markdown;
  bool draft = false;
  bool operator==(const ParsedPage&) const = default;
};

enum class EntryKind { Page, Section };

struct ContentEntry {
  std::string path;
  EntryKind kind = EntryKind::Page;
  bool operator==(const ContentEntry&) const = default;
};

struct VirtualBody {
  enum class Kind { Markdown, Html };
  Kind kind = Kind::Markdown;
  std::string value;
  bool operator==(const VirtualBody&) const = default;
};

struct VirtualPage {
  std::string url;
  nlohmann::json front_matter = nlohmann::json::object();
  VirtualBody body;
  std::optional<std::string> template_name;  // "template" in JSON; absent means "page.html"
  bool operator==(const VirtualPage&) const = default;
};

struct DiscoveryInput {
  std::vector<ContentEntry> entries;
  std::vector<VirtualPage> virtual_pages;
};

struct DiscoveryOutput {
  std::vector<ContentEntry> entries;
  std::vector<VirtualPage> virtual_pages;
  bool operator==(const DiscoveryOutput&) const = default;
};

PELMOR_JSON_RECORD(SiteConfig);
PELMOR_JSON_RECORD(PageView);
PELMOR_JSON_RECORD(ParsedPage);
PELMOR_JSON_RECORD(ContentEntry);
PELMOR_JSON_RECORD(VirtualPage);
PELMOR_JSON_RECORD(DiscoveryInput);
PELMOR_JSON_RECORD(DiscoveryOutput);
PELMOR_JSON_KIND(EntryKind);

// The SiteConfig used where a returned record has no `config` member.
SiteConfig default_plugin_site_config();

std::string serialize_plugin_site_config(const SiteConfig& config);
// The record, or the reader's message ("missing field `title` at line 1 column 2").
Result<SiteConfig> deserialize_plugin_site_config(std::string_view text);
std::string serialize_page_view(const PageView& page);
Result<PageView> deserialize_page_view(std::string_view text);
Result<std::vector<ContentEntry>> deserialize_content_entry_list(std::string_view text);
Result<std::vector<VirtualPage>> deserialize_virtual_page_list(std::string_view text);
Result<VirtualBody> deserialize_virtual_body(std::string_view text);

}  // namespace pelmor::protocol

namespace pelmor::json {
// Adjacently tagged: {"kind": "html", "value": "..."} in either member order, or ["html", "..."].
template <>
struct Codec<protocol::VirtualBody, void> {
  static bool read(JsonReader& reader, protocol::VirtualBody& body);
  static void write(JsonWriter& writer, const protocol::VirtualBody& body);
};
}  // namespace pelmor::json
