/*
 * Implements the engine's text helpers on UTF-8 byte strings: Python-style float and string repr,
 * a UTF-8 decoder and encoder, case mapping, character classes, and Python's strip, split, rsplit,
 * replace, splitlines, int() and float(). utf8_next is the shared decoder behind most loops here.
 * It never fails: a malformed byte becomes U+FFFD and advances one byte, so each loop built on it
 * keeps moving forward. Character classes and case mapping answer ASCII directly and defer to ICU
 * above 0x7f. strip_text and is_space_cp supply the whitespace handling for the split forms and
 * the number parsers.
 */
#include "jinja/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jinja {

// Takes the shortest round-trip digits from to_chars in scientific form and lays them out again. A
// decimal exponent in [-4, 16) gives fixed notation; any other exponent gives d.ddde±XX. For
// example, 1e16 gives digits "1" and exp 16, so the result is "1e+16".
void append_float(std::string& out, double value) {
  if (std::isnan(value)) { out += "nan"; return; }
  if (std::isinf(value)) { out += value < 0 ? "-inf" : "inf"; return; }
  char buf[64];
  // Scientific format with no precision gives the shortest digits that round-trip. 64 bytes holds
  // any double in this form.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  // Split "d.ddde[+-]xx" into sign, digits and a decimal exponent.
  bool neg = false;
  std::size_t i = 0;
  if (sci[0] == '-') { neg = true; i = 1; }
  std::string digits;
  std::size_t e = sci.find('e');
  for (std::size_t k = i; k < e; ++k)
    if (sci[k] != '.') digits += sci[k];
  // The exponent text keeps its sign, such as "+05" or "-03", and atoi accepts both.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (neg) out += '-';
  int n = static_cast<int>(digits.size());
  if (exp >= -4 && exp < 16) {
    // A negative exponent pads zeros after the point: 1.5e-3 gives digits "15" and exp -3, so the
    // result is "0." + "00" + "15" = "0.0015".
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (exp + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 12.5 gives digits "125" and exp 1, so the result is
      // "12" + "." + "5".
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = exp < 0 ? -exp : exp;
  // The exponent is padded to at least two digits, as in "1e-05".
  if (a < 10) out += '0';
  out += std::to_string(a);
}

std::string format_float(double value) {
  std::string s;
  append_float(s, value);
  return s;
}

// The other quote character passes through unescaped. Only the chosen quote and the backslash are
// escaped.
std::string python_repr_string(std::string_view text) {
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = utf8_next(text, pos);
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      // Copies the original bytes of the decode step. A malformed byte that decoded as U+FFFD is
      // therefore copied raw, not replaced.
      out.append(text.substr(start, pos - start));
    }
  }
  out += quote;
  return out;
}

// Strict check. It rejects stray continuation bytes, the lead bytes 0xc0, 0xc1 and 0xf5 and above,
// and truncated sequences. It also rejects overlong three- and four-byte forms, values above
// U+10FFFF and surrogates.
bool utf8_valid(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    std::size_t len;
    char32_t cp;
    if (c >= 0xc2 && c <= 0xdf) { len = 2; cp = c & 0x1f; }
    else if (c >= 0xe0 && c <= 0xef) { len = 3; cp = c & 0x0f; }
    else if (c >= 0xf0 && c <= 0xf4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

// Requires pos < s.size(). It checks only the lead range, the length and the continuation bits, so
// three- and four-byte forms that utf8_valid rejects still decode to their value.
char32_t utf8_next(std::string_view s, std::size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) { ++pos; return c; }
  std::size_t len;
  char32_t cp;
  if (c >= 0xc2 && c <= 0xdf) { len = 2; cp = c & 0x1f; }
  else if (c >= 0xe0 && c <= 0xef) { len = 3; cp = c & 0x0f; }
  else if (c >= 0xf0 && c <= 0xf4) { len = 4; cp = c & 0x07; }
  else { ++pos; return 0xfffd; }
  if (pos + len > s.size()) { ++pos; return 0xfffd; }
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[pos + k]);
    if ((d & 0xc0) != 0x80) { ++pos; return 0xfffd; }
    cp = (cp << 6) | (d & 0x3f);
  }
  pos += len;
  return cp;
}

