/*
 * Turns rendered HTML into single-spaced plain text. html_to_text removes script and style
 * elements, drops tags, and decodes a fixed set of named entities and numeric references before
 * joining words. strip_tags_to_words only drops tags.
 */
#include "outputs/html_text.h"

#include <cstdint>
#include <optional>

#include "core/utf8.h"

namespace pelmor::outputs {
namespace {

// Only ASCII letters are lowered, byte for byte, so offsets found in the result also index the
// original.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Drops every element whose start tag begins with "<" + name, through its end tag.
std::string remove_elements(std::string_view html, std::string_view name) {
  const std::string lower = ascii_lower(html);
  const std::string open = "<" + std::string(name), close = "</" + std::string(name);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t start = lower.find(open, pos);
    if (start == std::string::npos) {
      out.append(html.substr(pos));
      break;
    }
    out.append(html.substr(pos, start - pos));
    std::size_t end = lower.find(close, start);
    // Matches are case-insensitive prefixes of the tag name. When no end tag follows a match,
    // everything from that match to the end of the text is dropped.
    if (end == std::string::npos) break;
    std::size_t gt = lower.find('>', end);
    pos = gt == std::string::npos ? end + close.size() : gt + 1;
  }
  return out;
}

// Empty input and any character outside the base's digits are rejected. The 64-bit accumulator is
// checked after each digit, so a value above 0xFFFFFFFF fails before it can overflow.
std::optional<std::uint32_t> parse_number(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Decodes the entity at `amp`; on success appends it and returns the index after ';'.
std::optional<std::size_t> decode_entity(std::string_view s, std::size_t amp, std::string& out) {
  std::size_t semi = s.find(';', amp + 1);
  // The ';' must come within 15 bytes of the '&', which allows a name of at most 14 bytes; for
  // "&amp;", semi - amp is 4.
  if (semi == std::string_view::npos || semi - amp > 15) return std::nullopt;
  std::string_view name = s.substr(amp + 1, semi - amp - 1);
  if (name.empty()) return std::nullopt;
  if (name == "amp") out += '&';
  else if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "quot") out += '"';
  else if (name == "apos") out += '\'';
  else if (name == "nbsp") out += "\xC2\xA0";
  else if (name[0] == '#') {
    std::optional<std::uint32_t> cp;
    // "&#x41;" parses "41" in base 16 and appends "A". "&#x;" has no digits and fails, so the
    // caller keeps the '&' literally.
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) cp = parse_number(name.substr(2), 16);
    else cp = parse_number(name.substr(1), 10);
    if (!cp) return std::nullopt;
    // An invalid character decodes to nothing but still consumes the reference.
    if (!(*cp >= 0xD800 && *cp <= 0xDFFF) && *cp <= 0x10FFFF) utf8::append(out, *cp);
  } else {
    return std::nullopt;
  }
  return semi + 1;
}

}  // namespace

std::string join_words(std::string_view text) {
  // Unicode White_Space: no-break space included, so &nbsp; separates words like a space.
  auto is_white = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  std::string out;
  out.reserve(text.size());
  // pending is set only after a word has been written, and a space goes out only before a
  // following word, so leading and trailing white space vanish: " a \xC2\xA0 b " gives "a b".
  bool pending = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = static_cast<unsigned char>(text[i]) < 0x80 ? static_cast<unsigned char>(text[i++]) : utf8::decode_next(text, i);
    if (is_white(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::string html_to_text(std::string_view html) {
  // Elements are removed first so that script and style text never reaches the tag stripper.
  std::string cleaned = remove_elements(remove_elements(html, "script"), "style");
  std::string text;
  text.reserve(cleaned.size());
  bool in_tag = false;
  for (std::size_t i = 0; i < cleaned.size();) {
    char c = cleaned[i];
    if (in_tag) {
      if (c == '>') in_tag = false;
      ++i;
      continue;
    }
    if (c == '<') {
      in_tag = true;
      ++i;
    } else if (c == '>') {
      ++i;
    } else if (c == '&') {
      // Entities are decoded after tag removal, so "&lt;b&gt;" ends as the text "<b>" instead of
      // being stripped as a tag.
      if (auto next = decode_entity(cleaned, i, text)) {
        i = *next;
      } else {
        text += '&';
        ++i;
      }
    } else {
      text += c;
      ++i;
    }
  }
  return join_words(text);
}

std::string strip_tags_to_words(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else {
      text += c;
    }
  }
  return join_words(text);
}

}  // namespace pelmor::outputs
