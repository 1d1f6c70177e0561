// The strict JSON reader: a pull parser over one text that yields exactly one value, refuses
// nesting past a depth limit and reports every failure with its line and column. Record
// descriptors (core/json_record.h) drive it; free-form values come out as nlohmann::json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor::json {

inline constexpr int kMaxDepth = 128;

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// A number as read: an integer that fits 64 bits keeps its exact value, anything else is a double.
struct JsonNumber {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Signed (always negative)
  double f = 0;         // Kind::Float
  std::string_view text;
  bool integer_literal = false;  // written without fraction or exponent
};

// Pull parser. Every method returns false once a failure is recorded; the first failure wins and
// is available from error(). Positions count lines from 1 and bytes within a line from 1.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, int max_depth = kMaxDepth);
  // The reader only points into its text: a temporary would be gone before the first read.
  explicit JsonReader(std::string&& text, int max_depth = kMaxDepth) = delete;

  // The kind of the next value, after white space. Fails at the end of input or on a byte that
  // cannot start a value.
  bool peek_kind(JsonKind& kind);

  bool read_null();
  bool read_bool(bool& out);
  bool read_number(JsonNumber& out);
  bool read_string(std::string& out);

  // Arrays: begin_array(), then next_element(has) before each element until has is false.
  bool begin_array();
  bool next_element(bool& has);
  // Objects: begin_object(), then next_key(has, key) before each member value until has is false.
  bool begin_object();
  bool next_key(bool& has, std::string& key);

  // Consumes one value of any kind, checking its syntax.
  bool skip_value();
  // Reads one value of any kind; inside objects a repeated key keeps its last value.
  bool read_value(nlohmann::json& out);
  // Succeeds when only white space is left.
  bool finish();

  // Records a failure at the last consumed byte ("{message} at line L column C").
  bool fail(std::string_view message);
  // Records a failure at the next unconsumed byte.
  bool fail_at_next(std::string_view message);
  // Consumes the next value and fails with "invalid type: {what it is}, expected {expected}".
  bool fail_invalid_type(std::string_view expected);

  bool failed() const { return failed_; }
  const Error& error() const { return error_; }

  // Byte offset of the next unconsumed byte, after white space when `skip_ws`.
  std::size_t offset(bool skip_ws = true);
  std::string_view text() const { return text_; }

 private:
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char next_byte() const { return text_[pos_]; }
  void advance();
  bool expect_literal(std::string_view word);
  bool enter();
  bool open_container(JsonKind want, std::string_view expected);
  bool next_in_container(char close, std::string_view eof_message, std::string_view separator_message, bool& has);
  void leave() { ++remaining_depth_; }
  bool read_hex4(std::uint32_t& out);
  bool position_error(std::string_view message, std::size_t line, std::size_t column);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  int remaining_depth_;
  bool failed_ = false;
  Error error_;
  // Per open container: whether its first element or member has been read yet.
  std::string first_flags_;
};

// Reads `text` as exactly one JSON value; repeated keys keep their last value.
Result<nlohmann::json> parse_json(std::string_view text);

// Serde-style descriptions used in messages: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string describe_names(const std::string_view* names, std::size_t count);

}  // namespace pelmor::json
