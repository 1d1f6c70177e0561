/*
 * Reads JSON as a stream of pull calls over a text view. Callers ask for the value kind they
 * expect, or open an array or object and step through its elements or keys. Each call skips white
 * space and checks the kind first. The first failure is stored with its line and column and then
 * sticks: later calls return false without replacing it, so error() is read once at the end.
 * Nesting is limited by remaining_depth_. first_flags_ holds one entry per open container, saying
 * whether a comma is due. parse_json builds a nlohmann::json tree with read_value, then uses
 * finish to reject any text that follows.
 */
#include "core/json_reader.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_writer.h"
#include "core/utf8.h"

namespace pelmor::json {

JsonReader::JsonReader(std::string_view text, int max_depth) : text_(text), remaining_depth_(max_depth) {}

// Columns count bytes, not code points, and go back to 0 after each newline.
void JsonReader::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  ++pos_;
}

void JsonReader::skip_ws() {
  while (!at_end()) {
    char c = next_byte();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    advance();
  }
}

std::size_t JsonReader::offset(bool skip) {
  if (skip) skip_ws();
  return pos_;
}

// Only the first failure is kept. An error raised while fail_invalid_type reads the wrong value
// therefore survives its own later fail call.
bool JsonReader::position_error(std::string_view message, std::size_t line, std::size_t column) {
  if (failed_) return false;
  failed_ = true;
  error_ = Error(std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column));
  return false;
}

bool JsonReader::fail(std::string_view message) { return position_error(message, line_, column_); }

// Reports the column of the byte about to be read, one past the column already reached. At the end
// of the text, the current column is used.
bool JsonReader::fail_at_next(std::string_view message) {
  if (at_end()) return fail(message);
  return position_error(message, line_, column_ + 1);
}

bool JsonReader::enter() {
  // Each open container uses one unit of depth. When none is left, opening fails before its
  // bracket is consumed.
  if (remaining_depth_ <= 0) return fail_at_next("recursion limit exceeded");
  --remaining_depth_;
  return true;
}

bool JsonReader::peek_kind(JsonKind& kind) {
  if (failed_) return false;
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  // The kind comes from the first byte alone. Text such as "nul" or "-x" is therefore rejected
  // later, by the reader for that kind.
  switch (next_byte()) {
    case 'n': kind = JsonKind::Null; return true;
    case 't':
    case 'f': kind = JsonKind::Bool; return true;
    case '"': kind = JsonKind::String; return true;
    case '[': kind = JsonKind::Array; return true;
    case '{': kind = JsonKind::Object; return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      kind = JsonKind::Number;
      return true;
    default:
      return fail_at_next("expected value");
  }
}

bool JsonReader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (next_byte() != c) return fail_at_next("expected ident");
    advance();
  }
  return true;
}

bool JsonReader::read_null() {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  if (kind != JsonKind::Null) return fail_invalid_type("unit");
  return expect_literal("null");
}

bool JsonReader::read_bool(bool& out) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  if (kind != JsonKind::Bool) return fail_invalid_type("a boolean");
  out = next_byte() == 't';
  return expect_literal(out ? "true" : "false");
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal magnitude of a float literal that from_chars found out of range: positive means overflow.
long literal_magnitude(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  long int_digits = 0;
  long leading_frac_zeros = 0;
  bool seen_nonzero = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!seen_nonzero && text[i] == '0') ++leading_frac_zeros;
      else seen_nonzero = true;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Exponent digits stop accumulating past 100000, which is already far outside double range,
      // so `long` cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (neg) exponent = -exponent;
  }
  // Gives an estimated decimal exponent: the integer digits after any leading zeros, or minus the
  // zeros right after the point, plus the exponent. For "1e400" that is 1+400 = 401, so it
  // overflowed. For "0.0001e-400" it is -3-400 = -403, so it underflowed.
  return (int_digits > 0 ? int_digits : -leading_frac_zeros) + exponent;
}

}  // namespace