void utf8_append(std::string& out, char32_t cp) {
  // Out-of-range values and surrogates are written as U+FFFD, so the output always uses only one-
  // to four-byte forms.
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Counts bytes that are not of the form 10xxxxxx. For valid UTF-8 this is the number of code
// points.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

// Stops at s.size() when index runs past the end. Each step is one utf8_next step, so a malformed
// byte counts as one index.
std::size_t utf8_offset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  while (index > 0 && pos < s.size()) {
    utf8_next(s, pos);
    --index;
  }
  return pos;
}

// Each element holds the bytes of one decode step. A malformed byte becomes its own one-byte
// element.
std::vector<std::string> utf8_chars(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    utf8_next(s, pos);
    out.emplace_back(s.substr(start, pos - start));
  }
  return out;
}

namespace {
bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Converts UTF-8 to UTF-16 leniently, maps case with the root locale "", then converts back.
// UTF-16 never needs more units than there are UTF-8 bytes, so text.size()+1 is enough. The
// mapping may expand text, as ß becomes SS, so dst gets 3x+4 units. Each UTF-16 unit needs at most
// three UTF-8 bytes. Any ICU failure, including overflow of these buffers, returns the input
// unchanged.
std::string icu_case(std::string_view text, bool upper) {
  std::vector<UChar> src(text.size() + 1);
  int32_t srclen = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8Lenient(src.data(), static_cast<int32_t>(src.size()), &srclen, text.data(),
                       static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  std::vector<UChar> dst(static_cast<std::size_t>(srclen) * 3 + 4);
  status = U_ZERO_ERROR;
  int32_t dstlen = upper ? u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), src.data(), srclen, "", &status)
                         : u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), srclen, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<std::size_t>(dstlen) * 3 + 4, '\0');
  int32_t outlen = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outlen, dst.data(), dstlen, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(outlen));
  return out;
}
}  // namespace

std::string to_upper(std::string_view text) {
  // ASCII fast path that shifts only a-z or A-Z by 32. Any other byte sends the whole text through
  // ICU.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return icu_case(text, true);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return icu_case(text, false);
}

bool is_space_cp(char32_t cp) {
  // The ASCII set is space, \t through \r, and the separators 0x1c-0x1f, which is the same set
  // Python's str.isspace uses. Above ASCII it accepts NEL, NBSP and ICU's White_Space property.
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f);
  return cp == 0x85 || cp == 0xa0 || u_isUWhiteSpace(static_cast<UChar32>(cp));
}
bool is_alpha_cp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return u_isalpha(static_cast<UChar32>(cp));
}
bool is_digit_cp(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return u_isdigit(static_cast<UChar32>(cp));
}
// Above ASCII, ICU's alnum class also accepts characters that its alpha and digit tests reject.
bool is_alnum_cp(char32_t cp) { return is_alpha_cp(cp) || is_digit_cp(cp) || (cp >= 0x80 && u_isalnum(static_cast<UChar32>(cp))); }
bool is_word_cp(char32_t cp) { return cp == '_' || is_alnum_cp(cp); }
bool is_upper_cp(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  // Titlecase letters count as upper.
  return u_isupper(static_cast<UChar32>(cp)) || u_istitle(static_cast<UChar32>(cp));
}
bool is_lower_cp(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return u_islower(static_cast<UChar32>(cp));
}
bool is_cased_cp(char32_t cp) { return is_upper_cp(cp) || is_lower_cp(cp); }

