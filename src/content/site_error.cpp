/*
 * Gives each SiteError kind its name and its display prefix, and builds the error's display and
 * debug texts. The factories store the payload text unchanged, and the kind is applied only when
 * the text is shown.
 */
#include "content/site_error.h"

#include <cstdio>

namespace pelmor {

std::string_view to_string(SiteErrorKind kind) {
  switch (kind) {
    case SiteErrorKind::Config: return "Config";
    case SiteErrorKind::Io: return "Io";
    case SiteErrorKind::Content: return "Content";
    case SiteErrorKind::Template: return "Template";
    case SiteErrorKind::Markdown: return "Markdown";
    case SiteErrorKind::Asset: return "Asset";
    case SiteErrorKind::Plugin: return "Plugin";
    case SiteErrorKind::Registry: return "Registry";
  }
  // Reached only by a value outside the listed kinds.
  return "Config";
}

SiteError SiteError::io(std::error_code code, std::string text) {
  // An empty text is replaced by the code's own message, so an Io error always has some text.
  if (text.empty()) text = code.message();
  SiteError e(SiteErrorKind::Io, std::move(text));
  e.code_ = code;
  return e;
}

SiteError SiteError::content(const ContentError& error) {
  return SiteError(SiteErrorKind::Content, content_error_to_string(error));
}

// The kind supplies only the prefix; message() stays unprefixed for callers that need the bare
// text.
std::string SiteError::to_string() const {
  std::string_view prefix;
  switch (kind_) {
    case SiteErrorKind::Config: prefix = "config error: "; break;
    case SiteErrorKind::Io: prefix = "io error: "; break;
    case SiteErrorKind::Content: prefix = "content error: "; break;
    case SiteErrorKind::Template: prefix = "template error: "; break;
    case SiteErrorKind::Markdown: prefix = "markdown error: "; break;
    case SiteErrorKind::Asset: prefix = "asset pipeline error: "; break;
    case SiteErrorKind::Plugin: prefix = "plugin error: "; break;
    case SiteErrorKind::Registry: prefix = "registry error: "; break;
  }
  std::string out(prefix);
  out += message_;
  return out;
}

std::string SiteError::debug_string() const {
  std::string out(pelmor::to_string(kind_));
  out += "(\"";
  for (unsigned char c : message_) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace pelmor
