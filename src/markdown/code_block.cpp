/*
 * Turns code blocks into HTML: the plain form wraps the code, escaped, in pre and code tags, and
 * the syntax-set path looks up a grammar by language token and returns its highlighted HTML.
 */
#include "markdown/code_block.h"

#include "highlight/highlighter.h"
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

// The grammar set decodes itself on its first lookup; an empty token finds nothing.
void load_syntax_set() { (void)highlight::find_grammar(""); }

std::optional<std::string> highlight_with_syntax_set(std::string_view code, std::string_view token) {
  const highlight::Grammar* grammar = highlight::find_grammar(token);
  // An unknown token yields nullopt, so the caller can fall back to the plain block.
  if (grammar == nullptr) return std::nullopt;
  return highlight::highlight_to_html(code, *grammar);
}

}  // namespace pelmor::markdown
