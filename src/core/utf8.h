// UTF-8 helpers shared by every reader: validation, lossy decoding (U+FFFD for bad bytes),
// code point iteration and encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmor::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view text);

// Decodes the code point at `pos` and advances `pos`; an ill-formed sequence yields U+FFFD and
// advances by the length of its maximal prefix, as the Unicode standard recommends.
char32_t decode_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 encoding of `cp` (U+FFFD for a surrogate or a value past U+10FFFF).
void append(std::string& out, char32_t cp);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string to_lossy(std::string_view text);

// The number of code points in valid-or-lossy `text`.
std::size_t length(std::string_view text);

}  // namespace pelmor::utf8
