// Running external programs (git, rsync, sass, esbuild, …): argument vectors only, never a
// shell, with inherited, discarded or captured standard streams and an optional time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace pelmor {

enum class Stdio { Inherit, Discard, Capture };

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  std::optional<std::string> stdin_data;                 // written to the child's stdin, then closed
  Stdio out = Stdio::Capture;
  Stdio err = Stdio::Capture;
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
  int exit_code = -1;     // -1 when killed by a signal
  int term_signal = 0;    // the signal that ended it, or 0
  bool timed_out = false;
  std::string out;
  std::string err;
  bool success() const { return exit_code == 0 && !timed_out; }
};

// Runs one program to completion. Fails only when it cannot be started (not found, not
// executable); a non-zero exit is a result, not an error.
Result<ProcessResult> run_process(const ProcessSpec& spec);

// The seam tests replace: production code takes a runner, tests pass a fake.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Result<ProcessResult> run(const ProcessSpec& spec) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessResult> run(const ProcessSpec& spec) override { return run_process(spec); }
};

}  // namespace pelmor
