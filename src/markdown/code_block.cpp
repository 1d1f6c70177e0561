#include "markdown/code_block.h"

#include "markdown/html_escape.h"

namespace pelmor::markdown {

void append_plain_code_block(std::string& out, std::string_view code) {
  out.append("<pre><code>");
  append_escaped_code(out, code);
  out.append("</code></pre>\n");
}

std::string highlight_code_block(std::string_view code) {
  std::string out;
  out.reserve(code.size() + 32);
  append_plain_code_block(out, code);
  return out;
}

// Grammars arrive with the highlighter; until then every token falls back to the plain form.
void load_syntax_set() {}

std::optional<std::string> highlight_with_syntax_set(std::string_view, std::string_view) {
  load_syntax_set();
  return std::nullopt;
}

}  // namespace pelmor::markdown
