/*
 * Trims Unicode White_Space from both ends of a UTF-8 view without copying. The front is decoded
 * forward. The back is read by stepping back to the start of the last code point and decoding it.
 * A sequence that does not decode stops trimming at that end, so malformed bytes and everything
 * inside them are kept.
 */
#include "content/text_trim.h"

#include <cstddef>

namespace pelmor {
namespace {

// This is the White_Space property list. U+FEFF is not in it, so a byte-order mark is never
// trimmed.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes a well-formed sequence starting at `pos` of length `len`, or returns false.
bool decode_at(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) { cp = b; len = 1; return true; }
  // The lead byte sets the length. A continuation byte (0x80-0xBF) gives 0 and fails, and so does
  // a sequence that would run past the end.
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || pos + n > s.size()) return false;
  // The mask keeps the lead's payload bits. For n=2, 0xFF>>3 is 0x1F, which keeps five bits.
  cp = b & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return true;
}

// Start of the code point that ends at `end` (exclusive).
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t p = end - 1;
  while (p > 0 && end - p < 4 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
  return p;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_at(text, begin, cp, len) || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t p = start_before(text, end);
    char32_t cp;
    std::size_t len;
    // "p + len != end" rejects a decode that ends before `end`, as when extra continuation bytes
    // follow. "p < begin" keeps the back scan from overlapping what the front scan already passed.
    if (p < begin || !decode_at(text, p, cp, len) || p + len != end || !is_white_space(cp)) break;
    end = p;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pelmor
