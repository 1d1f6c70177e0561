/*
 * Turns template source text into a syntax tree in two passes. A Lexer scans the text for `{{`,
 * `{%` and `{#` openers, applies the whitespace-control rules to the text between tags, and yields
 * a flat token vector that ends in Eof. A Parser then walks that vector by recursive descent and
 * builds statements and expressions into a ParsedTemplate. Errors in either pass are thrown as
 * SyntaxFailure with a message and line, and parse_template turns them, and bad_alloc, into an
 * Error result. intern_name gives filter and test names integer ids from one mutex-guarded table
 * shared by all parses.
 */
#include "jinja/parser.h"

#include <cstring>
#include <mutex>

#include "jinja/text.h"

namespace jinja {

namespace {

// Data is literal text between tags. VarBegin/VarEnd and BlockBegin/BlockEnd bracket the inside of
// `{{ }}` and `{% %}`. Comment tags produce no tokens at all.
enum class Tok { Data, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, String, Int, Float, Op, Eof };

// value holds the source spelling for names, operators and numbers, and the decoded text for
// strings and data. ival and fval are filled only for Int and Float tokens respectively.
struct Token {
  Tok type;
  std::string value;
  int line;
  std::int64_t ival = 0;
  double fval = 0;
};

// Internal exception raised by syntax(); parse_template is the only place that catches it.
struct SyntaxFailure {
  std::string detail;
  int line;
};

[[noreturn]] void syntax(std::string detail, int line) { throw SyntaxFailure{std::move(detail), line}; }

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes at or above 0x80 count as name characters, so UTF-8 multi-byte sequences can appear in
// names without being decoded.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (static_cast<unsigned char>(c) >= 0x80); }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Converts both "\r\n" and a lone "\r" to "\n"; e.g. "a\r\nb\rc" becomes "a\nb\nc". Every Data
// token passes through here.
std::string normalize_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Single forward pass over the source. pos_ is the scan position and line_ is the line of the
// current tag, advanced by newlines seen inside tags. line_at computes lines for data positions
// lazily.
class Lexer {
 public:
  Lexer(std::string_view src, const ParseOptions& opt) : src_(src), opt_(opt) {}

  // Each iteration finds the next tag opener, emits the data before it with whitespace control
  // applied, then consumes the tag. A '-' or '+' right after the opener affects the preceding
  // data. The one before the closer is carried in strip_next and affects the following data.
  std::vector<Token> run() {
    std::size_t data_start = 0;
    bool strip_next = false;  // a "-" closed the previous tag
    while (pos_ < src_.size()) {
      // A '{' not followed by '{', '%' or '#' is plain data, so the search moves past it; e.g. in
      // "a{b{{x}}" the second '{' is the opener.
      std::size_t at = src_.find('{', pos_);
      while (at != std::string_view::npos && at + 1 < src_.size() && src_[at + 1] != '{' && src_[at + 1] != '%' && src_[at + 1] != '#')
        at = src_.find('{', at + 1);
      // With no opener left, or a '{' as the final byte, everything remaining is handled as
      // trailing data after the loop.
      if (at == std::string_view::npos || at + 1 >= src_.size()) break;
      char kind = src_[at + 1];
      char mod = at + 2 < src_.size() ? src_[at + 2] : '\0';
      std::string_view data = src_.substr(data_start, at - data_start);
      // Both rules can apply to the same data: the previous tag's closing '-' trims its start and
      // this tag's opening '-' trims its end.
      if (strip_next) data = lstrip_all(data);
      if (mod == '-') {
        data = rstrip_all(data);
      } else if (mod != '+' && opt_.lstrip_blocks && kind != '{') {
        data = lstrip_line(data, data_start);
      }
      emit_data(data, data_start);
      line_ = line_at(at);
      // inner points just past the opener and its optional '-' or '+' modifier.
      std::size_t inner = at + 2 + ((mod == '-' || mod == '+') ? 1 : 0);
      if (kind == '#') {
        std::size_t end = src_.find("#}", inner);
        if (end == std::string_view::npos) syntax("missing end of comment tag", line_);
        // The `end > inner` test keeps "{#-#}" from reading the opener's '-' a second time as a
        // closing modifier.
        bool strip = end > inner && src_[end - 1] == '-';
        bool keep = end > inner && src_[end - 1] == '+';
        pos_ = end + 2;
        strip_next = strip;
        // trim_blocks removes one line ending after the comment, unless the closer carried a '-'
        // or '+' modifier.
        if (!strip && !keep && opt_.trim_blocks) skip_newline();
        data_start = pos_;
        continue;
      }
      // When the tag is not `{% raw %}`, try_raw returns false before changing pos_ or data_start,
      // and the tag is lexed normally.
      if (kind == '%' && try_raw(inner, data_start, strip_next)) continue;
      pos_ = inner;
      tokens_.push_back({kind == '{' ? Tok::VarBegin : Tok::BlockBegin, "", line_});
      // lex_tag leaves pos_ just past the closer, so the next data starts there.
      strip_next = lex_tag(kind == '{');
      data_start = pos_;
    }
    std::string_view rest = src_.substr(std::min(data_start, src_.size()));
    if (strip_next) rest = lstrip_all(rest);
    // Only one trailing line ending is removed; "x\n\n" keeps one "\n".
    if (!opt_.keep_trailing_newline) {
      if (rest.ends_with("\r\n")) rest.remove_suffix(2);
      else if (rest.ends_with("\n") || rest.ends_with("\r")) rest.remove_suffix(1);
    }
    emit_data(rest, data_start);
    // The Eof token carries the line count at the end of the source, which the parser uses for
    // "unexpected end of template" errors.
    tokens_.push_back({Tok::Eof, "", line_at(src_.size())});
    return std::move(tokens_);
  }

 private:
  // Counts newlines incrementally from the last queried position, so callers pass non-decreasing
  // positions. A smaller p just returns the line of the furthest position counted. Only '\n'
  // advances the count.
  int line_at(std::size_t p) {
    while (counted_ < p && counted_ < src_.size()) {
      if (src_[counted_] == '\n') ++counted_line_;
      ++counted_;
    }
    return counted_line_;
  }

