#include "kdl/quote.h"

#include <cstdio>

namespace kdl {
namespace {

// The code point of the UTF-8 sequence at `i` when it is one a quoted string may not hold
// literally (C1 controls, line and paragraph separators, direction marks, the byte-order
// mark), with its length; 0 otherwise. Only these need looking at, so no full decoder.
char32_t forbidden_multibyte(std::string_view s, std::size_t i, std::size_t& len) {
  auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned b0 = at(i), b1 = at(i + 1), b2 = at(i + 2);
  if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) {
    len = 2;
    return b1;
  }
  if (b2 < 0x80 || b2 > 0xBF) return 0;
  const char32_t cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
  const bool hit = (b0 == 0xE2 && (b1 == 0x80 || b1 == 0x81) &&
                    (cp == 0x2028 || cp == 0x2029 || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                     (cp >= 0x2066 && cp <= 0x2069))) ||
                   (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF);
  if (!hit) return 0;
  len = 3;
  return cp;
}

void append_escape(std::string& out, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_escape(out, c);
        } else if (char32_t cp = c >= 0x80 ? forbidden_multibyte(text, i, len) : 0) {
          append_escape(out, cp);
        } else {
          out += static_cast<char>(c);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace kdl
