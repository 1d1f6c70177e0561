/*
 * Produces JSON text appended to a caller's string. JsonWriter keeps one '0' or '1' per open
 * container in has_items_, plus the after_key_ flag. Each value method calls before_value first,
 * which places the comma and, when pretty, the newline and indent. Callers must pair every begin_
 * with its end_ and follow each key with exactly one value. value() walks an nlohmann::json tree
 * through the same methods.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace pelmor::json {

namespace {

// to_chars writes "1e+20" and "1.5e-07"; we write "1e20" and "1.5e-7", and "1.0" for integral values.
std::string normalise_float_text(const char* begin, const char* end) {
  std::string text(begin, end);
  auto e = text.find('e');
  // Without an exponent, only a missing point is added: "100" becomes "100.0".
  if (e == std::string::npos) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // Example: "1.5e-07" splits into "1.5" and "-07". The sign is noted and stripped, and leading
  // zeros are dropped, giving "1.5e-7"; "1e+20" becomes "1e20". An all-zero exponent stays "0",
  // and the mantissa gets no ".0" in this branch.
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
  auto nonzero = exponent.find_first_not_of('0');
  exponent = nonzero == std::string::npos ? "0" : exponent.substr(nonzero);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

std::string format_f32(float value) {
  char buf[64];
  // Without a format argument, to_chars gives the shortest text that reads back to the same value;
  // 64 bytes leaves ample room for it.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return normalise_float_text(buf, res.ptr);
}

std::string format_f64(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return normalise_float_text(buf, res.ptr);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t end = i;
      char32_t cp = utf8::decode_next(text, end);
      // When decode_next yields the replacement code point and the bytes at i differ from the
      // sequence compared here, kReplacement is written in place of the bytes it consumed.
      // Otherwise those bytes are copied as they are.
      if (cp == utf8::kReplacement && text.substr(i, 3) != "\xEF\xBF\xBD") {
        utf8::append(out, utf8::kReplacement);
      } else {
        out.append(text.substr(i, end - i));
      }
      i = end;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string write_json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

void JsonWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// Separators go before each item, since a container cannot know which item is its last. After
// key() the comma is already placed, and a top-level value gets none.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back() == '1') out_ += ',';
  has_items_.back() = '1';
  // Depth is the number of open containers, so a member of the top-level object sits at two
  // spaces.
  if (pretty_) newline_indent(has_items_.size());
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back('0');
}

void JsonWriter::key(std::string_view name) {
  // key() does the comma and indent work itself, then sets after_key_ so the value that follows
  // skips it.
  if (has_items_.back() == '1') out_ += ',';
  has_items_.back() = '1';
  if (pretty_) newline_indent(has_items_.size());
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::end_object() {
  // The closing bracket is indented after the pop, at the outer depth, so it lines up with its
  // opener. An empty container gets no line break and stays {} or [].
  bool had = has_items_.back() == '1';
  has_items_.pop_back();
  if (pretty_ && had) newline_indent(has_items_.size());
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back('0');
}

void JsonWriter::end_array() {
  bool had = has_items_.back() == '1';
  has_items_.pop_back();
  if (pretty_ && had) newline_indent(has_items_.size());
  out_ += ']';
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::signed_integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::float32(float value) {
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(value)) return null();
  before_value();
  out_ += format_f32(value);
}

void JsonWriter::float64(double value) {
  if (!std::isfinite(value)) return null();
  before_value();
  out_ += format_f64(value);
}

void JsonWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return null();
    case T::boolean:
      return boolean(v.get<bool>());
    case T::number_integer:
      return signed_integer(v.get<std::int64_t>());
    case T::number_unsigned:
      return unsigned_integer(v.get<std::uint64_t>());
    case T::number_float:
      return float64(v.get<double>());
    case T::string:
      return string(v.get_ref<const std::string&>());
    // Binary data becomes an array of its bytes, written as unsigned numbers.
    case T::binary: {
      begin_array();
      for (auto b : v.get_binary()) unsigned_integer(b);
      return end_array();
    }
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    case T::object:
      // std::map keeps keys in ascending byte order already.
      begin_object();
      for (const auto& [k, item] : v.items()) {
        key(k);
        value(item);
      }
      return end_object();
  }
}

std::string write_json_value(const nlohmann::json& value, bool pretty) {
  std::string out;
  JsonWriter writer(out, pretty);
  writer.value(value);
  return out;
}

}  // namespace pelmor::json
