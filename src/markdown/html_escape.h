// The escapes of the Markdown HTML writer, byte for byte those of the CommonMark reference
// rendering: text and attributes, code, and link destinations.
#pragma once

#include <string>
#include <string_view>

namespace pelmor::markdown {

// Appends `text` with "&", "<", ">" and '"' as entities.
void append_escaped_html(std::string& out, std::string_view text);

// Appends `text` with only "&", "<" and ">" as entities (unhighlighted code blocks).
void append_escaped_code(std::string& out, std::string_view text);

// Appends a URL: bytes outside the safe set percent-encoded, "&" and "'" as entities.
void append_escaped_href(std::string& out, std::string_view url);

}  // namespace pelmor::markdown
