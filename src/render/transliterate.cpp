/*
 * Transliteration reads packed table entries in which the high bits give an offset into a text
 * pool and the low six bits give a length, so an entry's text is at most 63 bytes. Code points
 * above U+FFFF, or in a 256-point block without a table, get the unknown entry.
 */
#include "render/transliterate.h"

#include <vector>

#include "core/utf8.h"

namespace pelmor {

namespace {
#include "../../third_party/unidecode/unidecode_table.inc"

std::string_view unpack(unsigned entry) {
  return std::string_view(kUnidecodePool + (entry >> 6), entry & 63u);
}
}  // namespace

std::string_view unidecode_char(char32_t cp) {
  if (cp > 0xFFFF) return unpack(kUnidecodeUnknown);
  int block = kUnidecodeBlockIndex[cp >> 8];
  if (block < 0) return unpack(kUnidecodeUnknown);
  return unpack(kUnidecodeEntries[block][cp & 0xFF]);
}

std::string transliterate_to_ascii(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  std::string out(text.substr(0, pos));
  std::vector<std::string_view> parts;
  while (pos < text.size()) parts.push_back(unidecode_char(utf8::decode_next(text, pos)));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view t = parts[i];
    // For parts "ab " then " c", the first loses its space, giving "ab c"; a one-character part "
    // " or a following empty part keeps it.
    if (t.size() >= 2 && t.back() == ' ') {
      bool last = i + 1 == parts.size();
      if (last || (!parts[i + 1].empty() && parts[i + 1].front() == ' ')) t.remove_suffix(1);
    }
    out += t;
  }
  return out;
}

}  // namespace pelmor
