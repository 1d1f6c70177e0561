// Trimming by the Unicode White_Space property, as front-matter fences and date texts need:
// a byte-order mark is not white space.
#pragma once

#include <string_view>

namespace pelmor {

// `text` without White_Space code points at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace pelmor
