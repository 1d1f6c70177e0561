/*
 * Registers the SEO and injection records with the JSON layer and gives InjectTag its own codec.
 * Each descriptor is a static table built on first call. Its field list sets the JSON names and
 * the write order, and for the tag records it also sets the element positions of the array form.
 * Reading an InjectTag captures the value's text once. It then tries that text as a tagged object
 * or array and after that as a bare string, each with a fresh reader, so a failed try never puts
 * the caller's reader into a failed state.
 */
#include "protocol/seo_records.h"

#include <array>

#include "protocol/record_json.h"

namespace pelmor::protocol {

using json::FreeObject;
using json::Presence;
using json::RecordDescriptor;
using json::field;

const RecordDescriptor<OpenGraph>& json_record_descriptor(const OpenGraph*) {
  static const RecordDescriptor<OpenGraph> d{
      "OpenGraph",
      {field<&OpenGraph::title>("title", Presence::Optional),
       field<&OpenGraph::description>("description", Presence::Optional),
       field<&OpenGraph::image>("image", Presence::Optional),
       field<&OpenGraph::site_name>("site_name", Presence::Optional),
       field<&OpenGraph::extra, FreeObject>("extra", Presence::Default)}};
  return d;
}

const RecordDescriptor<TwitterCard>& json_record_descriptor(const TwitterCard*) {
  static const RecordDescriptor<TwitterCard> d{
      "TwitterCard",
      {field<&TwitterCard::card>("card", Presence::Optional), field<&TwitterCard::image>("image", Presence::Optional),
       field<&TwitterCard::site>("site", Presence::Optional),
       field<&TwitterCard::extra, FreeObject>("extra", Presence::Default)}};
  return d;
}

const RecordDescriptor<SeoMeta>& json_record_descriptor(const SeoMeta*) {
  static const RecordDescriptor<SeoMeta> d{
      "SeoMeta",
      {field<&SeoMeta::title>("title", Presence::Optional),
       field<&SeoMeta::description>("description", Presence::Optional),
       field<&SeoMeta::canonical>("canonical", Presence::Optional),
       field<&SeoMeta::robots>("robots", Presence::Optional),
       field<&SeoMeta::open_graph>("open_graph", Presence::Default),
       field<&SeoMeta::twitter>("twitter", Presence::Default),
       field<&SeoMeta::json_ld>("json_ld", Presence::Default),
       field<&SeoMeta::extra, FreeObject>("extra", Presence::Default)}};
  return d;
}

const RecordDescriptor<SeoInput>& json_record_descriptor(const SeoInput*) {
  static const RecordDescriptor<SeoInput> d{
      "SeoInput",
      {field<&SeoInput::page>("page", Presence::Required), field<&SeoInput::config>("config", Presence::Required),
       field<&SeoInput::current>("current", Presence::Required)}};
  return d;
}

const RecordDescriptor<InjectContext>& json_record_descriptor(const InjectContext*) {
  static const RecordDescriptor<InjectContext> d{
      "InjectContext",
      {field<&InjectContext::page>("page", Presence::Required),
       field<&InjectContext::config>("config", Presence::Required)}};
  return d;
}

// In the array form these positions are the elements after the tag: ["script", "a.js", "sha"]
// fills src and integrity, and async and defer stay false. The JSON key of type_ keeps its
// trailing underscore.
const RecordDescriptor<ScriptTag>& json_record_descriptor(const ScriptTag*) {
  static const RecordDescriptor<ScriptTag> d{
      "ScriptTag",
      {field<&ScriptTag::src>("src", Presence::Required),
       field<&ScriptTag::integrity>("integrity", Presence::Optional),
       field<&ScriptTag::async>("async", Presence::Default), field<&ScriptTag::defer>("defer", Presence::Default),
       field<&ScriptTag::type_>("type_", Presence::Optional)}};
  return d;
}

const RecordDescriptor<StylesheetTag>& json_record_descriptor(const StylesheetTag*) {
  static const RecordDescriptor<StylesheetTag> d{
      "StylesheetTag",
      {field<&StylesheetTag::href>("href", Presence::Required),
       field<&StylesheetTag::integrity>("integrity", Presence::Optional)}};
  return d;
}

// Both members are required, so the array form needs three elements, as in ["meta", "robots",
// "noindex"]. ["meta", "robots"] fails.
const RecordDescriptor<MetaTag>& json_record_descriptor(const MetaTag*) {
  static const RecordDescriptor<MetaTag> d{
      "MetaTag",
      {field<&MetaTag::name>("name", Presence::Required), field<&MetaTag::content>("content", Presence::Required)}};
  return d;
}

Result<std::vector<InjectTag>> deserialize_inject_tags(std::string_view text) {
  return read_record_json<std::vector<InjectTag>>(text);
}

}  // namespace pelmor::protocol

