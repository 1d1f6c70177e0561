// A small CSS minifier for `style` elements and attributes: comments dropped, white space
// collapsed or removed where CSS ignores it, the last semicolon of a block dropped. Strings,
// urls and everything else stay as written.
#pragma once

#include <string>
#include <string_view>

namespace htmlmin {

// Minifies a style sheet, or a declaration list when `declarations_only` (a style attribute).
std::string minify_css(std::string_view css, bool declarations_only = false);

}  // namespace htmlmin
