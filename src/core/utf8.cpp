/*
 * Validates, decodes and encodes UTF-8 using the well-formed byte ranges. sequence_length is the
 * one decoder: it checks the lead byte and the narrowed range of the second byte. is_valid,
 * decode_next and length all step through text with it. to_lossy pairs decode_next with append to
 * rebuild text with one U+FFFD for each maximal ill-formed prefix.
 */
#include "core/utf8.h"

namespace pelmor::utf8 {
namespace {

// Length of the well-formed sequence starting at `pos`, or 0 with `bad_len` set to the
// number of bytes making up the maximal ill-formed prefix (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& bad_len) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  // bad_len starts at 1, so a lead byte rejected outright (0x80..0xC1 or 0xF5 and up) is skipped
  // on its own.
  bad_len = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    // The narrowed second-byte ranges exclude overlongs (E0 80..9F, F0 80..8F), surrogates (ED
    // A0..BF) and values past U+10FFFF (F4 90..BF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    // A sequence cut off by the end of text fails with bad_len equal to the bytes seen so far; for
    // example E2 82 at the very end gives bad_len 2.
    if (pos + i >= s.size()) return 0;
    unsigned char b = byte(pos + i);
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // bad_len counts the lead byte and every continuation accepted so far, so a failure on the
    // next byte leaves it at the maximal ill-formed prefix.
    bad_len = i + 1;
  }
  return n;
}

}  // namespace

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII bytes skip the decoder call.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    std::size_t bad;
    std::size_t n = sequence_length(text, pos, cp, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

char32_t decode_next(std::string_view text, std::size_t& pos) {
  char32_t cp = 0;
  std::size_t bad = 1;
  std::size_t n = sequence_length(text, pos, cp, bad);
  if (n == 0) {
    pos += bad;
    return kReplacement;
  }
  pos += n;
  return cp;
}

void append(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF cannot be encoded as UTF-8, so they are written as U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_lossy(std::string_view text) {
  // Valid input is copied unchanged, with no decode and re-encode pass.
  if (is_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) append(out, decode_next(text, pos));
  return out;
}

std::size_t length(std::string_view text) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    // Each ill-formed prefix counts as one code point, the same as the U+FFFD it becomes in
    // to_lossy.
    decode_next(text, pos);
    ++count;
  }
  return count;
}

}  // namespace pelmor::utf8
