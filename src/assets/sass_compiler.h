// One Sass entry file to CSS through Dart Sass, with the build's fixed settings: compressed
// output, warnings silenced, a BOM for non-ASCII output, Unicode error reports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace pelmor::assets {

struct SassFailure {
  bool not_run = false;  // the compiler could not be started at all
  std::string report;    // the compiler's own report, or why it did not run
};

// The CSS of `entry`, or the compiler's report. Imports resolve beside the importing file,
// then along `load_paths` in order.
Result<std::string, SassFailure> compile_sass_file(ProcessRunner& runner, const std::filesystem::path& sass,
                                                   const std::filesystem::path& entry,
                                                   const std::vector<std::filesystem::path>& load_paths);

}  // namespace pelmor::assets
