// Bounded little-endian base-128 readers shared by the module loader and the payload parser.
// They refuse over-long encodings and set unused high bits, as the binary format requires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace wasm {

enum class LebStatus { Ok, End, TooLong, TooLarge };

// Reads an unsigned value of `bits` bits (32 or 64) at p, advancing p.
inline LebStatus read_uleb(const std::uint8_t*& p, const std::uint8_t* end, int bits, std::uint64_t& out) {
  const int max_bytes = (bits + 6) / 7;
  std::uint64_t result = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (p == end) return LebStatus::End;
    std::uint8_t byte = *p++;
    if (i == max_bytes - 1) {
      if (byte & 0x80) return LebStatus::TooLong;
      int used = bits - 7 * i;
      if ((byte & 0x7F) >> used) return LebStatus::TooLarge;
    }
    result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) break;
  }
  out = result;
  return LebStatus::Ok;
}

// Reads a signed value of `bits` bits (32, 33 or 64) at p, advancing p.
inline LebStatus read_sleb(const std::uint8_t*& p, const std::uint8_t* end, int bits, std::int64_t& out) {
  const int max_bytes = (bits + 6) / 7;
  std::uint64_t result = 0;
  int shift = 0;
  std::uint8_t byte = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (p == end) return LebStatus::End;
    byte = *p++;
    if (i == max_bytes - 1) {
      if (byte & 0x80) return LebStatus::TooLong;
      int used = bits - 7 * i;
      int rest = (byte & 0x7F) >> (used - 1);
      if (rest != 0 && rest != (0x7F >> (used - 1))) return LebStatus::TooLarge;
    }
    result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    shift += 7;
    if (!(byte & 0x80)) break;
  }
  if (shift < 64 && (byte & 0x40)) result |= ~std::uint64_t{0} << shift;
  out = static_cast<std::int64_t>(result);
  return LebStatus::Ok;
}

inline const char* leb_message(LebStatus s) {
  switch (s) {
    case LebStatus::End: return "unexpected end";
    case LebStatus::TooLong: return "integer representation too long";
    case LebStatus::TooLarge: return "integer too large";
    default: return "";
  }
}

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
inline bool is_utf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    if (c < 0x80) { ++i; continue; }
    int len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace wasm
