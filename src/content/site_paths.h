// Small path rules shared by the loader, the build, the dev server and the checker: which
// files are section indexes, where a URL lands in the output, where the image cache lives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor {

// True when the file name up to its first "." (the whole name without one) is exactly "_index",
// so _index.md and _index.fr.md both count, whatever languages are configured.
bool is_index_file(const std::filesystem::path& path);

// The relative output path of a URL path: "%XX" decoded, read as lossy UTF-8, leading and
// trailing "/" removed. Never fails; use it only through output_path_for_url or join_contained,
// since the text may still climb out ("/../x/").
std::string decode_url_path(std::string_view url);

// The directory under `output_dir` that a page URL writes to; fails when the decoded URL would
// leave `output_dir` (lexically or through a symbolic link) or holds a NUL byte.
Result<std::filesystem::path> output_path_for_url(const std::filesystem::path& output_dir,
                                                  std::string_view url);

// "<root>/.pelmor/img-cache"; creates nothing.
std::filesystem::path image_cache_dir(const std::filesystem::path& site_root);

// "content" followed by "/" and each normal component of `path` (lossy UTF-8).
std::string content_source_path(const std::filesystem::path& path);

}  // namespace pelmor
