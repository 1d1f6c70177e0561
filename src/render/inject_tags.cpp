/*
 * Turns plugin tag records into HTML by visiting each variant alternative with a writer that
 * appends to one shared string, escaping every attribute value through the attribute escaper.
 */
#include "render/inject_tags.h"

#include <string_view>

#include "render/html_escape.h"

namespace pelmor {

namespace {

void append_attribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
  // An absent or empty value leaves the attribute out entirely rather than writing an empty one.
  if (!value || value->empty()) return;
  out += ' ';
  out += name;
  out += "=\"";
  append_attribute_escaped(out, *value);
  out += '"';
}

struct TagWriter {
  std::string& out;

  void operator()(const protocol::ScriptTag& tag) const {
    out += "<script src=\"";
    append_attribute_escaped(out, tag.src);
    out += '"';
    append_attribute(out, "integrity", tag.integrity);
    // Boolean attributes are written bare, and only when set.
    if (tag.async) out += " async";
    if (tag.defer) out += " defer";
    append_attribute(out, "type", tag.type_);
    out += "></script>";
  }
  void operator()(const protocol::StylesheetTag& tag) const {
    out += "<link rel=\"stylesheet\" href=\"";
    append_attribute_escaped(out, tag.href);
    out += '"';
    append_attribute(out, "integrity", tag.integrity);
    out += '>';
  }
  void operator()(const protocol::MetaTag& tag) const {
    out += "<meta name=\"";
    append_attribute_escaped(out, tag.name);
    out += "\" content=\"";
    append_attribute_escaped(out, tag.content);
    out += "\">";
  }
  // Raw HTML is appended unescaped, so its markup reaches the page as given.
  void operator()(const protocol::RawTag& tag) const { out += tag.html; }
};

}  // namespace

std::string inject_tags_html(const std::vector<protocol::InjectTag>& tags) {
  std::string out;
  for (const auto& tag : tags) std::visit(TagWriter{out}, tag);
  return out;
}

}  // namespace pelmor
