#include "markdown/math_syntax.h"

#include <climits>
#include <string>

#include <cmark-gfm/chunk.h>

namespace pelmor::markdown {
namespace {

const char kInlineTag = 'i';
const char kDisplayTag = 'd';

// Where a failed search for a closing delimiter started, per paragraph: a later opener cannot find
// a closer the earlier search missed, so it gives up at once. This keeps "$a $b $c …" linear.
struct ScanMemo {
  cmark_inline_parser* subject = nullptr;
  cmark_node* block = nullptr;
  int no_inline_closer_after = INT_MAX;
  int no_display_closer_after = INT_MAX;
};
thread_local ScanMemo memo;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips a code span starting with the backtick run at `pos`: the position after its closing run,
// or after the opening run when it has none (the run is then literal text).
int skip_code_span(const unsigned char* s, int len, int pos) {
  int run = 0;
  while (pos + run < len && s[pos + run] == '`') ++run;
  int k = pos + run;
  while (k < len) {
    if (s[k] != '`') {
      ++k;
      continue;
    }
    int other = 0;
    while (k + other < len && s[k + other] == '`') ++other;
    if (other == run) return k + other;
    k += other;
  }
  return pos + run;
}

// Position of the closing "$" (or "$$" when `display`) for math whose content starts at `from`,
// or -1. Backslash escapes and code spans are stepped over.
int find_closer(const unsigned char* s, int len, int from, bool display) {
  int k = from;
  while (k < len) {
    unsigned char c = s[k];
    if (c == '\\') {
      k += 2;
    } else if (c == '`') {
      k = skip_code_span(s, len, k);
    } else if (c == '$') {
      if (display) {
        if (k + 1 < len && s[k + 1] == '$') return k;
      } else if (!is_space(s[k - 1]) && !(k + 1 < len && s[k + 1] >= '0' && s[k + 1] <= '9')) {
        return k;
      }
      ++k;
    } else {
      ++k;
    }
  }
  return -1;
}

cmark_node* make_math(cmark_syntax_extension* ext, const unsigned char* s, int start, int end,
                      bool display) {
  cmark_node* node =
      cmark_node_new_with_mem_and_ext(CMARK_NODE_CODE, cmark_get_default_mem_allocator(), ext);
  std::string literal(reinterpret_cast<const char*>(s) + start, static_cast<std::size_t>(end - start));
  cmark_node_set_literal(node, literal.c_str());
  cmark_node_set_user_data(node, const_cast<char*>(display ? &kDisplayTag : &kInlineTag));
  return node;
}

cmark_node* match_math(cmark_syntax_extension* ext, cmark_parser*, cmark_node* parent,
                       unsigned char character, cmark_inline_parser* subject) {
  if (character != '$') return nullptr;
  if (memo.subject != subject || memo.block != parent) {
    memo = ScanMemo{subject, parent, INT_MAX, INT_MAX};
  }
  cmark_chunk* chunk = cmark_inline_parser_get_chunk(subject);
  const unsigned char* s = chunk->data;
  int len = chunk->len;
  int pos = cmark_inline_parser_get_offset(subject);
  if (pos + 1 < len && s[pos + 1] == '$' && pos < memo.no_display_closer_after) {
    int close = find_closer(s, len, pos + 2, true);
    if (close > pos + 2) {
      cmark_inline_parser_set_offset(subject, close + 2);
      return make_math(ext, s, pos + 2, close, true);
    }
    if (close < 0) memo.no_display_closer_after = pos;
  }
  // Inline math opens only before a non-space, non-dollar character.
  if (pos + 1 >= len || is_space(s[pos + 1]) || s[pos + 1] == '$') return nullptr;
  if (pos >= memo.no_inline_closer_after) return nullptr;
  int close = find_closer(s, len, pos + 1, false);
  if (close < 0) {
    memo.no_inline_closer_after = pos;
    return nullptr;
  }
  cmark_inline_parser_set_offset(subject, close + 1);
  return make_math(ext, s, pos + 1, close, false);
}

cmark_syntax_extension* create_extension() {
  cmark_syntax_extension* ext = cmark_syntax_extension_new("math");
  cmark_llist* chars =
      cmark_llist_append(cmark_get_default_mem_allocator(), nullptr, reinterpret_cast<void*>('$'));
  cmark_syntax_extension_set_special_inline_chars(ext, chars);
  cmark_syntax_extension_set_match_inline_func(ext, match_math);
  return ext;
}

}  // namespace

cmark_syntax_extension* math_syntax_extension() {
  static cmark_syntax_extension* const ext = create_extension();
  return ext;
}

MathKind math_kind(cmark_node* node) {
  if (cmark_node_get_syntax_extension(node) != math_syntax_extension()) return MathKind::None;
  const void* tag = cmark_node_get_user_data(node);
  if (tag == &kDisplayTag) return MathKind::Display;
  if (tag == &kInlineTag) return MathKind::Inline;
  return MathKind::None;
}

void reset_math_scanner() { memo = ScanMemo{}; }

}  // namespace pelmor::markdown
