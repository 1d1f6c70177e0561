#include "render/html_escape.h"

namespace pelmor {

void append_attribute_escaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out += entity;
    start = i + 1;
  }
  out.append(text.substr(start));
}

void append_text_escaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    if (text[i] == '&') {
      entity = "&amp;";
    } else if (text[i] == '<') {
      entity = "&lt;";
    } else {
      continue;
    }
    out.append(text.substr(start, i - start));
    out += entity;
    start = i + 1;
  }
  out.append(text.substr(start));
}

void append_script_safe_json(std::string& out, std::string_view json_text) {
  std::size_t start = 0;
  for (std::size_t i = json_text.find('<'); i != std::string_view::npos; i = json_text.find('<', start)) {
    out.append(json_text.substr(start, i - start));
    out += "\\u003c";
    start = i + 1;
  }
  out.append(json_text.substr(start));
}

}  // namespace pelmor
