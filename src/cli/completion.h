// Shell completion scripts generated from a CommandSpec table: bash, elvish, fish, powershell
// and zsh. Each covers every command, option and switch, the help subcommands and fixed choices.
#pragma once

#include <string>
#include <string_view>

#include "cli/arg_spec.h"
#include "cli/cli_command.h"

namespace pelmor::cli {

// The completion script of `shell` for the program `bin_name`.
std::string generate_completion(Shell shell, const CommandSpec& root, std::string_view bin_name);

}  // namespace pelmor::cli
