/*
 * Appends HTML-escaped copies of text to a caller's string, with one replacement table per
 * context: attribute values, element text and JSON placed in a script. All three share one scan
 * that copies unchanged runs in bulk.
 */
#include "render/html_escape.h"

namespace pelmor {

namespace {

// Appends `text` with each byte that `entity` names replaced by that entity.
template <class EntityFor>
void append_replacing(std::string& out, std::string_view text, EntityFor entity) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* replacement = entity(text[i]);
    if (replacement == nullptr) continue;
    // Flushes the unchanged run before the replaced byte. For "a<b" as element text this writes
    // "a", then "&lt;", and the tail "b" follows after the loop.
    out.append(text.substr(start, i - start));
    out += replacement;
    start = i + 1;
  }
  out.append(text.substr(start));
}

}  // namespace

void append_attribute_escaped(std::string& out, std::string_view text) {
  append_replacing(out, text, [](char c) -> const char* {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      case '\'': return "&#39;";
      default: return nullptr;
    }
  });
}

void append_text_escaped(std::string& out, std::string_view text) {
  append_replacing(out, text, [](char c) -> const char* {
    return c == '&' ? "&amp;" : c == '<' ? "&lt;" : nullptr;
  });
}

void append_script_safe_json(std::string& out, std::string_view json_text) {
  append_replacing(out, json_text, [](char c) -> const char* { return c == '<' ? "\\u003c" : nullptr; });
}

}  // namespace pelmor
