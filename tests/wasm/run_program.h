// Running the peer tools the engine tests compare against (clang, wat2wasm, wast2json).
#pragma once

#include <string>
#include <vector>

#include "core/process.h"

// The tool's exit status; 127 when it cannot be started. `output` decides where its streams go.
inline int run_program(const std::vector<std::string>& argv, pelmor::Stdio output = pelmor::Stdio::Inherit) {
  pelmor::ProcessSpec spec;
  spec.argv = argv;
  spec.out = spec.err = output;
  auto result = pelmor::run_process(spec);
  if (!result.ok()) return 127;
  return result->exit_code;
}
