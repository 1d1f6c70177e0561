/*
 * Implements the template library's extra filters: Base64 encoding and decoding, slugs and
 * human-readable sizes, plus a registration step that wraps each text core in a filter reading its
 * input with the shared argument helpers. regex_replace, date and markdown delegate to other
 * modules. Filters return engine errors only for bad arguments or an invalid pattern; other bad
 * input yields empty, zero or unchanged text.
 */
#include "render/library_filters.h"

#include <cstdio>

#include "content/slug.h"
#include "core/utf8.h"
#include "markdown/markdown.h"
#include "render/date_format.h"
#include "render/template_library_args.h"
#include "render/transliterate.h"

namespace pelmor {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// This is the inverse of kAlphabet: 'A' is 0, 'a' is 26 and '0' is 52, while '=' and every other
// byte give -1.
int alphabet_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The byte count of position 0: integers (negative as 0) and decimal texts with an optional
// "+"; everything else is 0.
std::uint64_t read_byte_count(const jinja::Value& v) {
  if (v.is_int()) return v.as_int() < 0 ? 0 : static_cast<std::uint64_t>(v.as_int());
  if (!v.is_string()) return 0;
  std::string_view s = v.as_string();
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    unsigned d = static_cast<unsigned>(c - '0');
    // Refuses the digit that would pass UINT64_MAX, so "18446744073709551616" yields 0, not a
    // wrapped value.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Reserves four characters per started group of three bytes, so 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Handles a tail of one or two bytes. "Ma" gives indices 19, 22 and 4, so "TWE=", while "M"
    // alone gives "TQ==".
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    chars += c;
  }
  // After white space is dropped, each group must be four complete characters, so "QQ=" fails
  // here.
  if (chars.size() % 4 != 0) return {};
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (std::size_t g = 0; g < chars.size(); g += 4) {
    const char* q = chars.data() + g;
    int pads = 0;
    // Three or four "=" in a group are refused. An "=" in either of the first two places fails
    // through alphabet_index below.
    for (int k = 0; k < 4; ++k) pads += q[k] == '=';
    if (pads > 2) return {};
    int a = alphabet_index(q[0]), b = alphabet_index(q[1]);
    if (a < 0 || b < 0) return {};
    // The first byte takes all six bits of a and the top two bits of b.
    out += static_cast<char>((a << 2) | (b >> 4));
    if (q[2] == '=') continue;
    int c = alphabet_index(q[2]);
    if (c < 0) return {};
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
    if (q[3] == '=') continue;
    int d = alphabet_index(q[3]);
    if (d < 0) return {};
    out += static_cast<char>(((c & 3) << 6) | d);
  }
  // The output must be UTF-8 text, so a binary payload decodes to empty.
  if (!utf8::is_valid(out)) return {};
  return out;
}

std::string slugify_text(std::string_view text, bool transliterate) {
  if (!transliterate) return to_slug(text);
  bool ascii = true;
  // Pure ASCII text skips transliteration and is slugged as it is.
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 127;
  if (ascii) return to_slug(text);
  return to_slug(transliterate_to_ascii(text));
}

std::string filesize_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB", and 2^50 bytes
  // stays "1024.0 TiB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  return buf;
}

void register_filters(jinja::Environment& env) {
  env.add_filter("base64_encode", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    return jinja::Value(base64_encode(*text));
  });
  env.add_filter("base64_decode", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    return jinja::Value(base64_decode(*text));
  });
  env.add_filter("regex_replace", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    auto pattern = expect_string_arg(args, 1);
    if (!pattern.ok()) return std::move(pattern).error();
    auto replacement = expect_string_arg(args, 2);
    if (!replacement.ok()) return std::move(replacement).error();
    // A missing pattern or replacement counts as empty text. A compile failure becomes a library
    // error carrying its message.
    auto out = regex_replace_text(*text, pattern->value_or(""), replacement->value_or(""));
    if (!out.ok()) return library_error(out.error().message());
    return jinja::Value(std::move(out).value());
  });
  env.add_filter("markdown", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    return jinja::Value(markdown::markdown_to_html(*text));
  });
  env.add_filter("slugify", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    // Transliteration is on unless the second argument turns it off.
    return jinja::Value(slugify_text(*text, read_flag_arg(args, 1, true)));
  });
  env.add_filter("date", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto text = read_string_value(args);
    if (!text.ok()) return std::move(text).error();
    auto format = expect_string_arg(args, 1);
    if (!format.ok()) return std::move(format).error();
    // Without a format argument, the date is written as year-month-day.
    return jinja::Value(format_date_text(*text, format->value_or("[year]-[month]-[day]")));
  });
  env.add_filter("filesize", [](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    // filesize reads its input directly, so any non-numeric value prints as "0 B" instead of
    // failing.
    return jinja::Value(filesize_text(read_byte_count(args.arg(0))));
  });
}

}  // namespace pelmor
