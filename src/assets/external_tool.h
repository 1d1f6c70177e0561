// Finding the external compilers the asset steps run (Dart Sass, esbuild): an environment
// variable first, then the tools/ folder beside the executable or above it, then PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace pelmor::assets {

struct ExternalTool {
  std::string display_name;                   // "Dart Sass"
  std::string env_var;                        // "PELMOR_SASS"
  std::vector<std::string> under_tools;       // paths relative to a tools/ folder
  std::string path_name;                      // looked up on PATH
  std::string install_hint;                   // how to install it
};

const ExternalTool& dart_sass_tool();
const ExternalTool& esbuild_tool();

// The tool's executable, or an error naming the tool and how to install it.
// `exe_dir` is the directory of the running executable.
Result<std::filesystem::path> find_external_tool(const ExternalTool& tool, const Environment& env,
                                                 const std::filesystem::path& exe_dir);

// The directory of the running executable (from /proc/self/exe), or empty.
std::filesystem::path executable_dir();

}  // namespace pelmor::assets