// Returns a view into text, so the caller must keep text alive. Each candidate is checked against
// chars by decoding chars again. An empty chars string strips nothing.
std::string_view strip_text(std::string_view text, const std::string* chars, bool left, bool right) {
  auto in_set = [&](char32_t cp) {
    if (!chars) return is_space_cp(cp);
    std::size_t p = 0;
    while (p < chars->size())
      if (utf8_next(*chars, p) == cp) return true;
    return false;
  };
  std::size_t begin = 0, end = text.size();
  if (left) {
    while (begin < end) {
      std::size_t p = begin;
      if (!in_set(utf8_next(text, p))) break;
      begin = p;
    }
  }
  if (right) {
    while (end > begin) {
      std::size_t s = end - 1;
      while (s > begin && (static_cast<unsigned char>(text[s]) & 0xc0) == 0x80) --s;
      std::size_t p = s;
      if (!in_set(utf8_next(text, p))) break;
      end = s;
    }
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> split_text(std::string_view text, const std::string* sep, std::int64_t maxsplit) {
  std::vector<std::string> out;
  // With an explicit separator, empty pieces are kept: "a,,b" split on "," gives ["a", "", "b"]. A
  // negative maxsplit means no limit.
  if (sep) {
    // An empty separator returns the text whole, as one element.
    if (sep->empty()) return {std::string(text)};
    std::size_t start = 0;
    while (maxsplit < 0 || static_cast<std::int64_t>(out.size()) < maxsplit) {
      std::size_t at = text.find(*sep, start);
      if (at == std::string_view::npos) break;
      out.emplace_back(text.substr(start, at - start));
      start = at + sep->size();
    }
    out.emplace_back(text.substr(start));
    return out;
  }
  // Whitespace mode skips leading space, collapses runs and never yields empty strings. For that
  // reason an empty or all-space text gives an empty vector.
  std::size_t pos = 0;
  auto skip_space = [&] {
    while (pos < text.size()) {
      std::size_t p = pos;
      if (!is_space_cp(utf8_next(text, p))) break;
      pos = p;
    }
  };
  skip_space();
  while (pos < text.size()) {
    // Once maxsplit pieces exist, the rest is kept with only trailing space stripped: " a b c "
    // with maxsplit 1 gives ["a", "b c"].
    if (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) >= maxsplit) {
      std::string_view rest = strip_text(text.substr(pos), nullptr, false, true);
      out.emplace_back(rest);
      return out;
    }
    std::size_t start = pos;
    while (pos < text.size()) {
      std::size_t p = pos;
      if (is_space_cp(utf8_next(text, p))) break;
      pos = p;
    }
    out.emplace_back(text.substr(start, pos - start));
    skip_space();
  }
  return out;
}

std::vector<std::string> rsplit_text(std::string_view text, const std::string* sep, std::int64_t maxsplit) {
  // Without a limit, splitting from the right gives the same pieces as split_text.
  if (maxsplit < 0) return split_text(text, sep, -1);
  std::vector<std::string> out;
  if (sep) {
    if (sep->empty()) return {std::string(text)};
    std::size_t end = text.size();
    while (static_cast<std::int64_t>(out.size()) < maxsplit) {
      // Guards end - sep->size() against unsigned underflow.
      if (end < sep->size()) break;
      // Searching from end - size keeps the whole match inside [0, end). For "a,b,c" on "," with
      // maxsplit 1, the search finds 3 and yields "c", and the rest "a,b" follows. The reversal
      // then gives ["a,b", "c"].
      std::size_t at = text.rfind(*sep, end - sep->size());
      if (at == std::string_view::npos) break;
      out.emplace_back(text.substr(at + sep->size(), end - at - sep->size()));
      end = at;
    }
    out.emplace_back(text.substr(0, end));
  } else {
    std::string_view rest = strip_text(text, nullptr, false, true);
    while (!rest.empty() && static_cast<std::int64_t>(out.size()) < maxsplit) {
      std::size_t i = rest.size();
      while (i > 0 && !is_space_cp(static_cast<unsigned char>(rest[i - 1]))) --i;
      out.emplace_back(rest.substr(i));
      // Trailing space before that word is dropped, so the next round starts on a word.
      rest = strip_text(rest.substr(0, i), nullptr, false, true);
    }
    if (!rest.empty()) out.emplace_back(rest);
  }
  // Pieces were gathered last first, so they are reversed to text order.
  return {out.rbegin(), out.rend()};
}

std::string replace_text(std::string_view text, std::string_view from, std::string_view to, std::int64_t count) {
  std::string out;
  // An empty pattern inserts to before each code point and after the last one, up to count times:
  // "ab" with "-" gives "-a-b-".
  if (from.empty()) {
    std::size_t pos = 0;
    std::int64_t done = 0;
    if (count < 0 || done < count) { out += to; ++done; }
    while (pos < text.size()) {
      std::size_t start = pos;
      utf8_next(text, pos);
      out.append(text.substr(start, pos - start));
      if (count < 0 || done < count) { out += to; ++done; }
    }
    return out;
  }
  std::size_t start = 0;
  std::int64_t done = 0;
  // Replaces non-overlapping matches from left to right. A negative count replaces all of them.
  while (count < 0 || done < count) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out += to;
    start = at + from.size();
    ++done;
  }
  out.append(text.substr(start));
  return out;
}

