// The dispatch table of the command line: one row per command, in definition order, with the
// context its failures get and the function that runs it. Commands whose subsystem is not part
// of this build fail with one clear line.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "cli/async_runtime.h"
#include "cli/cli_command.h"
#include "cli/server_options.h"
#include "core/cli_console.h"
#include "core/error.h"

namespace pelmor {

struct CommandContext {
  CliConsole& console;
  const Environment& env;
};

struct CommandRow;
using CommandHandler = std::function<Result<void>(const CliCommand&, const CommandRow&, CommandContext&)>;

struct CommandRow {
  std::string_view name;
  std::string_view failure_context;  // wrapped around the command's own work; empty for none
  CommandHandler run;
};

// The rows for init, build, serve, admin, check, clean, plugin, theme, deploy, registry and
// completions, in that order (the order of CliCommand).
std::vector<CommandRow> default_command_table();

// Runs the row of the command's variant.
Result<void> dispatch_command(const CliCommand& command, const std::vector<CommandRow>& table,
                              CommandContext& ctx);

// Servers run on the asynchronous runtime and report through `done` (cli/async_runtime.h).
using DevServerRunner = std::function<void(AsyncRuntime&, const DevServerOptions&, ServerDone)>;
using AdminServerRunner = std::function<void(AsyncRuntime&, const AdminServerOptions&, ServerDone)>;

// `serve` and `admin`: the site check, then the server on a fresh runtime until it ends, its
// failures (and a runtime that cannot be built) under the row's context. Without a runner the
// command is not available in this build.
CommandHandler serve_handler(DevServerRunner runner);
CommandHandler admin_handler(AdminServerRunner runner);

// The error of a command that this build does not have.
Error command_not_available(std::string_view name);

}  // namespace pelmor
