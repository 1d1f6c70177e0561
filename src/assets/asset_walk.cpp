/*
 * Lowers ASCII letters for extension checks and walks a folder's regular files, passing each one's
 * path relative to the root to a callback.
 */
#include "assets/asset_walk.h"

#include <system_error>

namespace fs = std::filesystem;

namespace pelmor::assets {

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    // Only A to Z change; every other byte, including UTF-8 sequences, passes through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

void walk_regular_files(const fs::path& root, const std::function<void(const fs::path&)>& visit) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  // Any iteration error ends the walk quietly, so the caller sees only the files reached so far.
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    // `symlink_status` looks at the link itself, so links are neither followed nor reported.
    if (!fs::is_regular_file(it->symlink_status(st))) continue;
    visit(it->path().lexically_relative(root));
  }
}

}  // namespace pelmor::assets
