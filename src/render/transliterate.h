// ASCII transliteration for the `slugify` filter, from the Text::Unidecode tables generated into
// third_party/unidecode: "北京" becomes "Bei Jing", a character without one becomes "[?]".
#pragma once

#include <string>
#include <string_view>

namespace pelmor {

// The ASCII transliteration of one code point: the table's text, "[?]" when it has none.
std::string_view unidecode_char(char32_t cp);

// `text` transliterated: its leading ASCII run unchanged, every later character replaced by its
// transliteration. A transliteration of two or more characters loses its trailing space when it
// is the last one or the next begins with a space. Invalid UTF-8 counts as U+FFFD.
std::string transliterate_to_ascii(std::string_view text);

}  // namespace pelmor
