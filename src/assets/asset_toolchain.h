// What the asset steps need from the world to run a compiler: the process runner, the
// environment the tool lookup reads and the executable's directory. Tests pass their own.
#pragma once

#include <filesystem>

#include "core/clock.h"
#include "core/process.h"

namespace pelmor::assets {

struct AssetToolchain {
  ProcessRunner* runner = nullptr;
  const Environment* env = nullptr;
  std::filesystem::path exe_dir;
};

// The real runner, the process environment and the running executable's directory.
const AssetToolchain& system_toolchain();

}  // namespace pelmor::assets
