/*
 * Turns KDL text into a Document with a recursive-descent Parser over one byte cursor. run first
 * validates the whole input as strict UTF-8 free of disallowed code points, skips a leading
 * byte-order mark, then parses nodes; later helpers such as cp_len rely on that validation. Each
 * parse routine returns false on failure after fail_at has stored the first error's byte offset
 * and detail, and run turns that offset into line and column. Children blocks recurse through
 * parse_children up to the configured depth, and parse_document reports memory exhaustion as an
 * ordinary error.
 */
#include "kdl/parse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace kdl {

std::string ParseError::describe() const {
  std::string out(kMessage);
  out += " (line " + std::to_string(line) + ", column " + std::to_string(column);
  if (!detail.empty()) out += ": " + detail;
  out += ")";
  return out;
}

namespace {

// Magnitudes are accumulated unsigned so that 2^127, the magnitude of the most negative 128-bit
// value, fits before the sign is applied.
__extension__ typedef unsigned __int128 UInt128;

bool is_unicode_space(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Covers ASCII LF through CR plus three multi-byte newline code points; newline_len matches the
// same set directly on bytes.
bool is_newline_cp(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Code points that may not appear literally anywhere (a leading BOM is handled apart).
bool is_disallowed(char32_t c) {
  // Tab and the newline bytes 0x0A to 0x0D are not in this set while U+FEFF is, so a byte-order
  // mark anywhere but the very start fails validation.
  return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

// Digits, `+`, `-` and `.` are identifier characters, so identifier_end also spans tokens like
// -1.5e3, which parse_value then classifies; non-ASCII code points qualify unless space, newline
// or disallowed.
bool is_identifier_cp(char32_t c) {
  if (c < 0x80) {
    switch (c) {
      case '\\': case '/': case '(': case ')': case '{': case '}':
      case ';': case '[': case ']': case '"': case '#': case '=':
        return false;
      default:
        return c > 0x20 && c != 0x7F;
    }
  }
  return !is_unicode_space(c) && !is_newline_cp(c) && !is_disallowed(c);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes in one to four bytes, e.g. U+00E9 becomes C3 A9; callers pass scalar values no higher
// than U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Strict UTF-8 decoding: the length of the well-formed sequence at `pos`, or 0.
std::size_t decode_strict(std::string_view s, std::size_t pos, char32_t& cp) {
  // Narrowed bounds on the second byte reject overlong forms after E0 and F0, surrogates after ED
  // and values above U+10FFFF after F4; lead bytes C0, C1 and F5 upward fail outright, as does a
  // sequence cut off by the end. Example: ED A0 80 would encode U+D800 and returns 0 because A0
  // exceeds 9F.
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return n;
}

// Each grammar rule is a method that advances pos_ on success and returns false after recording an
// error.
class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : s_(text), options_(options) {}

  ParseResult run() {
    // Encoding errors are reported ahead of any syntax error, and parsing below may assume
    // well-formed UTF-8.
    if (!validate()) return error_at(*err_at_, std::move(err_detail_));
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    Document doc;
    if (!parse_nodes(doc.nodes, false, 0)) return error_at(*err_at_, std::move(err_detail_));
    return doc;
  }

 private:
  // ---- characters -------------------------------------------------------------------------

  unsigned char byte(std::size_t at) const {
    // Reads 0 past the end, so lookahead such as byte(pos_ + 1) never goes out of range;
    // validation rejects a literal NUL, so 0 can only mean end of text.
    return at < s_.size() ? static_cast<unsigned char>(s_[at]) : 0;
  }
  bool starts(std::string_view lit) const { return s_.compare(pos_, lit.size(), lit) == 0; }
  bool starts_at(std::size_t at, std::string_view lit) const {
    // The bound check comes first because std::string_view::compare throws when the position lies
    // past the end.
    return at <= s_.size() && s_.compare(at, lit.size(), lit) == 0;
  }

  // Length of the code point at `at`; the text is validated before parsing starts.
  std::size_t cp_len(std::size_t at) const {
    // Derives the length from the lead byte alone, relying on validation, and clamps it so a count
    // never steps past the end.
    unsigned char b = byte(at);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, s_.size() - at);
  }
  // An ill-formed sequence yields U+FFFD with length 1, so callers always make progress.
  char32_t cp_at(std::size_t at, std::size_t& len) const {
    char32_t cp = 0;
    len = decode_strict(s_, at, cp);
    if (len == 0) {
      len = 1;
      return 0xFFFD;
    }
    return cp;
  }

  // Bytes taken by the newline at `at` (CRLF counts as one), or 0.
  std::size_t newline_len(std::size_t at) const {
    // Example: CR followed by LF gives 2 and a lone CR gives 1; the multi-byte newlines are
    // matched on their UTF-8 bytes without decoding.
    unsigned char b = byte(at);
    if (b == '\r') return byte(at + 1) == '\n' ? 2 : 1;
    if (b >= 0x0A && b <= 0x0C) return at < s_.size() ? 1 : 0;
    if (b == 0xC2 && byte(at + 1) == 0x85) return 2;
    if (b == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) return 3;
    return 0;
  }
  std::size_t space_len(std::size_t at) const {
    // Tab and space are the only ASCII spaces, so other ASCII bytes return 0 without decoding.
    unsigned char b = byte(at);
    if (b == ' ' || b == '\t') return 1;
    if (b < 0x80 || at >= s_.size()) return 0;
    std::size_t len;
    char32_t cp = cp_at(at, len);
    return is_unicode_space(cp) ? len : 0;
  }
  std::size_t identifier_end(std::size_t at) const {
    while (at < s_.size()) {
      unsigned char b = byte(at);
      if (b < 0x80) {
        if (!is_identifier_cp(b)) break;
        ++at;
        continue;
      }
      std::size_t len;
      if (!is_identifier_cp(cp_at(at, len))) break;
      at += len;
    }
    return at;
  }

  // ---- errors -----------------------------------------------------------------------------

  bool fail_at(std::size_t at, std::string detail) {
    // Only the first failure is kept, so routines failing while unwinding cannot overwrite it;
    // returning false lets callers write `return fail(...)`.
    if (!err_at_) {
      err_at_ = at;
      err_detail_ = std::move(detail);
    }
    return false;
  }
  bool fail(std::string detail) { return fail_at(pos_, std::move(detail)); }

  ParseError error_at(std::size_t at, std::string detail) const {
    ParseError e;
    e.offset = at;
    e.detail = std::move(detail);
    std::size_t i = 0;
    // Counts code points, not bytes: each newline, CRLF included, adds a line and resets the
    // column to 1. Example: an error at `d` in ab, newline, cd lands on the next line at column 2.
    while (i < at && i < s_.size()) {
      if (std::size_t n = newline_len(i)) {
        ++e.line;
        e.column = 1;
        i += n;
        continue;
      }
      i += cp_len(i);
      ++e.column;
    }
    return e;
  }

  bool validate() {
    std::size_t i = s_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < s_.size()) {
      auto b = static_cast<unsigned char>(s_[i]);
      // Printable ASCII takes the fast path; tab, newlines and all other bytes go through strict
      // decoding and the disallowed-code-point check.
      if (b >= 0x20 && b < 0x7F) {
        ++i;
        continue;
      }
      char32_t cp = 0;
      std::size_t len = decode_strict(s_, i, cp);
      if (len == 0) return fail_at(i, "invalid UTF-8");
      if (is_disallowed(cp)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
        return fail_at(i, std::string("disallowed code point ") + buf);
      }
      i += len;
    }
    return true;
  }

  // ---- white space and comments -------------------------------------------------------------

  bool skip_block_comment() {
    std::size_t start = pos_;
    pos_ += 2;
    std::size_t depth = 1;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '/' && byte(pos_ + 1) == '*') {
        ++depth;
        pos_ += 2;
      } else if (c == '*' && byte(pos_ + 1) == '/') {
        pos_ += 2;
        if (--depth == 0) return true;
      } else {
        ++pos_;
      }
    }
    return fail_at(start, "unterminated block comment");
  }

