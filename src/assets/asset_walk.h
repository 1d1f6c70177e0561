// The directory walk the asset steps share: file-system order, starting inside the root even
// when it is a link, following no link below it, skipping what cannot be read.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pelmor::assets {

// `s` with ASCII letters lowered; extensions are compared this way.
std::string ascii_lower(std::string s);

// Calls `visit` with the path relative to `root` of every regular file below it (links to
// files are not regular files here). Does nothing when `root` is not a directory.
void walk_regular_files(const std::filesystem::path& root,
                        const std::function<void(const std::filesystem::path& relative)>& visit);

}  // namespace pelmor::assets
