// Syntax highlighting of code blocks with the built-in TextMate grammar set: the lookup of a
// grammar by a code block's language token and the HTML of the highlighted code. Used by the
// Markdown writer; the grammar set is loaded once per process on first use and shared read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::highlight {

// One grammar of the built-in set. Handles stay valid for the whole process.
class Grammar;

// The grammar for a language token: first one whose file extensions (the grammar's aliases)
// include the token, else one whose name equals it, ASCII case ignored; among several matches
// the last in the set wins. Null when none matches.
const Grammar* find_grammar(std::string_view token);

// The grammar with this scope name ("source.js"), or null.
const Grammar* find_grammar_by_scope(std::string_view scope_name);

// The grammar's name ("javascript") and root scope name ("source.js").
std::string_view grammar_name(const Grammar& grammar);
std::string_view grammar_scope_name(const Grammar& grammar);

// The inner HTML of a highlighted code block: one <span class="..."> per pushed scope, the
// scope's atoms joined by spaces, text escaped (& < > " '). Spans open across line ends are kept
// open and all are closed at the end. Fails (nullopt, with a reason in *error when given) when
// the grammar cannot be compiled or tokenizing goes wrong; the caller then writes plain code.
std::optional<std::string> highlight_to_html(std::string_view code, const Grammar& grammar,
                                             std::string* error = nullptr);

// Names of every grammar a token can find, in set order.
std::vector<std::string_view> grammar_names();

// The licence texts of the embedded grammars, for shipping with the executable.
std::string_view grammar_licences();

}  // namespace pelmor::highlight
