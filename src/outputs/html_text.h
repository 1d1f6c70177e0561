// Plain text from rendered page HTML, for search documents and output descriptions.
#pragma once

#include <string>
#include <string_view>

namespace pelmor::outputs {

// Script and style elements removed, tags dropped, the common entities decoded, words joined
// by single spaces.
std::string html_to_text(std::string_view html);

// Every tag dropped (entities kept as written), words joined by single spaces.
std::string strip_tags_to_words(std::string_view html);

// The words of `text` (split at white space) joined by single spaces.
std::string join_words(std::string_view text);

}  // namespace pelmor::outputs
