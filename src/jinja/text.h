// Text helpers of the engine: UTF-8 walking, Python's number and string forms, Unicode case
// mapping. Internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jinja {

// Python's repr of a float: shortest round-trip digits, "1.0", "1e+16", "inf", "nan".
void append_float(std::string& out, double value);
std::string format_float(double value);
// Python's repr of a text: quoted with ' (or " when the text holds ' and no ").
std::string python_repr_string(std::string_view text);

bool utf8_valid(std::string_view text);
// Decodes the code point at `pos` and advances; a bad byte decodes as U+FFFD.
char32_t utf8_next(std::string_view text, std::size_t& pos);
void utf8_append(std::string& out, char32_t cp);
std::size_t utf8_length(std::string_view text);
// Byte offset of code point index `index` (clamped to the end).
std::size_t utf8_offset(std::string_view text, std::size_t index);
std::vector<std::string> utf8_chars(std::string_view text);

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
bool is_space_cp(char32_t cp);
bool is_alpha_cp(char32_t cp);
bool is_digit_cp(char32_t cp);
bool is_alnum_cp(char32_t cp);
bool is_word_cp(char32_t cp);  // \w: letters, digits, underscore
bool is_upper_cp(char32_t cp);
bool is_lower_cp(char32_t cp);
bool is_cased_cp(char32_t cp);

// Python's str.strip family; `chars` null means white space.
std::string_view strip_text(std::string_view text, const std::string* chars, bool left, bool right);
// Python's str.split(sep, maxsplit) and str.split() (sep null).
std::vector<std::string> split_text(std::string_view text, const std::string* sep, std::int64_t maxsplit);
std::vector<std::string> rsplit_text(std::string_view text, const std::string* sep, std::int64_t maxsplit);
std::string replace_text(std::string_view text, std::string_view from, std::string_view to, std::int64_t count);
std::vector<std::string> splitlines_text(std::string_view text, bool keepends);

// Python's int() and float() of a text, or nothing when it does not parse.
std::optional<std::int64_t> parse_python_int(std::string_view text, int base);
std::optional<double> parse_python_float(std::string_view text);

}  // namespace jinja
