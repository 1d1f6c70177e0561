/*
 * Maps each ContentErrorKind to a debug name and a display prefix, and turns a ContentError into a
 * core Error whose text is the prefix followed by the detail; every kind except Message also
 * carries the bare detail as its cause.
 */
#include "content/content_error.h"

namespace pelmor {

std::string_view to_string(ContentErrorKind kind) {
  switch (kind) {
    case ContentErrorKind::Io: return "Io";
    case ContentErrorKind::Json: return "Json";
    case ContentErrorKind::Toml: return "Toml";
    case ContentErrorKind::TomlSer: return "TomlSer";
    case ContentErrorKind::Yaml: return "Yaml";
    case ContentErrorKind::Message: return "Message";
  }
  // Reached only when `kind` holds a value outside the six enumerators, for example one cast from
  // an integer.
  return "Message";
}

std::string content_error_to_string(const ContentError& error) {
  std::string_view prefix;
  switch (error.kind) {
    case ContentErrorKind::Io: prefix = "io error: "; break;
    case ContentErrorKind::Json: prefix = "JSON front matter: "; break;
    case ContentErrorKind::Toml: prefix = "TOML front matter: "; break;
    case ContentErrorKind::TomlSer: prefix = "TOML serialize: "; break;
    case ContentErrorKind::Yaml: prefix = "YAML front matter: "; break;
    case ContentErrorKind::Message: prefix = "content error: "; break;
  }
  std::string out(prefix);
  out += error.detail;
  return out;
}

Error to_error(const ContentError& error) {
  if (error.kind == ContentErrorKind::Message) return Error(content_error_to_string(error));
  // For example, a Toml error with detail "bad key" becomes "TOML front matter: bad key", caused
  // by "bad key".
  return Error(content_error_to_string(error), Error(error.detail));
}

}  // namespace pelmor