bool JsonReader::read_number(JsonNumber& out) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  if (kind != JsonKind::Number) return fail_invalid_type("a number");
  std::size_t start = pos_;
  bool negative = next_byte() == '-';
  if (negative) advance();
  if (at_end()) return fail("EOF while parsing a value");
  if (!is_digit(next_byte())) return fail_at_next("invalid number");
  bool overflow = false;
  std::uint64_t magnitude = 0;
  // A leading zero may not be followed by another digit, so "01" fails while "0.5" and "0e1" pass.
  if (next_byte() == '0') {
    advance();
    if (!at_end() && is_digit(next_byte())) return fail_at_next("invalid number");
  } else {
    while (!at_end() && is_digit(next_byte())) {
      unsigned d = static_cast<unsigned>(next_byte() - '0');
      // Overflow is flagged rather than failing, so an integer too large for 64 bits goes down the
      // float path. For example, 18446744073709551616 overflows at its last digit.
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      else magnitude = magnitude * 10 + d;
      advance();
    }
  }
  bool fraction_or_exponent = false;
  if (!at_end() && next_byte() == '.') {
    fraction_or_exponent = true;
    advance();
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(next_byte())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(next_byte())) advance();
  }
  if (!at_end() && (next_byte() == 'e' || next_byte() == 'E')) {
    fraction_or_exponent = true;
    advance();
    if (!at_end() && (next_byte() == '+' || next_byte() == '-')) advance();
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(next_byte())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(next_byte())) advance();
  }
  out = JsonNumber{};
  out.text = text_.substr(start, pos_ - start);
  // integer_literal records the form of the text, not the kind: an overflowing integer becomes
  // Float but is still marked as an integer literal.
  out.integer_literal = !fraction_or_exponent;
  if (!fraction_or_exponent && !overflow) {
    if (!negative) {
      out.kind = JsonNumber::Kind::Unsigned;
      out.u = magnitude;
      return true;
    }
    // Negative integers fit down to -2^63. "-0" has magnitude 0, so it goes to the float path and
    // reads as -0.0.
    if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::Signed;
      // 2^63 cannot be negated as int64_t, so INT64_MIN is assigned directly.
      out.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
      return true;
    }
  }
  out.kind = JsonNumber::Kind::Float;
  auto [ptr, ec] = std::from_chars(out.text.data(), out.text.data() + out.text.size(), out.f);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    if (literal_magnitude(out.text) > 0) return fail("number out of range");
    // Underflow keeps the sign on a zero instead of failing, so "-1e-400" reads as -0.0.
    out.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail("invalid number");
  }
  if (std::isinf(out.f)) return fail("number out of range");
  return true;
}

bool JsonReader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail("EOF while parsing a string");
    char c = next_byte();
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail_at_next("invalid escape");
    out = out * 16 + d;
    advance();
  }
  return true;
}

bool JsonReader::read_string(std::string& out) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  if (kind != JsonKind::String) return fail_invalid_type("a string");
  advance();
  out.clear();
  while (true) {
    // Copy plain runs in one go.
    std::size_t run = pos_;
    while (run < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    if (run > pos_) {
      out.append(text_.substr(pos_, run - pos_));
      // advance() is bypassed for the run, so column_ is moved by the run length here.
      column_ += run - pos_;
      pos_ = run;
    }
    if (at_end()) return fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(next_byte());
    if (c == '"') {
      advance();
      return true;
    }
    if (c < 0x20) return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      std::size_t end = pos_;
      char32_t cp = utf8::decode_next(text_, end);
      // decode_next gives the replacement character for malformed UTF-8. That is an error unless
      // the text really holds U+FFFD, encoded as EF BF BD.
      if (cp == utf8::kReplacement && text_.substr(pos_, 3) != "\xEF\xBF\xBD")
        return fail_at_next("invalid unicode code point");
      out.append(text_.substr(pos_, end - pos_));
      // The column moves by bytes here too, so a multi-byte character counts as several columns.
      column_ += end - pos_;
      pos_ = end;
      continue;
    }
    // Escape.
    advance();
    if (at_end()) return fail("EOF while parsing a string");
    char e = next_byte();
    advance();
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t unit;
        if (!read_hex4(unit)) return false;
        // Surrogate escapes must come as a high half followed by a low half; a low half on its own
        // fails at once.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            if (pos_ >= text_.size()) return fail("EOF while parsing a string");
            return fail("lone leading surrogate in hex escape");
          }
          advance();
          advance();
          std::uint32_t low;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, static_cast<char32_t>(unit));
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
}

bool JsonReader::open_container(JsonKind want, std::string_view expected) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  if (kind != want) return fail_invalid_type(expected);
  if (!enter()) return false;
  advance();
  // '1' marks that the next item is the first one, so no comma is expected before it.
  first_flags_.push_back('1');
  return true;
}

bool JsonReader::next_in_container(char close, std::string_view eof_message, std::string_view separator_message,
                                   bool& has) {
  if (failed_) return false;
  skip_ws();
  if (at_end()) return fail(eof_message);
  // The closing byte is checked before any comma, so "[]" and "{}" close at once. Closing pops the
  // flag and calls leave().
  if (next_byte() == close) {
    advance();
    first_flags_.pop_back();
    leave();
    has = false;
    return true;
  }
  // The first item only clears the flag. Each later item needs a comma, and a closing byte right
  // after that comma, as in "[1,]", is a trailing comma.
  if (first_flags_.back() == '1') {
    first_flags_.back() = '0';
  } else {
    if (next_byte() != ',') return fail_at_next(separator_message);
    advance();
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    if (next_byte() == close) return fail_at_next("trailing comma");
  }
  has = true;
  return true;
}

bool JsonReader::begin_array() { return open_container(JsonKind::Array, "a sequence"); }

bool JsonReader::next_element(bool& has) {
  return next_in_container(']', "EOF while parsing a list", "expected `,` or `]`", has);
}

