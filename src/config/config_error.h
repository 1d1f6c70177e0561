// The configuration library's error: an I/O failure, a KDL parse failure or a message. The
// readers of site.kdl and theme.kdl report everything as a message with the system's own text;
// where a position is known it travels as a detail beside the text, never inside it.
#pragma once

#include <string>

#include "core/error.h"
#include "kdl/parse.h"

namespace pelmor {

enum class ConfigErrorKind { Io, Kdl, Message };

// "Io", "Kdl", "Message".
const char* to_string(ConfigErrorKind kind);

struct ConfigError {
  ConfigErrorKind kind = ConfigErrorKind::Message;
  std::string text;    // Io: the system error text; Kdl: the parser text; Message: the message
  std::string detail;  // optional "line 3, column 7: unterminated string", shown as a cause

  static ConfigError message(std::string text, std::string detail = {}) {
    return ConfigError{ConfigErrorKind::Message, std::move(text), std::move(detail)};
  }
  static ConfigError io(std::string system_text) { return ConfigError{ConfigErrorKind::Io, std::move(system_text), {}}; }
  // The parser's fixed text, with its line, column and reason as the detail.
  static ConfigError kdl(const kdl::ParseError& error);

  // "io error: {}", "kdl parse error: {}" or "config error: {}".
  std::string display() const;
  // The variant name with its payload in parentheses: Message("missing ...").
  std::string debug() const;
  // The display text as an Error, with the detail (when there is one) as its cause.
  Error to_error() const;
};

}  // namespace pelmor
