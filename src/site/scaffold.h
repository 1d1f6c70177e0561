// The site scaffold of `pelmor init`: a ready-to-build bilingual blog with templates, Sass,
// TypeScript and, on request, a starter theme. The command line calls it; tests read the file
// list to check what a new site holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pelmor {

struct ScaffoldFile {
  std::string path;  // relative to the site root, "/"-separated
  std::string text;
};

// The files of a new site in writing order: 18, then four more under themes/<theme>/ when a
// theme is given. The theme name must already be a plain name.
std::vector<ScaffoldFile> scaffold_files(const std::optional<std::string>& theme);

// Creates the site at `path` (an absent or empty directory), then prints the success line and
// the tree of created files. Fails before writing anything when the theme is not a plain name
// or the directory holds any entry; a later failure leaves what was already written.
Result<void> create_site_scaffold(std::string_view path, const std::optional<std::string>& theme);

// Creates the directory and its missing parents; the error is "creating dir {}" with the cause.
Result<void> create_dir_with_context(const std::filesystem::path& path);

// Writes `text` to `dir`/`rel`, creating or truncating it; the error is "writing {}" with the cause.
Result<void> write_file_with_context(const std::filesystem::path& dir, std::string_view rel, std::string_view text);

}  // namespace pelmor