  // At "//": consumes the comment and the newline ending it.
  void skip_line_comment() {
    pos_ += 2;
    // A comment at the end of the text needs no newline; the loop simply stops there.
    while (pos_ < s_.size()) {
      if (std::size_t n = newline_len(pos_)) {
        pos_ += n;
        return;
      }
      ++pos_;
    }
  }

  // ws := unicode-space | multi-line-comment
  bool skip_ws(bool& any) {
    for (;;) {
      // Never resets `any`; callers start it false to learn whether anything was consumed.
      if (std::size_t n = space_len(pos_)) {
        pos_ += n;
        any = true;
      } else if (starts("/*")) {
        if (!skip_block_comment()) return false;
        any = true;
      } else {
        return true;
      }
    }
  }

  // escline := '\' ws* (single-line-comment | newline | eof)
  bool skip_escline() {
    std::size_t start = pos_;
    ++pos_;
    bool any = false;
    if (!skip_ws(any)) return false;
    // After the backslash only white space or block comments may come before the end of text, a
    // line comment or a newline; a backslash followed by `foo` fails at the backslash.
    if (pos_ >= s_.size()) return true;
    if (starts("//")) {
      skip_line_comment();
      return true;
    }
    if (std::size_t n = newline_len(pos_)) {
      pos_ += n;
      return true;
    }
    return fail_at(start, "a line continuation `\\` must end its line");
  }

