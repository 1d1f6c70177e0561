// SiteError: the one error of a site build. Component errors become one of its kinds at the
// build's boundary, keeping their display text; the kind adds its own prefix.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "content/content_error.h"
#include "core/error.h"

namespace pelmor {

enum class SiteErrorKind { Config, Io, Content, Template, Markdown, Asset, Plugin, Registry };

// The kind's name: "Config", "Io", ...
std::string_view to_string(SiteErrorKind kind);

class SiteError {
 public:
  static SiteError config(std::string text) { return SiteError(SiteErrorKind::Config, std::move(text)); }
  // An I/O error: its own text (`text`, or the code's message when `text` is empty).
  static SiteError io(std::error_code code, std::string text = {});
  static SiteError io(std::string text) { return io(std::make_error_code(std::errc::io_error), std::move(text)); }
  static SiteError content(std::string text) { return SiteError(SiteErrorKind::Content, std::move(text)); }
  static SiteError content(const ContentError& error);
  static SiteError template_error(std::string text) { return SiteError(SiteErrorKind::Template, std::move(text)); }
  static SiteError markdown(std::string text) { return SiteError(SiteErrorKind::Markdown, std::move(text)); }
  static SiteError asset(std::string text) { return SiteError(SiteErrorKind::Asset, std::move(text)); }
  static SiteError plugin(std::string text) { return SiteError(SiteErrorKind::Plugin, std::move(text)); }
  static SiteError registry(std::string text) { return SiteError(SiteErrorKind::Registry, std::move(text)); }

  SiteErrorKind kind() const { return kind_; }
  // The payload's own text (without the kind's prefix).
  const std::string& message() const { return message_; }
  // The I/O error value of an Io error (empty otherwise).
  std::error_code io_code() const { return code_; }

  // "config error: {}", "io error: {}", "content error: {}", "template error: {}",
  // "markdown error: {}", "asset pipeline error: {}", "plugin error: {}", "registry error: {}".
  std::string to_string() const;
  // The kind's name and the payload quoted and escaped: Template("bad \"x\"").
  std::string debug_string() const;
  // As a core Error carrying the display text.
  Error to_error() const { return Error(to_string()); }

 private:
  SiteError(SiteErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  SiteErrorKind kind_;
  std::string message_;
  std::error_code code_;
};

}  // namespace pelmor
