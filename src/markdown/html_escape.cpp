/*
 * Escapes text for the Markdown HTML writer in three ways. One template escapes &, < and >, and in
 * its quoting form double quotes too. The href escape keeps a fixed set of ASCII bytes, writes &
 * and ' as entities and percent-encodes every other byte. Each function appends unchanged runs in
 * a single call instead of byte by byte.
 */
#include "markdown/html_escape.h"

#include <array>

namespace pelmor::markdown {
namespace {

constexpr std::array<bool, 256> make_href_safe() {
  std::array<bool, 256> safe{};
  for (int c = '0'; c <= '9'; ++c) safe[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) safe[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) safe[c] = true;
  for (char c : std::string_view("-_.+!*(),%#@?=;:/$~")) safe[static_cast<unsigned char>(c)] = true;
  return safe;
}
// Built at compile time. '%' is in the set, so a URL that is already percent-encoded, such as
// "a%20b", passes through unchanged.
constexpr std::array<bool, 256> kHrefSafe = make_href_safe();

template <bool kQuotes>
void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"':
        // Skipping here leaves the quote inside the pending run, so it is copied literally.
        if (!kQuotes) continue;
        entity = "&quot;";
        break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

}  // namespace

void append_escaped_html(std::string& out, std::string_view text) { append_escaped<true>(out, text); }

void append_escaped_code(std::string& out, std::string_view text) { append_escaped<false>(out, text); }

void append_escaped_href(std::string& out, std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (kHrefSafe[c]) continue;
    out.append(url.substr(run, i - run));
    if (c == '&') {
      out.append("&amp;");
    } else if (c == '\'') {
      out.append("&#x27;");
    } else {
      out.push_back('%');
      // High nibble, then low nibble: a space (0x20) becomes %20 and byte 0xE9 becomes %E9.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    run = i + 1;
  }
  out.append(url.substr(run));
}

}  // namespace pelmor::markdown
