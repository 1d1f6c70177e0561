// The whole `pelmor` command line as one CommandSpec table: every command, argument, value
// name, default and help text. Parsing, help, usage errors and completions all derive from it.
#pragma once

#include <string_view>

#include "cli/arg_spec.h"

namespace pelmor::cli {

inline constexpr std::string_view kProgramName = "pelmor";
inline constexpr std::string_view kProgramVersion = "0.1.0";
inline constexpr std::string_view kEngineVersion = "0.1";

// The complete definition: the root "pelmor" with its eleven commands.
CommandSpec build_cli_command();
// Adds the eleven commands below the root, in help order.
void define_cli_subcommands(CommandSpec& root);
// Adds the commands of the `plugin` group.
void define_plugin_subcommands(CommandSpec& plugin);

}  // namespace pelmor::cli
