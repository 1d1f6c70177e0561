/*
 * Minifies CSS in one left-to-right pass: comments and white space only set a pending-space flag,
 * and emit decides, when the next character is written, whether that space is needed. Strings,
 * unquoted url() bodies and backslash escapes are copied through unchanged, while brace and
 * parenthesis depth decide how spaces around ':' are treated.
 */
#include "htmlmin/css_minify.h"

namespace htmlmin {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Characters around which CSS never needs white space. ':' is handled apart (selectors use
// it after a meaningful space: `a :hover`), and so are '+' and '-' (calc() needs their spaces).
bool is_tight(char c) { return c == '{' || c == '}' || c == ';' || c == ',' || c == '>' || c == '~' || c == '!'; }

}  // namespace

std::string minify_css(std::string_view css, bool declarations_only) {
  std::string out;
  out.reserve(css.size());
  // Starting at depth 1 makes a declaration list treat ':' as inside a block, so `color : red`
  // becomes `color:red`.
  int depth = declarations_only ? 1 : 0;  // braces
  int parens = 0;
  bool pending_space = false;
  std::size_t i = 0;
  auto emit = [&](char c) {
    if (pending_space && !out.empty()) {
      char prev = out.back();
      // Example: `a { color : red ; }` gives `a{color:red}`, since every space meets a tight
      // character or a ':' inside the block, and the ';' before '}' is removed below. At depth 0
      // the space before ':' in `a :hover` stays.
      bool drop = is_tight(prev) || is_tight(c) || (prev == ':' && (depth > 0 || parens > 0)) ||
                  (c == ':' && depth > 0) || prev == '(' || c == ')';
      if (!drop) out.push_back(' ');
    }
    pending_space = false;
    if (c == '}' && !out.empty() && out.back() == ';') out.pop_back();
    out.push_back(c);
  };
  while (i < css.size()) {
    char c = css[i];
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
      pending_space = pending_space || !out.empty();
      continue;
    }
    if (is_space(c)) {
      pending_space = true;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      // An unclosed string stops at the line feed, which is then read as white space.
      while (j < css.size() && css[j] != c && css[j] != '\n') {
        if (css[j] == '\\' && j + 1 < css.size()) ++j;
        ++j;
      }
      if (j < css.size() && css[j] == c) ++j;
      emit(c);
      out.append(css.substr(i + 1, j - i - 1));
      i = j;
      continue;
    }
    // url( unquoted ) is taken whole: its contents may hold characters we would otherwise touch.
    if ((c == 'u' || c == 'U') && css.substr(i, 4).size() == 4 &&
        (css.substr(i, 4) == "url(" || css.substr(i, 4) == "URL(")) {
      std::size_t k = i + 4;
      while (k < css.size() && is_space(css[k])) ++k;
      if (k < css.size() && css[k] != '"' && css[k] != '\'') {
        std::size_t end = css.find(')', k);
        // Without a ')' the rest of the input is copied.
        if (end == std::string_view::npos) end = css.size() - 1;
        emit(c);
        out.append(css.substr(i + 1, end - i));
        i = end + 1;
        continue;
      }
    }
    if (c == '\\' && i + 1 < css.size()) {
      emit(c);
      out.push_back(css[i + 1]);
      i += 2;
      continue;
    }
    if (c == '(') ++parens;
    if (c == ')' && parens > 0) --parens;
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    emit(c);
    ++i;
  }
  if (declarations_only && !out.empty() && out.back() == ';') out.pop_back();
  return out;
}

}  // namespace htmlmin