  // node-space := ws* escline ws* | ws+
  bool skip_node_space(bool& any) {
    for (;;) {
      if (!skip_ws(any)) return false;
      if (byte(pos_) != '\\') return true;
      if (!skip_escline()) return false;
      any = true;
    }
  }

  // line-space := node-space | newline | single-line-comment
  bool skip_line_space() {
    // Also crosses newlines and line comments, so it serves between nodes and after `/-`, never
    // between a node's entries.
    for (;;) {
      bool any = false;
      if (!skip_node_space(any)) return false;
      if (std::size_t n = newline_len(pos_)) {
        pos_ += n;
      } else if (starts("//")) {
        skip_line_comment();
      } else {
        return true;
      }
    }
  }

  bool at_node_end() const {
    // A line comment ends a node just like a newline, since it runs to the end of the line.
    if (pos_ >= s_.size()) return true;
    char c = s_[pos_];
    return c == ';' || c == '}' || newline_len(pos_) != 0 || starts("//");
  }

  // ---- nodes ------------------------------------------------------------------------------

  bool parse_nodes(std::vector<Node>& out, bool in_block, std::size_t open_at) {
    for (;;) {
      if (!skip_line_space()) return false;
      if (pos_ >= s_.size()) {
        // An unterminated block is reported at its opening brace, `open_at`.
        if (in_block) return fail_at(open_at, "unterminated children block");
        return true;
      }
      // Inside a block, `}` returns with pos_ still on it for parse_children to consume; at top
      // level it is an error.
      if (s_[pos_] == '}') {
        if (in_block) return true;
        return fail("unexpected `}`");
      }
      if (!parse_node(out)) return false;
    }
  }

  bool parse_children(std::vector<Node>& out) {
    std::size_t open = pos_;
    // Checked before recursing, which bounds stack use on deeply nested input.
    if (depth_ >= options_.max_depth) return fail("children blocks nested too deeply");
    ++depth_;
    ++pos_;
    if (!parse_nodes(out, true, open)) return false;
    ++pos_;  // the closing brace
    --depth_;
    return true;
  }

