// ContentError: the error of the content library and of front-matter handling. Each kind shows
// its own fixed prefix before the inner text; the build keeps only that display text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor {

enum class ContentErrorKind { Io, Json, Toml, TomlSer, Yaml, Message };

// The kind's name ("Io", "Toml", ...), for debug output.
std::string_view to_string(ContentErrorKind kind);

struct ContentError {
  ContentErrorKind kind = ContentErrorKind::Message;
  // The inner error's text (for Message the whole message).
  std::string detail;
  // The content file being loaded when the error happened, relative to the content directory;
  // empty when unknown. Not part of the display text.
  std::filesystem::path file;
};

// The display text: "io error: {}", "JSON front matter: {}", "TOML front matter: {}",
// "TOML serialize: {}", "YAML front matter: {}" or "content error: {}".
std::string content_error_to_string(const ContentError& error);

// The error as a core Error: the display text, caused by the inner text for every kind but
// Message.
Error to_error(const ContentError& error);

template <class T>
using ContentResult = Result<T, ContentError>;

inline ContentError content_message(std::string text) {
  return ContentError{ContentErrorKind::Message, std::move(text), {}};
}

}  // namespace pelmor
