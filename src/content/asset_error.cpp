#include "content/asset_error.h"

#include "core/utf8.h"

namespace pelmor {

std::string describe_utf8_error(std::string_view bytes) {
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    std::size_t pos = valid;
    char32_t cp = utf8::decode_next(bytes, pos);
    if (cp == utf8::kReplacement) {
      // A real U+FFFD is three bytes EF BF BD; anything else is the decoder's replacement.
      if (bytes.substr(valid, 3) == "\xEF\xBF\xBD") {
        valid = pos;
        continue;
      }
      std::size_t len = pos - valid;
      if (pos >= bytes.size() && len > 0 && static_cast<unsigned char>(bytes[valid]) >= 0xC2) {
        // The input ended inside a sequence that could still have been completed.
        std::size_t probe = valid;
        std::string padded(bytes.substr(valid));
        padded.append(4, '\x80');
        utf8::decode_next(padded, probe);
        if (probe > len) return "incomplete utf-8 byte sequence from index " + std::to_string(valid);
      }
      return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(valid);
    }
    valid = pos;
  }
  return {};
}

AssetError AssetError::utf8(std::string_view bytes) { return {AssetErrorKind::Utf8, describe_utf8_error(bytes)}; }

std::string AssetError::display() const {
  return (kind == AssetErrorKind::Io ? "io error: " : "asset error: ") + detail;
}

}  // namespace pelmor
