/*
 * Registers the site, page and discovery records with the JSON layer and gives VirtualBody its own
 * adjacently tagged codec. Each descriptor is a static table built on first call, and its field
 * list sets the JSON names and the write order. The serialize and deserialize functions only wrap
 * record_json for one record or list. VirtualBody reads from an object or a two-element array and
 * is always written as an object.
 */
#include "protocol/site_records.h"

#include <array>

#include "protocol/record_json.h"

namespace pelmor::protocol {

using json::FreeObject;
using json::Presence;
using json::RecordDescriptor;
using json::field;

const RecordDescriptor<SiteConfig>& json_record_descriptor(const SiteConfig*) {
  static const RecordDescriptor<SiteConfig> d{
      "SiteConfig",
      {field<&SiteConfig::title>("title", Presence::Required),
       field<&SiteConfig::base_url>("base_url", Presence::Optional),
       field<&SiteConfig::default_language>("default_language", Presence::Default),
       field<&SiteConfig::languages>("languages", Presence::Default),
       field<&SiteConfig::taxonomies>("taxonomies", Presence::Default),
       field<&SiteConfig::extra, FreeObject>("extra", Presence::Default)}};
  return d;
}

// title, url and content are the only Required fields; the rest are Optional or Default.
const RecordDescriptor<PageView>& json_record_descriptor(const PageView*) {
  static const RecordDescriptor<PageView> d{
      "PageView",
      {field<&PageView::title>("title", Presence::Required), field<&PageView::url>("url", Presence::Required),
       field<&PageView::date>("date", Presence::Optional), field<&PageView::author>("author", Presence::Optional),
       field<&PageView::cover>("cover", Presence::Optional),
       field<&PageView::updated>("updated", Presence::Optional),
       field<&PageView::draft>("draft", Presence::Default),
       field<&PageView::section>("section", Presence::Optional),
       field<&PageView::summary>("summary", Presence::Optional),
       field<&PageView::content>("content", Presence::Required),
       field<&PageView::taxonomies>("taxonomies", Presence::Default),
       field<&PageView::extra, FreeObject>("extra", Presence::Default)}};
  return d;
}

const RecordDescriptor<ParsedPage>& json_record_descriptor(const ParsedPage*) {
  static const RecordDescriptor<ParsedPage> d{
      "ParsedPage",
      {field<&ParsedPage::path>("path", Presence::Required), field<&ParsedPage::url>("url", Presence::Required),
       field<&ParsedPage::front_matter, FreeObject>("front_matter", Presence::Default),
       field<&ParsedPage::raw_markdown>("raw_markdown", Presence::Required),
       field<&ParsedPage::draft>("draft", Presence::Default)}};
  return d;
}

// Names are indexed by the EntryKind value, so their order must follow the enum: page for Page,
// section for Section.
const json::KindInfo& json_kind_info(const EntryKind*) {
  static constexpr std::array<std::string_view, 2> names{"page", "section"};
  static const json::KindInfo info{"EntryKind", names.data(), names.size()};
  return info;
}

const RecordDescriptor<ContentEntry>& json_record_descriptor(const ContentEntry*) {
  static const RecordDescriptor<ContentEntry> d{
      "ContentEntry",
      {field<&ContentEntry::path>("path", Presence::Required), field<&ContentEntry::kind>("kind", Presence::Default)}};
  return d;
}

const RecordDescriptor<VirtualPage>& json_record_descriptor(const VirtualPage*) {
  static const RecordDescriptor<VirtualPage> d{
      "VirtualPage",
      {field<&VirtualPage::url>("url", Presence::Required),
       field<&VirtualPage::front_matter, FreeObject>("front_matter", Presence::Default),
       field<&VirtualPage::body>("body", Presence::Required),
       field<&VirtualPage::template_name>("template", Presence::Optional)}};
  return d;
}

const RecordDescriptor<DiscoveryInput>& json_record_descriptor(const DiscoveryInput*) {
  static const RecordDescriptor<DiscoveryInput> d{
      "DiscoveryInput",
      {field<&DiscoveryInput::entries>("entries", Presence::Required),
       field<&DiscoveryInput::virtual_pages>("virtual_pages", Presence::Required)}};
  return d;
}

// Unlike DiscoveryInput, neither list is Required here.
const RecordDescriptor<DiscoveryOutput>& json_record_descriptor(const DiscoveryOutput*) {
  static const RecordDescriptor<DiscoveryOutput> d{
      "DiscoveryOutput",
      {field<&DiscoveryOutput::entries>("entries", Presence::Default),
       field<&DiscoveryOutput::virtual_pages>("virtual_pages", Presence::Default)}};
  return d;
}

// A value-initialized record: empty title, no base URL, default language "en", no languages or
// taxonomies, and an empty extra object.
SiteConfig default_plugin_site_config() { return SiteConfig{}; }

std::string serialize_plugin_site_config(const SiteConfig& config) { return write_record_json(config); }
Result<SiteConfig> deserialize_plugin_site_config(std::string_view text) { return read_record_json<SiteConfig>(text); }
std::string serialize_page_view(const PageView& page) { return write_record_json(page); }
Result<PageView> deserialize_page_view(std::string_view text) { return read_record_json<PageView>(text); }
Result<std::vector<ContentEntry>> deserialize_content_entry_list(std::string_view text) {
  return read_record_json<std::vector<ContentEntry>>(text);
}
Result<std::vector<VirtualPage>> deserialize_virtual_page_list(std::string_view text) {
  return read_record_json<std::vector<VirtualPage>>(text);
}
Result<VirtualBody> deserialize_virtual_body(std::string_view text) { return read_record_json<VirtualBody>(text); }

}  // namespace pelmor::protocol