  bool parse_node(std::vector<Node>& out) {
    bool dashed = false;
    // A slashdashed node is parsed in full, so it must still be well formed, but it is dropped at
    // the end instead of appended.
    if (starts("/-")) {
      std::size_t dash_at = pos_;
      pos_ += 2;
      dashed = true;
      if (!skip_line_space()) return false;
      if (pos_ >= s_.size() || s_[pos_] == '}' || s_[pos_] == ';') {
        return fail_at(dash_at, "`/-` must be followed by the node it comments out");
      }
    }
    Node node;
    if (byte(pos_) == '(') {
      std::string type;
      if (!parse_type(type)) return false;
      node.type = std::move(type);
      bool any = false;
      if (!skip_node_space(any)) return false;
    }
    if (!parse_string_token(node.name, "a node name")) return false;

    bool block_seen = false;     // any children block, commented out or not
    bool children_seen = false;  // the node's one real children block
    for (;;) {
      bool space = false;
      if (!skip_node_space(space)) return false;
      if (at_node_end()) break;
      char c = s_[pos_];
      // A slashdashed entry or block is parsed and discarded; discarded blocks still set
      // block_seen, so a later entry fails, yet several discarded blocks may surround the real
      // one.
      if (c == '/' && byte(pos_ + 1) == '-') {
        std::size_t dash_at = pos_;
        pos_ += 2;
        if (!skip_line_space()) return false;
        if (pos_ >= s_.size() || s_[pos_] == '}' || s_[pos_] == ';') {
          return fail_at(dash_at, "`/-` must be followed by the item it comments out");
        }
        if (s_[pos_] == '{') {
          std::vector<Node> discarded;
          if (!parse_children(discarded)) return false;
          block_seen = true;
          continue;
        }
        if (block_seen) return fail("arguments and properties must come before children blocks");
        Entry discarded;
        if (!parse_entry(discarded)) return false;
        continue;
      }
      if (c == '{') {
        if (children_seen) return fail("a node has at most one children block");
        std::vector<Node> children;
        if (!parse_children(children)) return false;
        node.children = std::move(children);
        children_seen = block_seen = true;
        continue;
      }
      if (block_seen) return fail("arguments and properties must come before children blocks");
      // `space` comes from this iteration's skip_node_space, so entries written back to back, like
      // `"a""b"`, fail here.
      if (!space) return fail("expected white space before an argument or property");
      Entry entry;
      if (!parse_entry(entry)) return false;
      node.entries.push_back(std::move(entry));
    }
    // A `;`, a line comment or one newline ends the node and is consumed; at end of text nothing
    // remains.
    if (pos_ < s_.size()) {
      if (s_[pos_] == ';') {
        ++pos_;
      } else if (starts("//")) {
        skip_line_comment();
      } else if (std::size_t n = newline_len(pos_)) {
        pos_ += n;
      }
      // A `}` ends the enclosing block and is left for its reader.
    }
    if (!dashed) out.push_back(std::move(node));
    return true;
  }

  // type := '(' node-space* string node-space* ')'
  bool parse_type(std::string& out) {
    ++pos_;
    bool any = false;
    if (!skip_node_space(any)) return false;
    if (!parse_string_token(out, "a type name")) return false;
    if (!skip_node_space(any)) return false;
    if (byte(pos_) != ')') return fail("expected `)` after the type name");
    ++pos_;
    return true;
  }

  bool parse_entry(Entry& entry) {
    // A typed value is always an argument: a following `=` stays unconsumed and then fails the
    // white-space check in parse_node.
    if (byte(pos_) == '(') {
      std::string type;
      if (!parse_type(type)) return false;
      bool any = false;
      if (!skip_node_space(any)) return false;
      if (!parse_value(entry.value, nullptr)) return false;
      entry.value.type = std::move(type);
      return true;
    }
    bool is_string = false;
    if (!parse_value(entry.value, &is_string)) return false;
    // Only a string can be a property key, so numbers and keywords return here as arguments.
    if (!is_string) return true;
    // prop := string node-space* '=' node-space* value
    std::size_t after_key = pos_;
    bool any = false;
    if (!skip_node_space(any)) return false;
    // Without `=` the skipped white space is given back, so parse_node's next skip_node_space sees
    // it and the separation rule still holds.
    if (byte(pos_) != '=') {
      pos_ = after_key;
      return true;
    }
    ++pos_;
    if (!skip_node_space(any)) return false;
    // The key's decoded text becomes the name, and the value is reset before the property's own
    // value is parsed into it.
    entry.name = std::move(entry.value.text);
    entry.value = Value{};
    std::optional<std::string> type;
    if (byte(pos_) == '(') {
      std::string t;
      if (!parse_type(t)) return false;
      type = std::move(t);
      if (!skip_node_space(any)) return false;
    }
    if (!parse_value(entry.value, nullptr)) return false;
    entry.value.type = std::move(type);
    return true;
  }

  // ---- values -----------------------------------------------------------------------------

  bool parse_string_token(std::string& out, const char* what) {
    std::size_t start = pos_;
    Value v;
    bool is_string = false;
    if (!parse_value(v, &is_string)) return false;
    if (!is_string) return fail_at(start, std::string("expected ") + what + " (a string)");
    out = std::move(v.text);
    return true;
  }

