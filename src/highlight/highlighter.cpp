/*
 * Turns code into HTML by feeding it line by line to a Tokenizer built from the grammar's compiled
 * rules. Each token's text is wrapped in nested spans, one per scope in its chain. The open spans
 * are kept as a stack of ScopeNode pointers that persists across tokens and lines, so only the
 * differing tail of each chain is closed and reopened. The lookup functions are thin wrappers over
 * the process-wide grammar set.
 */
#include "highlight/highlighter.h"

#include <algorithm>

#include "highlight/grammar_set.h"
#include "highlight/rules.h"
#include "highlight/tokenizer.h"

namespace pelmor::highlight {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// "keyword.control.js" opens <span class="keyword control js">. Scope names can carry text of
// the code itself (captures in names), so the attribute is escaped too.
void open_span(std::string& out, std::string_view scope) {
  out += "<span class=\"";
  bool first = true;
  size_t pos = 0;
  // Testing pos <= size lets the last atom be emitted. Empty atoms from doubled or trailing dots
  // are skipped, so "a..b." gives the class "a b".
  while (pos <= scope.size()) {
    size_t dot = scope.find('.', pos);
    if (dot == std::string_view::npos) dot = scope.size();
    if (dot > pos) {
      if (!first) out += ' ';
      append_escaped(out, scope.substr(pos, dot - pos));
      first = false;
    }
    pos = dot + 1;
  }
  out += "\">";
}

}  // namespace

const Grammar* find_grammar(std::string_view token) {
  // An empty token never matches, not even a grammar with an empty name.
  if (token.empty()) return nullptr;
  return grammar_set().by_token(token);
}

const Grammar* find_grammar_by_scope(std::string_view scope_name) { return grammar_set().by_scope(scope_name); }

std::string_view grammar_name(const Grammar& grammar) { return grammar.name; }
std::string_view grammar_scope_name(const Grammar& grammar) { return grammar.scope_name; }

std::vector<std::string_view> grammar_names() {
  std::vector<std::string_view> out;
  for (const auto& g : grammar_set().grammars)
    if (g->lookup) out.push_back(g->name);
  return out;
}

std::string_view grammar_licences() { return grammar_set().licences; }

std::optional<std::string> highlight_to_html(std::string_view code, const Grammar& grammar, std::string* error) {
  const CompiledGrammar& compiled = grammar.compiled();
  if (!compiled.error.empty()) {
    if (error) *error = compiled.error;
    return std::nullopt;
  }
  Tokenizer tokenizer(compiled);
  std::string out;
  out.reserve(code.size() * 3);
  std::vector<const ScopeNode*> open;
  std::vector<const ScopeNode*> chain;
  std::vector<RawToken> tokens;
  std::string last_line;
  size_t pos = 0;
  while (pos < code.size()) {
    size_t nl = code.find('\n', pos);
    std::string_view line;
    size_t visible;
    if (nl == std::string_view::npos) {
      // The final line has no line feed, so one is appended to a copy for the tokenizer. visible
      // excludes that added line feed from the output.
      last_line.assign(code.substr(pos));
      visible = last_line.size();
      last_line += '\n';
      line = last_line;
      pos = code.size();
    } else {
      line = code.substr(pos, nl + 1 - pos);
      visible = line.size();
      pos = nl + 1;
    }
    tokens.clear();
    // Any tokenizer failure aborts the whole block, and no partial HTML is returned.
    if (!tokenizer.tokenize_line(line, tokens)) {
      if (error) *error = tokenizer.error();
      return std::nullopt;
    }
    for (const RawToken& t : tokens) {
      size_t start = static_cast<size_t>(t.start);
      // Clipping to visible drops the added line feed, and tokens left empty by the clip are
      // skipped.
      size_t end = std::min(static_cast<size_t>(t.end), visible);
      if (start >= end) continue;
      chain.clear();
      for (const ScopeNode* n = t.scopes; n; n = n->parent) chain.push_back(n);
      std::reverse(chain.begin(), chain.end());
      size_t common = 0;
      while (common < open.size() && common < chain.size() && open[common] == chain[common]) ++common;
      for (size_t i = open.size(); i > common; --i) out += "</span>";
      open.resize(common);
      for (size_t i = common; i < chain.size(); ++i) {
        open_span(out, chain[i]->name);
        open.push_back(chain[i]);
      }
      append_escaped(out, line.substr(start, end - start));
    }
  }
  for (size_t i = 0; i < open.size(); ++i) out += "</span>";
  return out;
}

}  // namespace pelmor::highlight