namespace pelmor::json {

namespace {

using protocol::InjectTag;

// A name's position here is the index of its alternative in InjectTag (script 0, stylesheet 1,
// meta 2). Both tag reading and writing depend on this match.
constexpr std::array<std::string_view, 3> kTagNames{"script", "stylesheet", "meta"};

// The alternative a `tag` value selects: its exact lower-case name or its position.
bool read_tag_value(JsonReader& r, std::size_t& index) {
  JsonKind kind;
  if (!r.peek_kind(kind)) return false;
  if (kind == JsonKind::String) {
    std::string name;
    if (!r.read_string(name)) return false;
    for (std::size_t i = 0; i < kTagNames.size(); ++i) {
      if (kTagNames[i] == name) {
        index = i;
        return true;
      }
    }
    // Matching is exact, so "Script" selects nothing.
    return false;
  }
  if (kind == JsonKind::Number) {
    JsonNumber n;
    // A number selects by position only when the reader classes it as Unsigned and it is below 3.
    // So 1 picks stylesheet, and 3 fails.
    if (!r.read_number(n) || n.kind != JsonNumber::Kind::Unsigned || n.u >= kTagNames.size()) return false;
    index = static_cast<std::size_t>(n.u);
    return true;
  }
  return false;
}

// Maps the array elements after the tag onto R's fields by position. out is reset first, so fields
// past the given elements keep their defaults. None of those fields may be Required, and more
// elements than fields also fail.
template <class R>
bool read_alternative_tail(JsonReader& r, R& out) {
  const auto& desc = json_record_descriptor(static_cast<const R*>(nullptr));
  out = R{};
  std::size_t count = 0;
  bool has;
  while (r.next_element(has) && has) {
    if (count >= desc.fields.size() || !desc.fields[count].read(r, out)) return false;
    ++count;
  }
  // The loop also ends when next_element fails, so the failed state tells a read error apart from
  // the closing bracket.
  if (r.failed()) return false;
  for (std::size_t i = count; i < desc.fields.size(); ++i) {
    if (desc.fields[i].presence == Presence::Required) return false;
  }
  return true;
}

// Reads the whole captured span into alternative R with a fresh reader. read_tagged has already
// checked the tag, so the array form reads it again only to step past it.
template <class R>
bool read_alternative(std::string_view span, bool array_form, InjectTag& tag) {
  R alt{};
  if (array_form) {
    JsonReader r(span);
    bool has;
    std::size_t ignored;
    if (!r.begin_array() || !r.next_element(has) || !has || !read_tag_value(r, ignored)) return false;
    if (!read_alternative_tail(r, alt)) return false;
  } else {
    // The `tag` member is no field of the alternative, so the record reader skips it.
    JsonReader r(span);
    if (!read_record(r, alt, json_record_descriptor(static_cast<const R*>(nullptr)))) return false;
  }
  tag = std::move(alt);
  return true;
}

// This first pass over the span only finds which alternative is named; read_alternative reads the
// fields in a second pass. Any kind other than object or array returns false, so the caller can
// then try the bare-string form.
bool read_tagged(std::string_view span, InjectTag& tag) {
  JsonReader r(span);
  JsonKind kind;
  if (!r.peek_kind(kind)) return false;
  std::size_t index = 0;
  bool array_form = kind == JsonKind::Array;
  if (kind == JsonKind::Object) {
    if (!r.begin_object()) return false;
    int tags = 0;
    bool has;
    std::string key;
    while (r.next_key(has, key) && has) {
      if (key == "tag") {
        // The tag member may sit anywhere among the keys, but only once, and other keys are
        // skipped in this pass. So {"href": "a.css", "tag": "stylesheet"} selects StylesheetTag.
        if (++tags > 1 || !read_tag_value(r, index)) return false;
      } else if (!r.skip_value()) {
        return false;
      }
    }
    if (r.failed() || tags != 1) return false;
  } else if (array_form) {
    bool has;
    if (!r.begin_array() || !r.next_element(has) || !has || !read_tag_value(r, index)) return false;
  } else {
    return false;
  }
  switch (index) {
    case 0: return read_alternative<protocol::ScriptTag>(span, array_form, tag);
    case 1: return read_alternative<protocol::StylesheetTag>(span, array_form, tag);
    // read_tag_value only yields 0 to 2, so default stands for meta alone.
    default: return read_alternative<protocol::MetaTag>(span, array_form, tag);
  }
}

}  // namespace

// First consumes exactly one value from the outer reader, whatever its shape, then decides its
// meaning from the captured text.
bool Codec<InjectTag, void>::read(JsonReader& reader, InjectTag& tag) {
  std::size_t start = reader.offset();
  if (!reader.skip_value()) return false;
  std::string_view span = reader.text().substr(start, reader.offset(false) - start);
  // Any object or array that fails as a tag, even over a single field, ends with the generic
  // message below.
  if (read_tagged(span, tag)) return true;
  JsonReader raw(span);
  JsonKind kind;
  // Only a JSON string gets here as raw HTML. Since read_tagged accepts no strings, a bare
  // "script" becomes a RawTag whose html is "script".
  if (raw.peek_kind(kind) && kind == JsonKind::String) {
    protocol::RawTag text;
    if (raw.read_string(text.html)) {
      tag = std::move(text);
      return true;
    }
  }
  return reader.fail("data did not match any variant of untagged enum InjectTag");
}

void Codec<InjectTag, void>::write(JsonWriter& writer, const InjectTag& tag) {
  // Plugins (and the native test plugins) write tags; the host only reads them.
  if (const auto* raw = std::get_if<protocol::RawTag>(&tag)) return writer.string(raw->html);
  writer.begin_object();
  writer.key("tag");
  // RawTag has already returned, so the index is 0 to 2 and lines up with kTagNames.
  writer.string(kTagNames[tag.index()]);
  auto write_fields = [&](const auto& alt) {
    using R = std::decay_t<decltype(alt)>;
    for (const auto& f : json_record_descriptor(static_cast<const R*>(nullptr)).fields) {
      writer.key(f.name);
      f.write(writer, alt);
    }
  };
  std::visit(
      [&](const auto& alt) {
        // The visitor is instantiated for every alternative, RawTag included, so this test must
        // happen at compile time.
        if constexpr (!std::is_same_v<std::decay_t<decltype(alt)>, protocol::RawTag>) write_fields(alt);
      },
      tag);
  writer.end_object();
}

}  // namespace pelmor::json
