// The guard in front of every removal of a site's output directory: the build wipes it and
// `clean --output` deletes it, so both first refuse a setting that would take sources with it.
#pragma once

#include <filesystem>
#include <string_view>

#include "content/site_error.h"
#include "core/clock.h"
#include "core/error.h"

namespace pelmor {

// The folders of a site that hold its sources; an output directory may not be or lie in one.
inline constexpr std::string_view kSiteSourceFolders[] = {"content", "templates", "static", "sass",
                                                          "ts",      "themes",    "plugins", ".pelmor"};

// The output directory `site_root` joined with `output_dir` (the site.kdl text), or a config
// error naming the value when it resolves (links and ".." followed) to "/", the home directory,
// the site root or one of its ancestors, or a source folder or a path inside one. Absolute
// paths elsewhere are allowed. Touches nothing.
Result<std::filesystem::path, SiteError> checked_output_dir(const std::filesystem::path& site_root,
                                                            std::string_view output_dir,
                                                            const Environment& env = process_environment());

}  // namespace pelmor
