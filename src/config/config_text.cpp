/*
 * Provides the ASCII lower-casing and Unicode white-space splitting and trimming used by the
 * readers. Splitting decodes UTF-8 one code point at a time and returns views into the caller's
 * text.
 */
#include "config/config_text.h"

#include "core/utf8.h"

namespace pelmor {

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII A to Z are changed; bytes of multi-byte UTF-8 sequences fall outside that range
    // and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text, bool at_commas) {
  std::vector<std::string_view> out;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    // decode_next advances pos past one whole code point, so a three-byte separator such as U+3000
    // is skipped entirely. `at` keeps where that code point began, so the separator is excluded
    // from the piece.
    char32_t cp = utf8::decode_next(text, pos);
    if (is_white_space(cp) || (at_commas && cp == ',')) {
      // Consecutive separators leave at equal to start, so no empty pieces appear. For example,
      // "a, ,b" with at_commas gives "a" and "b".
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (pos > start) out.push_back(text.substr(start));
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  auto pieces = split_white_space(text, false);
  if (pieces.empty()) return {};
  // The result spans from the first piece to the end of the last piece, so inner white space is
  // kept: "  a  b " gives "a  b". Empty or all-white-space input gives an empty view.
  const char* begin = pieces.front().data();
  const char* end = pieces.back().data() + pieces.back().size();
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace pelmor
