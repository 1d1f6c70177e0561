// Escapes for values that the host writes into generated HTML (SEO head, injected tags, built-in
// shortcodes): values from front matter and plugins must not be able to break out of an
// attribute, a title or a JSON-LD script.
#pragma once

#include <string>
#include <string_view>

namespace pelmor {

// Appends `text` with "&", "<", ">", '"' and "'" as entities: safe in any quoted attribute.
void append_attribute_escaped(std::string& out, std::string_view text);

// Appends `text` with "&" and "<" as entities: safe as element text such as a title.
void append_text_escaped(std::string& out, std::string_view text);

// Appends compact JSON text with every "<" written as \u003c, so that the text can sit inside a
// `script` element without closing it or opening a comment. "<" only occurs inside strings.
void append_script_safe_json(std::string& out, std::string_view json_text);

}  // namespace pelmor
