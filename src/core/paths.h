// Path safety and file I/O used wherever a path comes from content, config, plugins or HTTP:
// plain-name checks, containment under a base directory, and atomic rewrites.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor {

// True for a single file-name component: not empty, not "." or "..", no "/", "\\" or NUL.
bool is_plain_name(std::string_view name);

// `base` joined with the relative `rel`, refused when `rel` is absolute, climbs out of `base`
// lexically ("a/../../x"), or passes through a symbolic link of an existing ancestor that
// points outside `base`. The result need not exist.
Result<std::filesystem::path> join_contained(const std::filesystem::path& base, std::string_view rel);

// Reads a whole file as bytes; the error names the path.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes `data` to `tmp` (default: `path` + ".tmp"), fsyncs it and renames it over `path`, so
// readers see the old or the new file, never a torn one. Keeps an existing file's mode.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                               const std::filesystem::path& tmp = {});

// The text of an OS error number, for error messages.
std::string errno_text(int err);

}  // namespace pelmor
