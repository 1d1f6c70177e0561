// Small text rules shared by the site.kdl and theme.kdl readers: ASCII lower-casing and
// trimming or splitting at Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmor {

std::string ascii_lower(std::string_view text);

// Pieces between runs of Unicode white space (and commas when `at_commas`); no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text, bool at_commas);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace pelmor
