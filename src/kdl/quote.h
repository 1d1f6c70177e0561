// Writing KDL text: a string value as a quoted KDL string that reads back as the same text.
// Used wherever pelmor writes a name or value into a KDL file it generates.
#pragma once

#include <string>
#include <string_view>

namespace kdl {

// The UTF-8 `text` between double quotes, with `"` and `\` escaped, the named escapes for
// newline, carriage return, tab, backspace and form feed, and `\u{..}` for every other control
// character, newline, direction mark and byte-order mark, none of which may stand literally.
std::string quote_string(std::string_view text);

}  // namespace kdl
