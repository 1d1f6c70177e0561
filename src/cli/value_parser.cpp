/*
 * Validates command-line values by kind. check_value first applies the UTF-8 rule and then the
 * kind's own rule. It returns the reason text that follows the value in the usage error.
 */
#include "cli/value_parser.h"

#include <arpa/inet.h>

#include "core/utf8.h"

namespace pelmor::cli {

Result<std::uint16_t, std::string> parse_port(std::string_view raw) {
  if (raw.empty()) return fail(std::string("cannot parse integer from empty string"));
  for (char c : raw)
    if (c < '0' || c > '9') return fail(std::string("invalid digit found in string"));
  // Leading zeros are stripped before the range check, so "0000080" passes as 80 and "000" becomes
  // "0". The length check before stoul keeps overlong digit strings out of stoul.
  std::size_t first = raw.find_first_not_of('0');
  std::string_view digits = first == std::string_view::npos ? "0" : raw.substr(first);
  if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535)
    return fail(std::string(raw) + " is not in 0..=65535");
  return static_cast<std::uint16_t>(std::stoul(std::string(digits)));
}

bool is_ip_literal(std::string_view raw) {
  // An embedded NUL is rejected up front because inet_pton reads a C string and would otherwise
  // stop at it.
  if (raw.empty() || raw.find('\0') != std::string_view::npos) return false;
  std::string text(raw);
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::optional<std::string> check_value(const ArgSpec& arg, std::string_view raw) {
  // Paths skip the UTF-8 check so that non-UTF-8 file names are accepted; every other kind is
  // rejected on invalid UTF-8 before its own rule runs.
  if (arg.value != ValueKind::Path && !utf8::is_valid(raw)) return std::string("invalid UTF-8");
  switch (arg.value) {
    case ValueKind::Text:
    case ValueKind::Path:
      return std::nullopt;
    case ValueKind::Port: {
      auto port = parse_port(raw);
      if (!port.ok()) return port.error();
      return std::nullopt;
    }
    case ValueKind::IpAddress:
      if (is_ip_literal(raw)) return std::nullopt;
      return std::string("invalid IP address syntax");
    case ValueKind::Choice:
      for (const auto& c : arg.choices)
        if (c == raw) return std::nullopt;
      // An empty reason marks a choice that is not in the list.
      return std::string();  // the caller lists the possible values
  }
  return std::nullopt;
}

}  // namespace pelmor::cli