  // Removes all leading whitespace, newlines included. lstrip_line, by contrast, removes only
  // spaces and tabs.
  static std::string_view lstrip_all(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_ws(s[i])) ++i;
    return s.substr(i);
  }
  static std::string_view rstrip_all(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && is_ws(s[n - 1])) --n;
    return s.substr(0, n);
  }
  // lstrip_blocks: drop spaces and tabs between the start of a line and the tag.
  std::string_view lstrip_line(std::string_view s, std::size_t data_start) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    // The trailing spaces and tabs are dropped only when the tag starts its line. For example,
    // "a\n  {%" loses the "  " but "a  {%" keeps it. When nothing but spaces and tabs precedes the
    // tag, the byte before data_start decides: either the start of the template or a line ending
    // left after the previous tag.
    bool line_start = n > 0 ? (s[n - 1] == '\n' || s[n - 1] == '\r')
                            : (data_start == 0 || src_[data_start - 1] == '\n' || src_[data_start - 1] == '\r');
    return line_start ? s.substr(0, n) : s;
  }

  // Empty data produces no token, so adjacent tags never yield empty Output statements.
  void emit_data(std::string_view data, std::size_t start) {
    if (data.empty()) return;
    int line = line_at(start);
    tokens_.push_back({Tok::Data, normalize_newlines(data), line});
  }

  // Consumes at most one line ending: "\n", "\r\n" or a lone "\r".
  void skip_newline() {
    if (pos_ < src_.size() && src_[pos_] == '\n') ++pos_;
    else if (pos_ + 1 < src_.size() && src_[pos_] == '\r' && src_[pos_ + 1] == '\n') pos_ += 2;
    else if (pos_ < src_.size() && src_[pos_] == '\r') ++pos_;
  }

  // `{% raw %}...{% endraw %}`: the text between is data, untouched.
  bool try_raw(std::size_t inner, std::size_t& data_start, bool& strip_next) {
    std::size_t p = inner;
    while (p < src_.size() && is_ws(src_[p])) ++p;
    // The byte after "raw" must not be a name character, so "{% rawx %}" is not treated as a raw
    // tag.
    if (src_.compare(p, 3, "raw") != 0 || (p + 3 < src_.size() && is_name_char(src_[p + 3]))) return false;
    p += 3;
    while (p < src_.size() && is_ws(src_[p])) ++p;
    bool strip_after = false;
    if (p < src_.size() && (src_[p] == '-' || src_[p] == '+')) { strip_after = src_[p] == '-'; ++p; }
    if (src_.compare(p, 2, "%}") != 0) return false;
    p += 2;
    std::size_t body = p;
    // trim_blocks drops one line ending at the start of the raw content. pos_ is borrowed here
    // only so skip_newline can be reused.
    if (!strip_after && opt_.trim_blocks) {
      pos_ = p;
      skip_newline();
      body = pos_;
    }
    std::size_t search = body;
    // Every "{%" after the body is checked for a well-formed endraw tag. Any that fails is kept as
    // raw content; e.g. "{% raw %}{% if %}{% endraw %}" yields the data "{% if %}".
    for (;;) {
      std::size_t at = src_.find("{%", search);
      // The error reports line_, which is the line of the opening raw tag.
      if (at == std::string_view::npos) syntax("missing end of raw directive", line_);
      std::size_t q = at + 2;
      bool strip_before = false;
      // On the endraw tag a modifier is recognised only directly after "{%", before any
      // whitespace.
      if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) { strip_before = src_[q] == '-'; ++q; }
      while (q < src_.size() && is_ws(src_[q])) ++q;
      if (src_.compare(q, 6, "endraw") != 0 || (q + 6 < src_.size() && is_name_char(src_[q + 6]))) { search = at + 2; continue; }
      q += 6;
      while (q < src_.size() && is_ws(src_[q])) ++q;
      bool strip_end = false, keep_end = false;
      if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) { strip_end = src_[q] == '-'; keep_end = src_[q] == '+'; ++q; }
      if (src_.compare(q, 2, "%}") != 0) { search = at + 2; continue; }
      std::string_view content = src_.substr(body, at - body);
      // A '-' on the raw tag's closer strips the content's leading whitespace. A '-' on endraw's
      // opener strips its trailing whitespace.
      if (strip_after) content = lstrip_all(content);
      if (strip_before) content = rstrip_all(content);
      emit_data(content, body);
      pos_ = q + 2;
      // A '-' before endraw's "%}" strips the whitespace that follows the raw block, through run's
      // strip_next.
      strip_next = strip_end;
      if (!strip_end && !keep_end && opt_.trim_blocks) skip_newline();
      data_start = pos_;
      return true;
    }
  }

  // Lexes tokens up to the end of the tag; returns whether "-" asked to strip what follows.
  bool lex_tag(bool var) {
    int depth = 0;
    const char* end = var ? "}}" : "%}";
    for (;;) {
      // Newlines inside a tag advance line_, so each token carries its own line.
      while (pos_ < src_.size() && is_ws(src_[pos_])) {
        if (src_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ >= src_.size()) syntax(var ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'", line_);
      if (depth == 0) {
        bool strip = false, keep = false;
        std::size_t p = pos_;
        // A '-' or '+' is a modifier only when the closer follows it immediately; "{{ a -}}"
        // strips, while "{{ a - b }}" subtracts. In `{{ }}` tags keep is never set, so "+}}" fails
        // the check below and the '+' lexes as an operator.
        if (src_[p] == '-' || src_[p] == '+') {
          if (src_.compare(p + 1, 2, end) == 0) {
            strip = src_[p] == '-';
            keep = src_[p] == '+' && !var;
            p += 1;
          }
        }
        if (src_.compare(p, 2, end) == 0 && (p == pos_ || strip || keep)) {
          pos_ = p + 2;
          tokens_.push_back({var ? Tok::VarEnd : Tok::BlockEnd, "", line_});
          // trim_blocks removes the newline after `%}` only, never after `}}`, and only when no
          // modifier was given.
          if (!var && !strip && !keep && opt_.trim_blocks) skip_newline();
          return strip;
        }
      }
      char c = src_[pos_];
      if (is_name_start(c)) {
        std::size_t s = pos_;
        while (pos_ < src_.size() && is_name_char(src_[pos_])) ++pos_;
        tokens_.push_back({Tok::Name, std::string(src_.substr(s, pos_ - s)), line_});
        continue;
      }
      if (is_digit(c)) {
        lex_number();
        continue;
      }
      if (c == '\'' || c == '"') {
        lex_string(c);
        continue;
      }
      // Two-character operators are tried first so that "**" is not lexed as two '*' tokens.
      static const char* two[] = {"//", "**", "==", "!=", "<=", ">="};
      bool matched = false;
      for (const char* op : two) {
        if (src_.compare(pos_, 2, op) == 0) {
          tokens_.push_back({Tok::Op, op, line_});
          pos_ += 2;
          matched = true;
          break;
        }
      }
      if (matched) continue;
      // strchr would match the string terminator for '\0', hence the separate check.
      if (std::strchr("+-*/%~[](){}<>=.:|,;", c) && c != '\0') {
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
          // A closer with no open bracket is an error here rather than being left to the parser.
          if (depth == 0) syntax(std::string("unexpected '") + c + "'", line_);
          --depth;
        }
        tokens_.push_back({Tok::Op, std::string(1, c), line_});
        ++pos_;
        continue;
      }
      syntax(std::string("unexpected char '") + c + "'", line_);
    }
  }

  // after_dot marks a number that directly follows '.'. Such a number is read as a bare integer,
  // so "x.1.2" gives item indices 1 and 2 instead of the float 1.2.
  void lex_number() {
    std::size_t s = pos_;
    bool after_dot = s > 0 && src_[s - 1] == '.';
    auto digits = [&](auto pred) {
      std::size_t b = pos_;
      while (pos_ < src_.size() && (pred(src_[pos_]) || (src_[pos_] == '_' && pos_ > b && pos_ + 1 < src_.size() && pred(src_[pos_ + 1])))) ++pos_;
      return pos_ > b;
    };
    // Prefixed integers accept 0x, 0o and 0b in either case, and a single '_' may follow the
    // prefix, as in "0x_ff".
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() && std::strchr("xXoObB", src_[pos_ + 1]) && src_[pos_ + 1] != '\0') {
      // Setting bit 0x20 lowercases the ASCII prefix letter, so "X" becomes "x".
      char p = static_cast<char>(src_[pos_ + 1] | 0x20);
      int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      pos_ += 2;
      if (pos_ < src_.size() && src_[pos_] == '_') ++pos_;
      std::size_t b = pos_;
      digits([base](char ch) {
        if (base == 16) return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
        return ch >= '0' && ch < '0' + base;
      });
      // The digit text keeps its underscores and is passed with "0" and the lowercased prefix to
      // parse_python_int. An empty result is reported as a syntax error.
      auto v = parse_python_int(std::string("0") + p + std::string(src_.substr(b, pos_ - b)), base);
      if (!v) syntax("invalid integer literal", line_);
      // The token keeps the source spelling, prefix and underscores included, while ival holds the
      // numeric value.
      tokens_.push_back({Tok::Int, std::string(src_.substr(s, pos_ - s)), line_, *v});
      return;
    }
    digits(is_digit);
    bool is_float = false;
    // A fraction needs a digit after the dot, so "1." lexes as Int 1 followed by a '.' operator.
    if (!after_dot && pos_ + 1 < src_.size() && src_[pos_] == '.' && is_digit(src_[pos_ + 1])) {
      ++pos_;
      digits(is_digit);
      is_float = true;
    }
    // The exponent is kept only if digits follow the 'e' and its optional sign. Otherwise pos_
    // rewinds, so "1e" lexes as Int 1 followed by the name "e".
    if (!after_dot && pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      std::size_t save = pos_;
      ++pos_;
      if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) ++pos_;
      if (digits(is_digit)) is_float = true;
      else pos_ = save;
    }
    std::string text(src_.substr(s, pos_ - s));
    if (is_float) {
      auto v = parse_python_float(text);
      // If parse_python_float yields no value, fval is 0.0 and no error is raised.
      tokens_.push_back({Tok::Float, text, line_, 0, v ? *v : 0.0});
    } else {
      auto v = parse_python_int(text, 10);
      if (!v) syntax("integer literal out of range: " + text, line_);
      tokens_.push_back({Tok::Int, text, line_, *v});
    }
  }

  // Decodes escapes while scanning. The token carries the line of the opening quote even when the
  // string spans lines.
  void lex_string(char quote) {
    int start_line = line_;
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= src_.size()) syntax("unterminated string", start_line);
      char c = src_[pos_];
      if (c == quote) { ++pos_; break; }
      if (c == '\n') ++line_;
      if (c != '\\') {
        // A raw "\r" or "\r\n" inside a string literal is stored as "\n".
        if (c == '\r') {
          out += '\n';
          if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '\n') ++pos_;
        } else {
          out += c;
        }
        ++pos_;
        continue;
      }
      // A backslash as the last byte of the source leaves the string unterminated.
      if (pos_ + 1 >= src_.size()) syntax("unterminated string", start_line);
      char e = src_[pos_ + 1];
      pos_ += 2;
      // Reads exactly n hex digits and builds the value most-significant first; e.g. "\x41" yields
      // 0x41. Too few bytes or a non-hex digit is an error.
      auto hex = [&](int n) -> char32_t {
        if (pos_ + static_cast<std::size_t>(n) > src_.size()) syntax("truncated escape in string", line_);
        char32_t v = 0;
        for (int k = 0; k < n; ++k) {
          char h = src_[pos_ + static_cast<std::size_t>(k)];
          if (!std::isxdigit(static_cast<unsigned char>(h))) syntax("truncated escape in string", line_);
          v = v * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        pos_ += static_cast<std::size_t>(n);
        return v;
      };
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        // A backslash before a newline is a line continuation and appends nothing.
        case '\n': ++line_; break;
        case 'x': utf8_append(out, hex(2)); break;
        case 'u': utf8_append(out, hex(4)); break;
        case 'U': utf8_append(out, hex(8)); break;
        default:
          // Octal escapes take up to three digits, as in "\101" giving 65. The value can reach
          // 0777 and is appended as a UTF-8 code point.
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '7'; ++k) v = v * 8 + (src_[pos_++] - '0');
            utf8_append(out, static_cast<char32_t>(v));
          } else {
            out += '\\';
            out += e;
          }
      }
    }
    tokens_.push_back({Tok::String, std::move(out), start_line});
  }

  // src_ and opt_ are not owned, so the source text and options must outlive the Lexer.
  std::string_view src_;
  const ParseOptions& opt_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Cursor and line count used by line_at: counted_line_ is the line number at byte counted_.
  std::size_t counted_ = 0;
  int counted_line_ = 1;
  std::vector<Token> tokens_;
};