namespace pelmor::json {

namespace {
// body_kind casts the matched position to VirtualBody::Kind and write indexes by the kind. So this
// order must follow the enum: markdown, then html.
constexpr std::array<std::string_view, 2> kBodyKinds{"markdown", "html"};

// Reads the kind text into body.kind. A non-string fails inside read_string, and an unknown name
// fails with a message that lists the allowed ones.
bool body_kind(JsonReader& reader, protocol::VirtualBody& body) {
  std::string name;
  if (!reader.read_string(name)) return false;
  for (std::size_t i = 0; i < kBodyKinds.size(); ++i) {
    if (kBodyKinds[i] == name) {
      body.kind = static_cast<protocol::VirtualBody::Kind>(i);
      return true;
    }
  }
  return reader.fail("unknown variant `" + name + "`, expected " + describe_names(kBodyKinds.data(), kBodyKinds.size()));
}
}  // namespace

bool Codec<protocol::VirtualBody, void>::read(JsonReader& reader, protocol::VirtualBody& body) {
  // Reset first so that nothing from an earlier value survives a partial read.
  body = protocol::VirtualBody{};
  JsonKind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind == JsonKind::Object) {
    if (!reader.begin_object()) return false;
    bool has_kind = false, has_value = false, has;
    std::string key;
    // Members may come in any order, kind and value each at most once, and other keys are skipped.
    // So {"value": "<p>", "kind": "html", "x": 1} reads as Html.
    while (reader.next_key(has, key) && has) {
      if (key == "kind") {
        if (has_kind) return reader.fail("duplicate field `kind`");
        has_kind = true;
        if (!body_kind(reader, body)) return false;
      } else if (key == "value") {
        if (has_value) return reader.fail("duplicate field `value`");
        has_value = true;
        if (!reader.read_string(body.value)) return false;
      } else if (!reader.skip_value()) {
        return false;
      }
    }
    // The loop ends both at the closing brace and when next_key fails; failed() tells the two
    // apart before the missing-field checks.
    if (reader.failed()) return false;
    if (!has_kind) return reader.fail("missing field `kind`");
    if (!has_value) return reader.fail("missing field `value`");
    return true;
  }
  if (kind == JsonKind::Array) {
    if (!reader.begin_array()) return false;
    std::size_t count = 0;
    bool has;
    while (reader.next_element(has) && has) {
      // Element 0 is the kind and element 1 the value. Later elements are skipped so the count is
      // complete for the length message: ["html", "x", 1] fails with invalid length 3, and
      // ["html"] with invalid length 1.
      bool ok = count == 0 ? body_kind(reader, body) : count == 1 ? reader.read_string(body.value) : reader.skip_value();
      if (!ok) return false;
      ++count;
    }
    if (reader.failed()) return false;
    if (count != 2) return reader.fail("invalid length " + std::to_string(count) + ", expected adjacently tagged enum VirtualBody");
    return true;
  }
  // Strings, numbers and other values that are not containers fail as an invalid type.
  return reader.fail_invalid_type("adjacently tagged enum VirtualBody");
}

// Always the object form with kind before value, which the object branch above reads back.
void Codec<protocol::VirtualBody, void>::write(JsonWriter& writer, const protocol::VirtualBody& body) {
  writer.begin_object();
  writer.key("kind");
  writer.string(kBodyKinds[static_cast<std::size_t>(body.kind)]);
  writer.key("value");
  writer.string(body.value);
  writer.end_object();
}

}  // namespace pelmor::json
