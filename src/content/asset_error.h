// The error of page output, minification and the asset compilers; it becomes the asset kind
// of SiteError ("asset pipeline error: asset error: …").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "content/site_error.h"

namespace pelmor {

enum class AssetErrorKind { Io, Utf8, Message };

struct AssetError {
  AssetErrorKind kind = AssetErrorKind::Message;
  std::string detail;  // the I/O error, the UTF-8 error or the message

  static AssetError io(const std::error_code& code) { return {AssetErrorKind::Io, code.message()}; }
  static AssetError io(std::string text) { return {AssetErrorKind::Io, std::move(text)}; }
  static AssetError message(std::string text) { return {AssetErrorKind::Message, std::move(text)}; }
  // The first ill-formed sequence of `bytes`, described as a UTF-8 decoder would.
  static AssetError utf8(std::string_view bytes);

  // "io error: {}" or "asset error: {}".
  std::string display() const;
  SiteError to_site_error() const { return SiteError::asset(display()); }
};

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8 byte sequence from
// index {}" for the first problem in `bytes`, or empty when they are valid UTF-8.
std::string describe_utf8_error(std::string_view bytes);

}  // namespace pelmor