  bool parse_value(Value& v, bool* is_string) {
    if (pos_ >= s_.size()) return fail("expected a value");
    char c = s_[pos_];
    // A `#` begins a raw string only when followed by `"` or another `#`; any other `#` prefixes a
    // keyword.
    if (c == '"' || (c == '#' && (byte(pos_ + 1) == '"' || byte(pos_ + 1) == '#'))) {
      v.kind = ValueKind::String;
      if (is_string) *is_string = true;
      return c == '"' ? parse_quoted(v.text) : parse_raw(v.text);
    }
    std::size_t start = c == '#' ? pos_ + 1 : pos_;
    std::size_t end = identifier_end(start);
    std::string_view tok = s_.substr(start, end - start);
    if (c == '#') {
      pos_ = end;
      return parse_keyword(tok, start - 1, v);
    }
    if (tok.empty()) return fail("expected a value");
    pos_ = end;
    // Numeric means a leading digit, `.` and a digit, or a sign before either: `-5` is a number,
    // `-foo` a string, and `.5` or `-.5` reach parse_number and are rejected there, since the
    // integer part must start with a digit.
    bool numeric = is_digit(tok[0]) ||
                   (tok[0] == '.' && tok.size() > 1 && is_digit(tok[1])) ||
                   ((tok[0] == '+' || tok[0] == '-') && tok.size() > 1 &&
                    (is_digit(tok[1]) || (tok[1] == '.' && tok.size() > 2 && is_digit(tok[2]))));
    if (numeric) return parse_number(tok, start, v);
    if (tok == "true" || tok == "false" || tok == "null" || tok == "inf" || tok == "-inf" || tok == "nan") {
      return fail_at(start, "`" + std::string(tok) + "` must be written as the keyword #" + std::string(tok) +
                                " or quoted as a string");
    }
    v.kind = ValueKind::String;
    v.text.assign(tok);
    if (is_string) *is_string = true;
    return true;
  }

  bool parse_keyword(std::string_view word, std::size_t at, Value& v) {
    if (word == "true" || word == "false") {
      v.kind = ValueKind::Bool;
      v.boolean = word == "true";
    } else if (word == "null") {
      v.kind = ValueKind::Null;
    } else if (word == "inf" || word == "-inf" || word == "nan") {
      v.kind = ValueKind::Float;
      // Float keywords keep their spelling in text, matching the canonical form of Float values.
      v.text.assign(word);
      v.number = word == "nan" ? std::numeric_limits<double>::quiet_NaN()
                 : word == "inf" ? std::numeric_limits<double>::infinity()
                                 : -std::numeric_limits<double>::infinity();
    } else {
      // `at` is the offset of the `#`; a lone `#` arrives here with an empty word.
      return fail_at(at, "unknown keyword `#" + std::string(word) + "`");
    }
    return true;
  }

  bool set_integer(bool negative, UInt128 magnitude, std::size_t at, Value& v) {
    // Positive values may reach 2^127 - 1 and negative ones 2^127; the minimum is built as -max -
    // 1 because negating 2^127 as a signed value overflows. Example:
    // -170141183460469231731687303715884105728 is accepted, the same digits without `-` fail.
    constexpr UInt128 kMaxPositive = (static_cast<UInt128>(1) << 127) - 1;
    if (magnitude > kMaxPositive + (negative ? 1 : 0)) {
      return fail_at(at, "integer does not fit in 128 bits");
    }
    v.kind = ValueKind::Integer;
    if (!negative) {
      v.integer = static_cast<Int128>(magnitude);
    } else if (magnitude == kMaxPositive + 1) {
      v.integer = static_cast<Int128>(-static_cast<Int128>(kMaxPositive) - 1);
    } else {
      v.integer = -static_cast<Int128>(magnitude);
    }
    return true;
  }

