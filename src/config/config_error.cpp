/*
 * Formats ConfigError in three ways: display text, debug text, and an Error whose cause holds the
 * position detail.
 */
#include "config/config_error.h"

namespace pelmor {

const char* to_string(ConfigErrorKind kind) {
  switch (kind) {
    case ConfigErrorKind::Io: return "Io";
    case ConfigErrorKind::Kdl: return "Kdl";
    case ConfigErrorKind::Message: return "Message";
  }
  return "Message";
}

ConfigError ConfigError::kdl(const kdl::ParseError& error) {
  return ConfigError{ConfigErrorKind::Kdl, error.message(),
                     "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " +
                         error.detail};
}

std::string ConfigError::display() const {
  switch (kind) {
    case ConfigErrorKind::Io: return "io error: " + text;
    case ConfigErrorKind::Kdl: return "kdl parse error: " + text;
    case ConfigErrorKind::Message: return "config error: " + text;
  }
  return text;
}

std::string ConfigError::debug() const {
  // Quotes and backslashes are escaped and newlines are written as \n; other characters are copied
  // as they are. For example, the text a"b gives Message("a\"b").
  std::string out = to_string(kind);
  out += "(\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out += "\")";
  return out;
}

Error ConfigError::to_error() const {
  if (detail.empty()) return Error(display());
  // The detail becomes the error's cause, which print_command_error shows as a dimmed line below
  // the main message.
  return Error(display(), Error(detail));
}

}  // namespace pelmor