bool JsonReader::begin_object() { return open_container(JsonKind::Object, "a map"); }

bool JsonReader::next_key(bool& has, std::string& key) {
  // Returns true both at the closing brace (with has false) and when a key follows. After a
  // failure, !failed_ makes it return false.
  if (!next_in_container('}', "EOF while parsing an object", "expected `,` or `}`", has) || !has) return !failed_;
  // Checked here so that a non-string key gets a key-specific message, not read_string's
  // invalid-type message.
  if (next_byte() != '"') return fail_at_next("key must be a string");
  if (!read_string(key)) return false;
  skip_ws();
  if (at_end()) return fail("EOF while parsing an object");
  if (next_byte() != ':') return fail_at_next("expected `:`");
  advance();
  has = true;
  return true;
}

bool JsonReader::skip_value() {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  switch (kind) {
    case JsonKind::Null: return read_null();
    case JsonKind::Bool: { bool b; return read_bool(b); }
    case JsonKind::Number: { JsonNumber n; return read_number(n); }
    case JsonKind::String: { std::string s; return read_string(s); }
    case JsonKind::Array: {
      if (!begin_array()) return false;
      bool has;
      // The loop ends either at the closing byte or on a failure; !failed_ tells the two apart.
      while (next_element(has) && has) {
        if (!skip_value()) return false;
      }
      return !failed_;
    }
    case JsonKind::Object: {
      if (!begin_object()) return false;
      bool has;
      std::string key;
      while (next_key(has, key) && has) {
        if (!skip_value()) return false;
      }
      return !failed_;
    }
  }
  return false;
}

bool JsonReader::read_value(nlohmann::json& out) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  switch (kind) {
    case JsonKind::Null:
      out = nullptr;
      return read_null();
    case JsonKind::Bool: {
      bool b;
      if (!read_bool(b)) return false;
      out = b;
      return true;
    }
    case JsonKind::Number: {
      JsonNumber n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned: out = n.u; break;
        case JsonNumber::Kind::Signed: out = n.i; break;
        case JsonNumber::Kind::Float: out = n.f; break;
      }
      return true;
    }
    case JsonKind::String: {
      std::string s;
      if (!read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case JsonKind::Array: {
      if (!begin_array()) return false;
      out = nlohmann::json::array();
      bool has;
      while (next_element(has) && has) {
        // The slot is pushed first, so the element is parsed straight into the array.
        out.push_back(nullptr);
        if (!read_value(out.back())) return false;
      }
      return !failed_;
    }
    case JsonKind::Object: {
      if (!begin_object()) return false;
      out = nlohmann::json::object();
      bool has;
      std::string key;
      while (next_key(has, key) && has) {
        nlohmann::json value;
        if (!read_value(value)) return false;
        out[key] = std::move(value);  // a repeated key keeps its last value
      }
      return !failed_;
    }
  }
  return false;
}

bool JsonReader::finish() {
  if (failed_) return false;
  skip_ws();
  // Only white space may follow the top value: "1 2" fails with "trailing characters".
  if (!at_end()) return fail_at_next("trailing characters");
  return true;
}

// Consumes the wrong value so the message can quote it and point past it. Reading `true` as a
// number gives "invalid type: boolean `true`, expected a number". Arrays and objects are not
// consumed and are reported at their opening byte.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  JsonKind kind;
  if (!peek_kind(kind)) return false;
  std::string found;
  switch (kind) {
    case JsonKind::Null:
      if (!read_null()) return false;
      found = "null";
      break;
    case JsonKind::Bool: {
      bool b;
      if (!read_bool(b)) return false;
      found = b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case JsonKind::Number: {
      JsonNumber n;
      if (!read_number(n)) return false;
      // A float is quoted as reformatted by format_f64, while an integer is quoted by its literal
      // text.
      if (n.kind == JsonNumber::Kind::Float) found = "floating point `" + format_f64(n.f) + "`";
      else found = "integer `" + std::string(n.text) + "`";
      break;
    }
    case JsonKind::String: {
      std::string s;
      if (!read_string(s)) return false;
      found = "string " + write_json_string(s);
      break;
    }
    case JsonKind::Array:
      return fail_at_next("invalid type: sequence, expected " + std::string(expected));
    case JsonKind::Object:
      return fail_at_next("invalid type: map, expected " + std::string(expected));
  }
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

Result<nlohmann::json> parse_json(std::string_view text) {
  JsonReader reader(text);
  nlohmann::json value;
  if (!reader.read_value(value) || !reader.finish()) return fail(reader.error());
  return value;
}

// Lists expected names in backticks. None gives "no variants", two give "`a` or `b`", and three or
// more give "one of `a`, `b`, `c`".
std::string describe_names(const std::string_view* names, std::size_t count) {
  if (count == 0) return "no variants";
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (count == 1) return quoted(names[0]);
  if (count == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

}  // namespace pelmor::json