  bool parse_number(std::string_view tok, std::size_t at, Value& v) {
    std::size_t i = 0;
    bool negative = false;
    if (tok[0] == '+' || tok[0] == '-') {
      negative = tok[0] == '-';
      i = 1;
    }
    auto bad = [&] { return fail_at(at, "invalid number `" + std::string(tok) + "`"); };
    // Prefixes are lower-case only; `0X10` falls to the decimal path and fails at the `X`.
    if (tok.size() > i + 1 && tok[i] == '0' && (tok[i + 1] == 'x' || tok[i + 1] == 'o' || tok[i + 1] == 'b')) {
      int radix = tok[i + 1] == 'x' ? 16 : tok[i + 1] == 'o' ? 8 : 2;
      i += 2;
      if (i >= tok.size()) return bad();
      int first = digit_value(tok[i]);
      // The first digit after the prefix cannot be `_`, so `0x_1` fails while `0x1_0` is 16.
      if (first < 0 || first >= radix) return bad();
      UInt128 acc = 0;
      constexpr UInt128 kMax = ~static_cast<UInt128>(0);
      for (; i < tok.size(); ++i) {
        if (tok[i] == '_') continue;
        int d = digit_value(tok[i]);
        if (d < 0 || d >= radix) return bad();
        // Rejects before multiplying: acc <= (max - d) / radix guarantees acc * radix + d <= max,
        // so the accumulator never wraps; set_integer then applies the signed limit.
        if (acc > (kMax - static_cast<UInt128>(d)) / static_cast<UInt128>(radix)) {
          return fail_at(at, "integer does not fit in 128 bits");
        }
        acc = acc * static_cast<UInt128>(radix) + static_cast<UInt128>(d);
      }
      return set_integer(negative, acc, at, v);
    }

    // decimal := sign? integer ('.' integer)? exponent?, each integer starting with a digit
    auto digits = [&](std::string& into) {
      // Each group must start with a digit and may then mix digits and `_`, so `1_000` parses
      // while `1._5` and `1e_5` do not; underscores are dropped.
      if (i >= tok.size() || !is_digit(tok[i])) return false;
      for (; i < tok.size() && (is_digit(tok[i]) || tok[i] == '_'); ++i) {
        if (tok[i] != '_') into.push_back(tok[i]);
      }
      return true;
    };
    std::string whole, fraction, exponent;
    bool has_fraction = false, has_exponent = false;
    char exponent_sign = '+';
    if (!digits(whole)) return bad();
    if (i < tok.size() && tok[i] == '.') {
      ++i;
      has_fraction = true;
      if (!digits(fraction)) return bad();
    }
    if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
      ++i;
      has_exponent = true;
      if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) exponent_sign = tok[i++];
      if (!digits(exponent)) return bad();
    }
    if (i != tok.size()) return bad();

    // Without fraction or exponent the token is an integer, accumulated with the same overflow
    // guard.
    if (!has_fraction && !has_exponent) {
      UInt128 acc = 0;
      constexpr UInt128 kMax = ~static_cast<UInt128>(0);
      for (char d : whole) {
        auto dv = static_cast<UInt128>(d - '0');
        if (acc > (kMax - dv) / 10) return fail_at(at, "integer does not fit in 128 bits");
        acc = acc * 10 + dv;
      }
      return set_integer(negative, acc, at, v);
    }

    // Builds the canonical text and parses that: `+1_000.5e3` becomes 1000.5E+3; the `+` is
    // dropped because std::from_chars does not accept one.
    v.kind = ValueKind::Float;
    std::string& text = v.text;
    if (negative) text.push_back('-');
    text += whole;
    if (has_fraction) text += "." + fraction;
    if (has_exponent) {
      text += 'E';
      text += exponent_sign;
      text += exponent;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // Decimal magnitude: digits before the point (from the first non-zero one) plus the
      // exponent; beyond the double range it is infinity, below it zero.
      long long magnitude = 0;
      std::size_t nz = whole.find_first_not_of('0');
      bool zero = false;
      if (nz != std::string::npos) {
        magnitude = static_cast<long long>(whole.size() - nz);
      } else {
        std::size_t fz = fraction.find_first_not_of('0');
        if (fz == std::string::npos) zero = true;
        magnitude = -static_cast<long long>(fz);
      }
      long long e = 0;
      // The exponent is clamped at 2^40 so long exponents cannot overflow. Example: 1e999 has
      // magnitude 1 plus 999, positive, so infinity; 0.001e-400 has magnitude -2 minus 400, so
      // zero.
      for (char c : exponent) e = std::min<long long>(e * 10 + (c - '0'), 1LL << 40);
      if (exponent_sign == '-') e = -e;
      if (!zero && magnitude + e > 0) d = std::numeric_limits<double>::infinity();
      else d = 0;
      if (negative) d = -d;
    } else if (ec != std::errc()) {
      return bad();
    }
    v.number = d;
    return true;
  }

  // ---- strings ----------------------------------------------------------------------------

  // At a backslash of a quoted string: appends the escaped code point, or consumes the
  // white space of a white-space escape.
  bool read_escape(std::string& out) {
    std::size_t at = pos_;
    ++pos_;
    if (pos_ >= s_.size()) return fail_at(at, "unterminated escape");
    char c = s_[pos_];
    char simple = 0;
    switch (c) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 's': simple = ' '; break;
      default: break;
    }
    if (simple) {
      out.push_back(simple);
      ++pos_;
      return true;
    }
    if (c == 'u') {
      ++pos_;
      if (byte(pos_) != '{') return fail_at(at, "expected `{` after `\\u`");
      ++pos_;
      char32_t cp = 0;
      std::size_t count = 0;
      while (count < 7 && digit_value(static_cast<char>(byte(pos_))) >= 0) {
        cp = cp * 16 + static_cast<char32_t>(digit_value(s_[pos_]));
        ++pos_;
        ++count;
      }
      if (count == 0 || count > 6 || byte(pos_) != '}') {
        return fail_at(at, "a `\\u{...}` escape holds one to six hex digits");
      }
      ++pos_;
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return fail_at(at, "`\\u{...}` must name a Unicode scalar value");
      }
      append_utf8(out, cp);
      return true;
    }
    // A backslash before white space or a newline swallows every following space and newline,
    // continuing the string on a later line.
    if (space_len(pos_) || newline_len(pos_)) {
      skip_escaped_white_space();
      return true;
    }
    return fail_at(at, "invalid escape");
  }

  void skip_escaped_white_space() {
    for (;;) {
      std::size_t n = space_len(pos_);
      if (!n) n = newline_len(pos_);
      if (!n) return;
      pos_ += n;
    }
  }

  // Appends the code points from `pos_` up to the next byte that needs a look.
  void copy_plain(std::string& out) {
    std::size_t j = pos_;
    while (j < s_.size()) {
      auto b = static_cast<unsigned char>(s_[j]);
      // Stops at `"`, backslash, ASCII newlines and the lead bytes C2 and E2, which may start a
      // multi-byte newline. Those lead bytes also begin ordinary characters, so when nothing was
      // copied one whole code point is taken to guarantee progress; a run never splits a code
      // point because every stop byte is ASCII or a lead byte.
      if (b == '"' || b == '\\' || (b >= 0x0A && b <= 0x0D) || b == 0xC2 || b == 0xE2) break;
      ++j;
    }
    if (j == pos_) j += cp_len(pos_);
    out.append(s_.substr(pos_, j - pos_));
    pos_ = j;
  }

  bool parse_quoted(std::string& out) {
    std::size_t start = pos_;
    // A `"""` opening switches to the multi-line form; `""` alone is the empty string.
    if (starts("\"\"\"")) return parse_multiline(out, start, false, 0);
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail_at(start, "unterminated string");
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(out)) return false;
        continue;
      }
      if (newline_len(pos_)) {
        return fail("a quoted string cannot hold a literal newline; use `\\n` or a multi-line string");
      }
      copy_plain(out);
    }
  }

  bool closes_raw(std::size_t at, std::size_t quotes, std::size_t hashes) const {
    // Needs `quotes` quote bytes followed by `hashes` hash bytes; lookahead past the end reads 0
    // and fails the match.
    for (std::size_t k = 0; k < quotes; ++k) {
      if (byte(at + k) != '"') return false;
    }
    for (std::size_t k = 0; k < hashes; ++k) {
      if (byte(at + quotes + k) != '#') return false;
    }
    return true;
  }

  bool parse_raw(std::string& out) {
    std::size_t start = pos_;
    std::size_t hashes = 0;
    // Counts the hashes the closing quote must repeat. Example: `#"a"b"#` yields `a"b`;
    // backslashes stay literal since no escapes are processed.
    while (byte(pos_) == '#') {
      ++hashes;
      ++pos_;
    }
    if (byte(pos_) != '"') return fail_at(start, "expected `\"` after the `#` of a raw string");
    if (starts("\"\"\"")) return parse_multiline(out, start, true, hashes);
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail_at(start, "unterminated raw string");
      if (s_[pos_] == '"' && closes_raw(pos_, 1, hashes)) {
        pos_ += 1 + hashes;
        return true;
      }
      if (newline_len(pos_)) return fail("a raw string cannot hold a literal newline; use a multi-line raw string");
      copy_plain(out);
    }
  }

  static bool all_space(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
      char32_t cp = 0;
      std::size_t len = decode_strict(line, i, cp);
      if (len == 0 || !is_unicode_space(cp)) return false;
      i += len;
    }
    return true;
  }

  // Resolves the (already validated) escapes left in one dedented line.
  static void unescape(std::string_view line, std::string& out) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Escapes were validated by read_escape during the scan, so nothing is rechecked; a
      // backslash ending the line is copied as is.
      if (line[i] != '\\' || i + 1 >= line.size()) {
        out.push_back(line[i]);
        continue;
      }
      char c = line[++i];
      switch (c) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 's': out.push_back(' '); break;
        case 'u': {
          char32_t cp = 0;
          // i += 2 steps over `u{` to the first hex digit; the loop's increment then moves past
          // `}`.
          for (i += 2; i < line.size() && line[i] != '}'; ++i) {
            cp = cp * 16 + static_cast<char32_t>(digit_value(line[i]));
          }
          append_utf8(out, cp);
          break;
        }
        default: out.push_back(c); break;  // `"` and `\`
      }
    }
  }

  // At the opening `"""`. White-space escapes are resolved before dedenting, other escapes
  // after it, so an escaped tab never counts as indentation.
  bool parse_multiline(std::string& out, std::size_t start, bool raw, std::size_t hashes) {
    pos_ += 3;
    // The opening `"""` must be followed directly by a newline, which is not part of the content.
    std::size_t nl = newline_len(pos_);
    if (!nl) return fail_at(start, "a multi-line string must start a new line right after its opening `\"\"\"`");
    pos_ += nl;
    std::string body;
    std::string scratch;
    for (;;) {
      if (pos_ >= s_.size()) return fail_at(start, "unterminated multi-line string");
      char c = s_[pos_];
      if (c == '"' && closes_raw(pos_, 3, hashes)) {
        pos_ += 3 + hashes;
        break;
      }
      // Outside raw strings, white-space escapes vanish now; any other escape is validated by
      // read_escape into the discarded `scratch`, and its source text is copied into `body` for
      // unescape after dedenting.
      if (!raw && c == '\\') {
        if (space_len(pos_ + 1) || newline_len(pos_ + 1)) {
          ++pos_;
          skip_escaped_white_space();
          continue;
        }
        std::size_t at = pos_;
        scratch.clear();
        if (!read_escape(scratch)) return false;
        body.append(s_.substr(at, pos_ - at));
        continue;
      }
      if (std::size_t n = newline_len(pos_)) {
        // Every newline form becomes a single LF in the content.
        body.push_back('\n');
        pos_ += n;
        continue;
      }
      copy_plain(body);
    }

    std::string_view text = body;
    // The text after the last newline is the closing line's indentation, stripped from every
    // content line. Example: lines `  a` and `    b` with a closing line indented two spaces give
    // `a`, a newline, `  b`.
    std::size_t last_nl = text.rfind('\n');
    std::string_view prefix = last_nl == std::string_view::npos ? text : text.substr(last_nl + 1);
    if (!all_space(prefix)) {
      return fail_at(start, "the closing `\"\"\"` of a multi-line string must be on its own line");
    }
    out.clear();
    // With no newline in the body the only line was the closing one, so the string is empty.
    if (last_nl == std::string_view::npos) return true;
    std::string_view lines = text.substr(0, last_nl);
    bool first = true;
    for (std::size_t begin = 0;;) {
      std::size_t end = lines.find('\n', begin);
      std::string_view line = lines.substr(begin, end == std::string_view::npos ? end : end - begin);
      if (!first) out.push_back('\n');
      first = false;
      // White-space-only lines become empty without needing the prefix; other lines must match it
      // byte for byte, so a tab does not match a space.
      if (!all_space(line)) {
        if (line.substr(0, prefix.size()) != prefix) {
          return fail_at(start, "every line of a multi-line string must begin with the closing line's indentation");
        }
        line.remove_prefix(prefix.size());
        if (raw) out.append(line);
        else unescape(line, out);
      }
      if (end == std::string_view::npos) break;
      begin = end + 1;
    }
    return true;
  }

  // The text is viewed, not owned, so it must outlive the parser; pos_ is a byte offset into it,
  // depth_ the current block nesting, err_at_ the offset of the first failure.
  std::string_view s_;
  ParseOptions options_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::optional<std::size_t> err_at_;
  std::string err_detail_;
};

}  // namespace

ParseResult parse_document(std::string_view text, const ParseOptions& options) {
  try {
    Parser parser(text, options);
    return parser.run();
  } catch (const std::bad_alloc&) {
    ParseError e;
    e.detail = "out of memory";
    return e;
  }
}

}  // namespace kdl
