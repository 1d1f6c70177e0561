/*
 * Turns UTF-8 text into a slug one decoded code point at a time. Letters and numbers are kept in
 * lower case, and any run of other code points becomes a single pending dash. That dash is written
 * only when a kept code point follows and the output is not empty, so no dash can lead, trail or
 * double.
 */
#include "content/slug.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "core/utf8.h"

namespace pelmor {
namespace {

// ASCII is decided by hand, so '_' and punctuation act as separators. Past ASCII, a code point is
// kept if it has the Alphabetic property or the general category Nd, Nl or No.
bool is_slug_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Full (possibly multi-character) lower-case mapping of one code point, without context, so
// "İ" gives "i̇" and a lone "Σ" gives "σ".
void append_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  // One code point needs at most two UTF-16 units, which is why src holds two.
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(cp));
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects the root rules. If the full mapping fails or needs more than eight
  // units, the simple one-to-one u_tolower mapping is used instead.
  int32_t n = u_strToLower(dest, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || n > 8) {
    utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(dest, i, n, c);
    utf8::append(out, static_cast<char32_t>(c));
  }
}

}  // namespace

std::string to_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_dash = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8::decode_next(text, pos);
    if (is_slug_char(cp)) {
      // Trace of "  Hello, World!": the leading spaces set pending_dash, but out is empty so no
      // dash is written. ", " adds one dash before "world", and the final "!" is never flushed.
      // The result is "hello-world".
      if (pending_dash && !out.empty()) out.push_back('-');
      pending_dash = false;
      append_lower(out, cp);
    } else {
      pending_dash = true;
    }
  }
  return out;
}

}  // namespace pelmor