// Breaks on Python's line boundaries, and \r\n counts as one break. A text that ends with a break
// gets no trailing empty element: "a\r\nb\n" gives ["a", "b"], or ["a\r\n", "b\n"] with keepends.
std::vector<std::string> splitlines_text(std::string_view text, bool keepends) {
  std::vector<std::string> out;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp = utf8_next(text, pos);
    bool brk = cp == '\n' || cp == '\r' || cp == 0x0b || cp == 0x0c || cp == 0x1c || cp == 0x1d ||
               cp == 0x1e || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (!brk) continue;
    if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    out.emplace_back(text.substr(start, (keepends ? pos : at) - start));
    start = pos;
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

std::optional<std::int64_t> parse_python_int(std::string_view text, int base) {
  std::string_view t = strip_text(text, nullptr, true, true);
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  // A prefix is removed only when it matches base, so base 10 never drops one. One underscore may
  // follow the prefix: "0x_ff" in base 16 leaves "ff", which parses to 255.
  if (t.size() > 1 && t[0] == '0' && base != 10) {
    // OR-ing 0x20 lowercases the letter, so "0X" matches as well.
    char p = static_cast<char>(t[1] | 0x20);
    if ((p == 'x' && base == 16) || (p == 'o' && base == 8) || (p == 'b' && base == 2)) {
      t.remove_prefix(2);
      if (!t.empty() && t[0] == '_') t.remove_prefix(1);
    }
  }
  if (t.empty() || t.front() == '_' || t.back() == '_') return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      // i is at least 1 here, because the front was checked not to be '_'. Two underscores in a
      // row are rejected.
      if (t[i - 1] == '_') return std::nullopt;
      continue;
    }
    digits += t[i];
  }
  std::int64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // from_chars reports out-of-range and foreign characters, so values beyond int64 and stray
  // letters give nothing.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return neg ? -v : v;
}

std::optional<double> parse_python_float(std::string_view text) {
  std::string_view t = strip_text(text, nullptr, true, true);
  if (t.empty()) return std::nullopt;
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '_') {
      // An underscore must sit between two digits, as in "1_000.5".
      if (i == 0 || i + 1 == t.size() || !std::isdigit(static_cast<unsigned char>(t[i - 1])) ||
          !std::isdigit(static_cast<unsigned char>(t[i + 1])))
        return std::nullopt;
      continue;
    }
    s += c;
  }
  std::string lower = to_lower(s);
  std::string_view body = lower;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "inf" || body == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
  if (body == "nan") return std::nan("");
  // Only digits, '.', 'e' and signs pass this check, so hex floats and "nan(...)" forms from
  // strtod never get through.
  for (char c : body)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-')) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod must consume the whole string, or there is no result.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

}  // namespace jinja