using namespace ast;

// Recursive-descent parser over the token vector. i_ never moves past the final Eof, so lookahead
// beyond the end keeps seeing Eof.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const ParseOptions& opt) : toks_(std::move(tokens)), opt_(opt) {}

  // result_ is set before parsing so that extends and block statements can record into the
  // template being built. The top level has no end tags, so parse_body returns only at Eof.
  std::shared_ptr<ParsedTemplate> run() {
    auto out = std::make_shared<ParsedTemplate>();
    result_ = out.get();
    std::string end = parse_body(out->body, {});
    (void)end;
    return out;
  }

 private:
  // Counts active nesting in depth_ and fails once it exceeds opt_.max_depth. The destructor
  // restores the count also when a SyntaxFailure unwinds. Guards sit in parse_body,
  // parse_expression, parse_not and parse_unary.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > p.opt_.max_depth) syntax("template nests too deeply", p.cur().line);
    }
    ~DepthGuard() { --p.depth_; }
  };

  const Token& cur() const { return toks_[i_]; }
  // Clamped to the last token, Eof, so any lookahead distance is valid.
  const Token& peek(std::size_t n = 1) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
  void next() { if (i_ + 1 < toks_.size()) ++i_; }
  bool is_op(const char* op) const { return cur().type == Tok::Op && cur().value == op; }
  bool is_name(const char* n) const { return cur().type == Tok::Name && cur().value == n; }
  bool accept_op(const char* op) { if (is_op(op)) { next(); return true; } return false; }
  bool accept_name(const char* n) { if (is_name(n)) { next(); return true; } return false; }

  // Human-readable token names for "expected X, got Y" messages.
  static std::string describe(const Token& t) {
    switch (t.type) {
      case Tok::Data: return "template data";
      case Tok::VarBegin: return "'{{'";
      case Tok::VarEnd: return "end of print statement";
      case Tok::BlockBegin: return "'{%'";
      case Tok::BlockEnd: return "end of statement block";
      case Tok::Name: return "'" + t.value + "'";
      case Tok::String: return "string";
      case Tok::Int: return "integer";
      case Tok::Float: return "float";
      case Tok::Op: return "'" + t.value + "'";
      case Tok::Eof: return "end of template";
    }
    return "token";
  }
  // At Eof the message reads "unexpected end of template" instead of naming the token.
  [[noreturn]] void unexpected(const std::string& expected) {
    if (cur().type == Tok::Eof) syntax("unexpected end of template, expected " + expected, cur().line);
    syntax("expected " + expected + ", got " + describe(cur()), cur().line);
  }
  void expect_op(const char* op) {
    if (!accept_op(op)) unexpected(std::string("'") + op + "'");
  }
  std::string expect_name() {
    if (cur().type != Tok::Name) unexpected("a name");
    std::string n = cur().value;
    next();
    return n;
  }
  void expect_block_end() {
    if (cur().type != Tok::BlockEnd) unexpected("end of statement block");
    next();
  }

  // Parses statements until a block tag named in `ends`; returns that name (consumed) or "" at EOF.
  std::string parse_body(Body& body, std::initializer_list<const char*> ends) {
    DepthGuard guard(*this);
    for (;;) {
      const Token& t = cur();
      switch (t.type) {
        case Tok::Data:
          body.push_back(std::make_unique<Output>(t.value, t.line));
          next();
          break;
        case Tok::VarBegin: {
          int line = t.line;
          next();
          ExprPtr e = parse_tuple(false);
          if (cur().type != Tok::VarEnd) unexpected("end of print statement");
          next();
          body.push_back(std::make_unique<Print>(std::move(e), line));
          break;
        }
        case Tok::BlockBegin: {
          next();
          if (cur().type != Tok::Name) unexpected("a statement name");
          const std::string& name = cur().value;
          for (const char* e : ends) {
            if (name == e) {
              next();
              return name;
            }
          }
          parse_statement(body);
          break;
        }
        case Tok::Eof:
          // Reaching Eof while end tags are expected lists them all, e.g. "expected 'else' or
          // 'endfor'".
          if (ends.size() != 0) {
            std::string list;
            for (const char* e : ends) { if (!list.empty()) list += " or "; list += "'"; list += e; list += "'"; }
            syntax("unexpected end of template, expected " + list, t.line);
          }
          return "";
        default:
          unexpected("template data or a tag");
      }
    }
  }

  // Called with cur() on the tag name. Each branch consumes through the tag's closing BlockEnd and
  // its body, then appends the node.
  void parse_statement(Body& body) {
    const Token& t = cur();
    int line = t.line;
    std::string name = t.value;
    next();
    if (name == "if") return body.push_back(parse_if(line));
    if (name == "for") return body.push_back(parse_for(line));
    if (name == "set") return body.push_back(parse_set(line));
    if (name == "with") return body.push_back(parse_with(line));
    if (name == "block") return body.push_back(parse_block(line));
    if (name == "extends") {
      auto s = std::make_unique<Extends>(parse_expression(), line);
      expect_block_end();
      result_->has_extends = true;
      return body.push_back(std::move(s));
    }
    if (name == "include") return body.push_back(parse_include(line));
    if (name == "import") return body.push_back(parse_import(line));
    if (name == "from") return body.push_back(parse_from(line));
    if (name == "macro") return body.push_back(parse_macro(line));
    if (name == "call") return body.push_back(parse_call_block(line));
    if (name == "filter") return body.push_back(parse_filter_block(line));
    if (name == "autoescape") {
      auto s = std::make_unique<Autoescape>(parse_expression(), line);
      expect_block_end();
      parse_body(s->body, {"endautoescape"});
      expect_block_end();
      return body.push_back(std::move(s));
    }
    // loop_depth_ counts enclosing for bodies. It is reset to zero inside macro, call, block and
    // for-else bodies, so break and continue there are rejected.
    if (name == "break" || name == "continue") {
      if (loop_depth_ == 0) syntax("'" + name + "' outside of a loop", line);
      expect_block_end();
      return body.push_back(std::make_unique<Simple>(name == "break" ? StmtKind::Break : StmtKind::Continue, line));
    }
    if (name == "do") {
      auto s = std::make_unique<Do>(parse_tuple(false), line);
      expect_block_end();
      return body.push_back(std::move(s));
    }
    // End-tag names that the enclosing body did not expect land here and report "unexpected
    // 'endif'" rather than "unknown tag".
    static const char* enders[] = {"endif", "elif", "else", "endfor", "endset", "endwith", "endblock", "endmacro",
                                   "endcall", "endfilter", "endautoescape", "endraw"};
    for (const char* e : enders)
      if (name == e) syntax("unexpected '" + name + "'", line);
    syntax("unknown tag '" + name + "'", line);
  }

  // On "elif" the loop parses the next condition directly, since parse_body has already consumed
  // the name. For example, "{% if a %}x{% elif b %}y{% else %}z{% endif %}" gives two branches
  // plus an otherwise body "z".
  StmtPtr parse_if(int line) {
    auto s = std::make_unique<If>(line);
    for (;;) {
      ExprPtr cond = parse_tuple(false);
      expect_block_end();
      Body body;
      std::string end = parse_body(body, {"elif", "else", "endif"});
      s->branches.emplace_back(std::move(cond), std::move(body));
      if (end == "elif") continue;
      if (end == "else") {
        expect_block_end();
        parse_body(s->otherwise, {"endif"});
      }
      expect_block_end();
      return s;
    }
  }

  // A target is a name, or "name.attr" when allow_attr is set, or a parenthesised target.
  // Parenthesised targets always allow tuples but never attributes. With allow_tuple, commas build
  // a tuple; e.g. "a, (b, c)" is a tuple holding a and the tuple (b, c). A trailing comma is
  // accepted.
  Target parse_target(bool allow_attr, bool allow_tuple) {
    Target t;
    auto one = [&]() {
      Target item;
      if (accept_op("(")) {
        item = parse_target(false, true);
        expect_op(")");
        return item;
      }
      item.name = expect_name();
      if (allow_attr && accept_op(".")) item.attr = expect_name();
      return item;
    };
    Target first = one();
    if (!allow_tuple || !is_op(",")) return first;
    t.is_tuple = true;
    t.items.push_back(std::move(first));
    while (accept_op(",")) {
      if (cur().type != Tok::Name && !is_op("(")) break;
      t.items.push_back(one());
    }
    return t;
  }

  StmtPtr parse_for(int line) {
    auto s = std::make_unique<For>(line);
    s->target = parse_target(false, true);
    if (!accept_name("in")) unexpected("'in'");
    // The in_for tuple stops at 'if' and 'recursive' and skips conditional expressions, so "for x
    // in xs if x" reads "x" as the filter.
    s->iter = parse_tuple(true);
    if (accept_name("if")) s->filter = parse_tuple(false);
    if (accept_name("recursive")) s->recursive = true;
    expect_block_end();
    ++loop_depth_;
    std::string end = parse_body(s->body, {"else", "endfor"});
    --loop_depth_;
    if (end == "else") {
      expect_block_end();
      // The else body gets loop_depth_ zero, so break or continue there is rejected even inside an
      // outer loop.
      int saved = loop_depth_;
      loop_depth_ = 0;
      parse_body(s->otherwise, {"endfor"});
      loop_depth_ = saved;
    }
    expect_block_end();
    return s;
  }

  // With "=" this is a one-tag assignment. Otherwise it captures the body up to endset, optionally
  // through filters, e.g. "{% set x | upper %}...{% endset %}".
  StmtPtr parse_set(int line) {
    Target target = parse_target(true, true);
    if (accept_op("=")) {
      auto s = std::make_unique<Set>(line);
      s->target = std::move(target);
      s->value = parse_tuple(false);
      expect_block_end();
      return s;
    }
    auto s = std::make_unique<SetBlock>(line);
    s->target = std::move(target);
    while (accept_op("|")) s->filters.push_back(parse_filter_tail(nullptr));
    expect_block_end();
    parse_body(s->body, {"endset"});
    expect_block_end();
    return s;
  }

  // Comma-separated assignments run up to the BlockEnd, e.g. "{% with a = 1, b = 2 %}". A bare "{%
  // with %}" is accepted with no assignments.
  StmtPtr parse_with(int line) {
    auto s = std::make_unique<With>(line);
    while (cur().type != Tok::BlockEnd) {
      if (!s->assigns.empty()) expect_op(",");
      Target t = parse_target(false, false);
      expect_op("=");
      s->assigns.emplace_back(std::move(t), parse_expression());
    }
    expect_block_end();
    parse_body(s->body, {"endwith"});
    expect_block_end();
    return s;
  }

  StmtPtr parse_block(int line) {
    auto s = std::make_unique<Block>(line);
    s->name = expect_name();
    for (;;) {
      // scoped and required may come in any order and may repeat.
      if (accept_name("scoped")) { s->scoped = true; continue; }
      if (accept_name("required")) { s->required = true; continue; }
      break;
    }
    if (is_op("-")) syntax("use an underscore instead of '-' in block names", line);
    expect_block_end();
    int saved = loop_depth_;
    loop_depth_ = 0;
    parse_body(s->body, {"endblock"});
    loop_depth_ = saved;
    // endblock may repeat the block name, and if it does the name must match.
    if (cur().type == Tok::Name) {
      if (cur().value != s->name) syntax("mismatched endblock name '" + cur().value + "' for block '" + s->name + "'", cur().line);
      next();
    }
    expect_block_end();
    // A required block may hold only whitespace-only Output statements. Comments produce no
    // tokens, so they pass too.
    if (s->required) {
      for (const auto& st : s->body) {
        if (st->kind == StmtKind::Output) {
          const std::string& text = static_cast<Output*>(st.get())->text;
          bool blank = true;
          for (char c : text) if (!is_ws(c)) blank = false;
          if (blank) continue;
        }
        syntax("required blocks can only contain comments or whitespace", line);
      }
    }
    // Block names are unique within one template. The map stores a raw pointer to the node, which
    // stays valid while the tree that receives the returned StmtPtr lives.
    if (result_->blocks.count(s->name)) syntax("block '" + s->name + "' defined twice", line);
    result_->blocks[s->name] = s.get();
    return s;
  }

  // "with context" or "without context" is consumed only as a pair; otherwise with_context keeps
  // its current value.
  void parse_context_modifier(bool& with_context) {
    if ((is_name("with") || is_name("without")) && peek().type == Tok::Name && peek().value == "context") {
      with_context = is_name("with");
      next();
      next();
    }
  }

  StmtPtr parse_include(int line) {
    auto s = std::make_unique<Include>(line);
    s->name = parse_expression();
    // "ignore missing" is recognised only as that two-name sequence.
    if (is_name("ignore") && peek().type == Tok::Name && peek().value == "missing") {
      next();
      next();
      s->ignore_missing = true;
    }
    parse_context_modifier(s->with_context);
    expect_block_end();
    return s;
  }

  StmtPtr parse_import(int line) {
    auto s = std::make_unique<Import>(line);
    s->name = parse_expression();
    if (!accept_name("as")) unexpected("'as'");
    s->alias = expect_name();
    parse_context_modifier(s->with_context);
    expect_block_end();
    return s;
  }

  StmtPtr parse_from(int line) {
    auto s = std::make_unique<FromImport>(line);
    s->name = parse_expression();
    if (!accept_name("import")) unexpected("'import'");
    // Names are separated by commas, and a trailing comma is allowed. The list ends at
    // "with/without context", at a non-name, or where no comma follows. At least one name is
    // required, and each alias defaults to the imported name.
    for (;;) {
      if (!s->names.empty()) {
        if (!accept_op(",")) break;
      }
      if ((is_name("with") || is_name("without")) && peek().type == Tok::Name && peek().value == "context") break;
      if (cur().type != Tok::Name) {
        if (s->names.empty()) unexpected("a name");
        break;
      }
      std::string n = expect_name();
      if (n.starts_with("_")) syntax("names starting with an underline can not be imported", line);
      std::string alias = n;
      if (accept_name("as")) alias = expect_name();
      s->names.emplace_back(n, alias);
    }
    parse_context_modifier(s->with_context);
    expect_block_end();
    return s;
  }

  // params and defaults are parallel lists, with nullptr meaning "no default". A parameter without
  // a default after one with a default is an error, as in "(a, b=1, c)". A trailing comma such as
  // "(a, b,)" is accepted.
  void parse_signature(MacroDef& def) {
    expect_op("(");
    while (!accept_op(")")) {
      if (!def.params.empty()) expect_op(",");
      if (accept_op(")")) break;
      std::string p = expect_name();
      def.params.push_back(p);
      if (accept_op("=")) def.defaults.push_back(parse_expression());
      else {
        if (!def.defaults.empty() && def.defaults.back()) syntax("non-default argument follows default argument", cur().line);
        def.defaults.push_back(nullptr);
      }
    }
  }

  StmtPtr parse_macro(int line) {
    auto s = std::make_unique<Macro>(line);
    MacroDef& def = *s->def;
    def.line = line;
    def.name = expect_name();
    parse_signature(def);
    expect_block_end();
    // While the body is parsed, the definition sits on open_macros_ so parse_primary can set its
    // varargs, kwargs and caller flags. Every open definition is flagged, so a use inside a nested
    // macro also marks the outer ones.
    open_macros_.push_back(&def);
    int saved = loop_depth_;
    loop_depth_ = 0;
    parse_body(def.body, {"endmacro"});
    loop_depth_ = saved;
    open_macros_.pop_back();
    // Any single name after endmacro is consumed without comparing it to the macro name.
    if (cur().type == Tok::Name) next();
    expect_block_end();
    return s;
  }

  StmtPtr parse_call_block(int line) {
    auto s = std::make_unique<CallBlock>(line);
    s->caller->name = "caller";
    s->caller->line = line;
    // An optional caller signature comes before the call expression, as in "{% call(x) m() %}".
    if (is_op("(")) parse_signature(*s->caller);
    ExprPtr e = parse_expression();
    if (e->kind != ExprKind::Call) syntax("expected a call in the call statement", line);
    // The expression was checked to be a Call, so ownership moves into the Call-typed pointer
    // through release.
    s->call.reset(static_cast<Call*>(e.release()));
    expect_block_end();
    open_macros_.push_back(s->caller.get());
    int saved = loop_depth_;
    loop_depth_ = 0;
    parse_body(s->caller->body, {"endcall"});
    loop_depth_ = saved;
    open_macros_.pop_back();
    expect_block_end();
    return s;
  }

  StmtPtr parse_filter_block(int line) {
    auto s = std::make_unique<FilterBlock>(line);
    // At least one filter is required, and more may follow with '|'.
    s->filters.push_back(parse_filter_tail(nullptr));
    while (accept_op("|")) s->filters.push_back(parse_filter_tail(nullptr));
    expect_block_end();
    parse_body(s->body, {"endfilter"});
    expect_block_end();
    return s;
  }

  // ---- expressions ----
  ExprPtr parse_expression(bool with_cond = true) {
    DepthGuard guard(*this);
    return with_cond ? parse_condexpr() : parse_or();
  }

  // A comma-separated list becomes a tuple; `in_for` stops at the `if`/`recursive` keywords.
  ExprPtr parse_tuple(bool in_for) {
    int line = cur().line;
    std::vector<ExprPtr> items;
    bool trailing_comma = false;
    for (;;) {
      if (!items.empty()) {
        if (!accept_op(",")) break;
        trailing_comma = true;
      }
      if (cur().type == Tok::VarEnd || cur().type == Tok::BlockEnd || is_op(")") ||
          (in_for && (is_name("if") || is_name("recursive"))))
        break;
      items.push_back(in_for ? parse_expression(false) : parse_expression());
      trailing_comma = false;
    }
    if (items.empty()) unexpected("an expression");
    if (items.size() == 1 && !trailing_comma) return std::move(items[0]);
    auto t = std::make_unique<Seq>(ExprKind::TupleLit, line);
    t->items = std::move(items);
    return t;
  }

  // "a if b else c" builds a Cond; else is optional and leaves otherwise null. The loop also
  // accepts a chain such as "a if b if c".
  ExprPtr parse_condexpr() {
    ExprPtr e = parse_or();
    while (is_name("if")) {
      int line = cur().line;
      next();
      auto c = std::make_unique<Cond>(line);
      c->then = std::move(e);
      c->test = parse_or();
      if (accept_name("else")) c->otherwise = parse_condexpr();
      e = std::move(c);
    }
    return e;
  }

  // Precedence from loosest to tightest: or, and, not, comparisons, + and -, ~, * / // %, **, then
  // unary signs with filters, then postfix access and calls.
  ExprPtr parse_or() {
    ExprPtr e = parse_and();
    while (is_name("or")) {
      int line = cur().line;
      next();
      e = std::make_unique<Logic>(ExprKind::Or, std::move(e), parse_and(), line);
    }
    return e;
  }
  ExprPtr parse_and() {
    ExprPtr e = parse_not();
    while (is_name("and")) {
      int line = cur().line;
      next();
      e = std::make_unique<Logic>(ExprKind::And, std::move(e), parse_not(), line);
    }
    return e;
  }
  ExprPtr parse_not() {
    if (is_name("not")) {
      DepthGuard guard(*this);
      int line = cur().line;
      next();
      return std::make_unique<Logic>(ExprKind::Not, parse_not(), nullptr, line);
    }
    return parse_compare();
  }
  // Chained comparisons gather into one Compare node; e.g. "a < b <= c" has first a and ops [(Lt,
  // b), (Le, c)]. "not in" needs one token of lookahead and consumes two tokens.
  ExprPtr parse_compare() {
    int line = cur().line;
    ExprPtr first = parse_math1();
    std::unique_ptr<Compare> cmp;
    for (;;) {
      CmpOp op;
      if (is_op("==")) op = CmpOp::Eq;
      else if (is_op("!=")) op = CmpOp::Ne;
      else if (is_op("<")) op = CmpOp::Lt;
      else if (is_op("<=")) op = CmpOp::Le;
      else if (is_op(">")) op = CmpOp::Gt;
      else if (is_op(">=")) op = CmpOp::Ge;
      else if (is_name("in")) op = CmpOp::In;
      else if (is_name("not") && peek().type == Tok::Name && peek().value == "in") { next(); op = CmpOp::NotIn; }
      else break;
      next();
      if (!cmp) cmp = std::make_unique<Compare>(std::move(first), line);
      cmp->ops.emplace_back(op, parse_math1());
    }
    if (cmp) return cmp;
    return first;
  }
  ExprPtr parse_math1() {
    ExprPtr e = parse_concat();
    while (is_op("+") || is_op("-")) {
      BinOp op = is_op("+") ? BinOp::Add : BinOp::Sub;
      int line = cur().line;
      next();
      e = std::make_unique<Binary>(op, std::move(e), parse_concat(), line);
    }
    return e;
  }
  // "~" binds tighter than + but looser than *, and a chain flattens into one node: "a ~ b ~ c"
  // has parts [a, b, c].
  ExprPtr parse_concat() {
    int line = cur().line;
    ExprPtr e = parse_math2();
    if (!is_op("~")) return e;
    auto c = std::make_unique<Concat>(line);
    c->parts.push_back(std::move(e));
    while (accept_op("~")) c->parts.push_back(parse_math2());
    return c;
  }
  ExprPtr parse_math2() {
    ExprPtr e = parse_pow();
    for (;;) {
      BinOp op;
      if (is_op("*")) op = BinOp::Mul;
      else if (is_op("/")) op = BinOp::Div;
      else if (is_op("//")) op = BinOp::FloorDiv;
      else if (is_op("%")) op = BinOp::Mod;
      else break;
      int line = cur().line;
      next();
      e = std::make_unique<Binary>(op, std::move(e), parse_pow(), line);
    }
    return e;
  }
  // Left-associative, so "2 ** 3 ** 2" builds (2 ** 3) ** 2. Operands come with their filters, so
  // "x|abs ** 2" squares the filtered value.
  ExprPtr parse_pow() {
    ExprPtr e = parse_unary(true);
    while (is_op("**")) {
      int line = cur().line;
      next();
      e = std::make_unique<Binary>(BinOp::Pow, std::move(e), parse_unary(true), line);
    }
    return e;
  }
  // Nested unary operands skip filters so that the chain applies after the sign: "-x|f" is parsed
  // as (-x)|f.
  ExprPtr parse_unary(bool with_filter) {
    DepthGuard guard(*this);
    int line = cur().line;
    ExprPtr e;
    if (is_op("-") || is_op("+")) {
      UnaryOp op = is_op("-") ? UnaryOp::Neg : UnaryOp::Pos;
      next();
      e = std::make_unique<Unary>(op, parse_unary(false), line);
    } else {
      e = parse_primary();
    }
    e = parse_postfix(std::move(e));
    if (with_filter) e = parse_filter_expr(std::move(e));
    return e;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    int line = t.line;
    switch (t.type) {
      case Tok::Name: {
        std::string n = t.value;
        next();
        // Both lower- and capitalised spellings of true, false and none become literals rather
        // than names.
        if (n == "true" || n == "True") return std::make_unique<Literal>(Value(true), line);
        if (n == "false" || n == "False") return std::make_unique<Literal>(Value(false), line);
        if (n == "none" || n == "None") return std::make_unique<Literal>(Value::none(), line);
        for (MacroDef* m : open_macros_) {
          if (n == "varargs") m->uses_varargs = true;
          if (n == "kwargs") m->uses_kwargs = true;
          if (n == "caller") m->uses_caller = true;
        }
        return std::make_unique<Name>(std::move(n), line);
      }
      case Tok::String: {
        std::string s = t.value;
        next();
        // Adjacent string literals are joined, so "'a' 'b'" gives "ab".
        while (cur().type == Tok::String) {
          s += cur().value;
          next();
        }
        return std::make_unique<Literal>(Value(std::move(s)), line);
      }
      case Tok::Int: {
        std::int64_t v = t.ival;
        next();
        return std::make_unique<Literal>(Value(v), line);
      }
      case Tok::Float: {
        double v = t.fval;
        next();
        return std::make_unique<Literal>(Value(v), line);
      }
      case Tok::Op:
        if (t.value == "(") {
          next();
          // "()" is the empty tuple. Otherwise the parentheses hold either a grouped expression or
          // a tuple, as parse_tuple decides.
          if (accept_op(")")) {
            return std::make_unique<Seq>(ExprKind::TupleLit, line);
          }
          ExprPtr e = parse_tuple(false);
          expect_op(")");
          return e;
        }
        if (t.value == "[") {
          next();
          auto l = std::make_unique<Seq>(ExprKind::ListLit, line);
          while (!accept_op("]")) {
            // Lists and dicts accept a trailing comma before their closing bracket.
            if (!l->items.empty()) {
              expect_op(",");
              if (accept_op("]")) break;
            }
            l->items.push_back(parse_expression());
          }
          return l;
        }
        if (t.value == "{") {
          next();
          auto d = std::make_unique<DictLit>(line);
          while (!accept_op("}")) {
            if (!d->items.empty()) {
              expect_op(",");
              if (accept_op("}")) break;
            }
            ExprPtr k = parse_expression();
            expect_op(":");
            d->items.emplace_back(std::move(k), parse_expression());
          }
          return d;
        }
        break;
      default: break;
    }
    unexpected("an expression");
  }

  // Applies accessors in any sequence, e.g. "a.b[0](x)". ".name" becomes Attr, while ".0" becomes
  // an Item whose index is an integer literal.
  ExprPtr parse_postfix(ExprPtr e) {
    for (;;) {
      int line = cur().line;
      if (is_op(".")) {
        next();
        if (cur().type == Tok::Name) {
          e = std::make_unique<Attr>(std::move(e), cur().value, line);
          next();
        } else if (cur().type == Tok::Int) {
          e = std::make_unique<Item>(std::move(e), std::make_unique<Literal>(Value(cur().ival), line), line);
          next();
        } else {
          unexpected("a name or number after '.'");
        }
      } else if (is_op("[")) {
        next();
        e = parse_subscript(std::move(e), line);
      } else if (is_op("(")) {
        e = parse_call(std::move(e));
      } else {
        return e;
      }
    }
  }

  // parts holds start, stop and step, and each ':' moves to the next slot. "a[1:]" sets only
  // start, "a[::2]" only step, and a third colon is invalid. A comma before any colon builds a
  // tuple index, as in "a[1, 2]".
  ExprPtr parse_subscript(ExprPtr obj, int line) {
    ExprPtr parts[3];
    int idx = 0;
    bool is_slice = false;
    while (!is_op("]")) {
      if (is_op(":")) {
        next();
        is_slice = true;
        if (++idx > 2) syntax("invalid slice", line);
        continue;
      }
      // A second expression in the same slot with no separator, as in "a[1 2]", is rejected.
      if (parts[idx]) unexpected("']'");
      parts[idx] = parse_expression();
      if (!is_slice && is_op(",")) {
        auto t = std::make_unique<Seq>(ExprKind::TupleLit, line);
        t->items.push_back(std::move(parts[0]));
        while (accept_op(",")) {
          if (is_op("]")) break;
          t->items.push_back(parse_expression());
        }
        parts[0] = std::move(t);
      }
    }
    next();
    if (!is_slice) {
      if (!parts[0]) syntax("expected an index", line);
      return std::make_unique<Item>(std::move(obj), std::move(parts[0]), line);
    }
    auto s = std::make_unique<Slice>(line);
    s->obj = std::move(obj);
    s->start = std::move(parts[0]);
    s->stop = std::move(parts[1]);
    s->step = std::move(parts[2]);
    return s;
  }

  // A keyword argument is a name followed by "=". *args and **kwargs may each appear once, and a
  // trailing comma is accepted.
  void parse_call_args(CallArgsAst& args) {
    expect_op("(");
    bool first = true;
    while (!accept_op(")")) {
      if (!first) {
        expect_op(",");
        if (accept_op(")")) break;
      }
      first = false;
      if (accept_op("*")) {
        if (args.dyn_args) syntax("only one *args allowed", cur().line);
        args.dyn_args = parse_expression();
      } else if (accept_op("**")) {
        if (args.dyn_kwargs) syntax("only one **kwargs allowed", cur().line);
        args.dyn_kwargs = parse_expression();
      } else if (cur().type == Tok::Name && peek().type == Tok::Op && peek().value == "=") {
        std::string n = cur().value;
        next();
        next();
        args.kwargs.push_back({std::move(n), parse_expression()});
      } else {
        // A positional argument after a keyword argument or **kwargs is an error; after *args it
        // is allowed.
        if (!args.kwargs.empty() || args.dyn_kwargs) syntax("positional argument follows keyword argument", cur().line);
        args.args.push_back(parse_expression());
      }
    }
  }

  ExprPtr parse_call(ExprPtr callee) {
    auto c = std::make_unique<Call>(std::move(callee), cur().line);
    parse_call_args(c->args);
    return c;
  }

  // Dotted names such as "a.b" are kept as one string and interned. The argument list is optional.
  std::unique_ptr<Filter> parse_filter_tail(ExprPtr value) {
    int line = cur().line;
    std::string name = expect_name();
    while (is_op(".")) {
      next();
      name += "." + expect_name();
    }
    auto f = std::make_unique<Filter>(std::move(value), std::move(name), line);
    f->id = intern_name(f->name);
    if (is_op("(")) parse_call_args(f->args);
    return f;
  }

  // Filters, tests and calls can follow each other in any order, e.g. "x|f(1) is t". A test may
  // take one argument without parentheses, as in "x is divisibleby 3", unless the next word is
  // else, or, or and.
  ExprPtr parse_filter_expr(ExprPtr e) {
    for (;;) {
      if (is_op("|")) {
        next();
        e = parse_filter_tail(std::move(e));
      } else if (is_name("is")) {
        int line = cur().line;
        next();
        bool negated = accept_name("not");
        std::string name = expect_name();
        while (is_op(".")) {
          next();
          name += "." + expect_name();
        }
        auto t = std::make_unique<Test>(std::move(e), std::move(name), line);
        t->id = intern_name(t->name);
        t->negated = negated;
        if (is_op("(")) {
          parse_call_args(t->args);
        } else if ((cur().type == Tok::Name || cur().type == Tok::String || cur().type == Tok::Int ||
                    cur().type == Tok::Float || is_op("[") || is_op("{")) &&
                   !is_name("else") && !is_name("or") && !is_name("and")) {
          // Reached when a bare test argument would start with "is", e.g. "x is a is b".
          if (is_name("is")) syntax("you cannot chain multiple tests with is", cur().line);
          ExprPtr arg = parse_primary();
          arg = parse_postfix(std::move(arg));
          t->args.args.push_back(std::move(arg));
        }
        e = std::move(t);
      } else if (is_op("(")) {
        e = parse_call(std::move(e));
      } else {
        return e;
      }
    }
  }

  std::vector<Token> toks_;
  const ParseOptions& opt_;
  std::size_t i_ = 0;
  int depth_ = 0;
  int loop_depth_ = 0;
  // Non-owning pointers to the macro and caller definitions whose bodies are being parsed,
  // innermost last.
  std::vector<MacroDef*> open_macros_;
  ParsedTemplate* result_ = nullptr;
};

}  // namespace

// Ids are given in first-seen order (0, 1, 2, …), because size() is read before the insert.
// emplace never overwrites, so a repeated name keeps its first id for the life of the process. The
// mutex serialises parses running on different threads.
int intern_name(std::string_view name) {
  static std::mutex mu;
  static std::unordered_map<std::string, int> ids;
  std::lock_guard lock(mu);
  auto [it, inserted] = ids.emplace(std::string(name), static_cast<int>(ids.size()));
  return it->second;
}

Result<std::shared_ptr<ParsedTemplate>> parse_template(std::string_view source, const std::string& name,
                                                       const ParseOptions& options) {
  try {
    Lexer lexer(source, options);
    Parser parser(lexer.run(), options);
    return parser.run();
  } catch (const SyntaxFailure& f) {
    return Error{ErrorKind::SyntaxError, f.detail, name, f.line};
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::SyntaxError, "out of memory while compiling", name, 0};
  }
}

}  // namespace jinja
