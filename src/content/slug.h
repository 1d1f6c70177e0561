// The slug rule behind page URLs, permalinks, taxonomy term slugs and heading ids: letters and
// digits of any script, lower-cased, with every other run of characters collapsed to one "-".
#pragma once

#include <string>
#include <string_view>

namespace pelmor {

// The slug of `text`: Alphabetic and Numeric (Nd, Nl, No) code points in their full lower-case
// form, other runs as one "-", never a leading, trailing or doubled "-". Invalid UTF-8 counts as
// a separator. Empty when `text` holds no letter or digit. Never fails.
std::string to_slug(std::string_view text);

}  // namespace pelmor
