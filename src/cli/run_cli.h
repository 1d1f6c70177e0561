// The top of the executable: parse the command line, decide the console colours once, print the
// banner and run one command; `cli_main` turns the outcome into the exit status and prints a
// failed command's error with its causes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "core/cli_console.h"
#include "core/error.h"

namespace pelmor {

// What a run ended with: the parser stopped it (help, version, usage error; already printed,
// with its exit status), or a command ran and succeeded or failed.
struct RunOutcome {
  std::optional<int> parser_exit;
  Result<void> command;
};

// Runs the command line `args` (without the program name) on `console`.
RunOutcome run_cli(const std::vector<std::string>& args, CliConsole& console,
                   const std::vector<CommandRow>& table);

// The banner, as the four texts it is written in; `color` is the standard-output flag.
std::vector<std::string> banner_writes(bool color);

// One ✖ line with the error's own message, then each cause on its own line, dimmed.
void print_command_error(const Error& error);

// 0 for success, help and version; 1 for a failed command; 2 for a usage error.
int exit_status(const RunOutcome& outcome);

}  // namespace pelmor
