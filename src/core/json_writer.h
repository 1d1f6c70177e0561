// Our one JSON writer: compact by default or pretty with two-space indents, strings escaped the
// same way everywhere, 32-bit floats in their shortest round-trip form, free-form objects with keys
// in ascending byte order. Record descriptors (core/json_record.h) write through it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace pelmor::json {

class JsonWriter {
 public:
  // Appends to `out`; `pretty` puts each member and element on its own line, indented by two.
  explicit JsonWriter(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool value);
  void string(std::string_view value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  // Shortest text that reads back to the same 32-bit value; null when not finite.
  void float32(float value);
  // Shortest text that reads back to the same double; null when not finite.
  void float64(double value);
  // Any JSON value; object keys come out in ascending byte order.
  void value(const nlohmann::json& value);

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  // Per open container: whether anything has been written into it yet.
  std::string has_items_;
};

// `text` as a JSON string literal: `"` and `\` escaped, control characters as \b \f \n \r \t or
// \u00xx (lowercase hex), everything else as its UTF-8 bytes; invalid UTF-8 becomes U+FFFD.
std::string write_json_string(std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// Shortest round-trip decimal forms, always with a fraction or exponent ("1.0", "1.5e-7").
std::string format_f32(float value);
std::string format_f64(double value);

// A whole value as JSON text, compact or pretty.
std::string write_json_value(const nlohmann::json& value, bool pretty = false);

}  // namespace pelmor::json
