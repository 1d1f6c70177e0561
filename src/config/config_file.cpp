/*
 * Reads a config file into validated UTF-8 text and parses text as KDL. Every failure is turned
 * into a Message ConfigError that names the path or label.
 */
#include "config/config_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/paths.h"
#include "core/utf8.h"
#include "kdl/parse.h"

namespace pelmor {

Result<std::string, ConfigError> read_config_text(const std::filesystem::path& path) {
  auto failure = [&](const std::string& why) {
    return fail(ConfigError::message("failed to read " + path.string() + ": " + why));
  };
  // The unique_ptr with fclose closes the file on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  // errno is read right after fopen fails, before any other call can change it.
  if (!file) return failure(errno_text(errno));
  std::string text;
  char buf[65536];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
    text.append(buf, n);
    // A short read ends the loop, and ferror separates a read error from end of file. A file of
    // exactly 65536 bytes takes one more fread, which returns 0.
    if (n < sizeof buf) {
      if (std::ferror(file.get())) return failure(errno_text(errno));
      break;
    }
  }
  // The UTF-8 check runs once, over the whole text, after reading finishes.
  if (!utf8::is_valid(text)) return failure("stream did not contain valid UTF-8");
  return text;
}

Result<kdl::Document, ConfigError> parse_config_kdl(std::string_view text, std::string_view label) {
  auto parsed = kdl::parse_document(text);
  if (!parsed.ok()) {
    ConfigError inner = ConfigError::kdl(parsed.error());
    // The parser's kind becomes Message. The label and the parser text form the message, and the
    // position detail is carried over unchanged.
    return fail(ConfigError::message("failed to parse " + std::string(label) + ": " + inner.text, inner.detail));
  }
  return std::move(parsed).value();
}

}  // namespace pelmor
