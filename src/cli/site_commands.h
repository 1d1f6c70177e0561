// `init`, `build` and `clean`: the thin command-line shells around the site scaffold and the
// build. Each checks its root, runs the service and turns the outcome into status lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/dispatch.h"
#include "content/site_error.h"

namespace pelmor {

// What `build` runs for a root: the number of pages written, or the build error.
using SiteBuildRunner = std::function<Result<std::uint64_t, SiteError>(const std::filesystem::path& root)>;

// The scaffold at the given path ("." when absent); its errors pass unchanged.
CommandHandler init_handler();

// The site check, the settings, then `runner` under the row's context, and the line
// "Built {} pages into {} in {}".
CommandHandler build_handler(SiteBuildRunner runner);

// Removes the image cache and, with `--output`, the output directory, which must pass the
// output-directory guard before anything is removed.
CommandHandler clean_handler();

// "742ms" below one second, else seconds with one decimal: "2.3s".
std::string format_build_duration(std::chrono::nanoseconds elapsed);

}  // namespace pelmor
