// Existence tests for the site's folders and files that treat an unreadable path as absent:
// loading decides what a site has from them and never fails on the test itself.
#pragma once

#include <filesystem>
#include <system_error>

namespace pelmor {

inline bool dir_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

inline bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace pelmor
