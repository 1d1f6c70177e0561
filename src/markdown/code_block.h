// Code blocks of the Markdown writer: the plain form, and the highlighted form through the
// process-wide syntax set, which is loaded on the first block that names a language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmor::markdown {

// "<pre><code>", `code` with "&", "<" and ">" escaped, "</code></pre>" and a line feed.
std::string highlight_code_block(std::string_view code);
void append_plain_code_block(std::string& out, std::string_view code);

// The highlighted inner HTML of `code` with the grammar the language token names, or nothing
// when no grammar matches or a line fails to highlight.
std::optional<std::string> highlight_with_syntax_set(std::string_view code, std::string_view token);

// Loads the syntax set once per process; later calls return at once.
void load_syntax_set();

}  // namespace pelmor::markdown
