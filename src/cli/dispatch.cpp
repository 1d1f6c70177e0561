#include "cli/dispatch.h"

#include "cli/site_root.h"

namespace pelmor {

Error command_not_available(std::string_view name) {
  return Error("the `" + std::string(name) + "` command is not available in this build");
}

namespace {

std::string root_or_dot(const std::optional<std::string>& root) { return root ? *root : std::string("."); }

// The site checks of the command run now; its subsystem comes in a later build.
template <class T>
CommandHandler needs_site_then_unavailable() {
  return [](const CliCommand& command, const CommandRow& row, CommandContext&) -> Result<void> {
    PELMOR_TRY_VOID(require_site_kdl(root_or_dot(std::get<T>(command).root)));
    return fail(command_not_available(row.name));
  };
}

CommandHandler unavailable() {
  return [](const CliCommand&, const CommandRow& row, CommandContext&) -> Result<void> {
    return fail(command_not_available(row.name));
  };
}

CommandHandler deploy_unavailable() {
  return [](const CliCommand& command, const CommandRow& row, CommandContext&) -> Result<void> {
    PELMOR_TRY_VOID(require_site_kdl(std::get<cli_cmd::Deploy>(command).root));
    return fail(command_not_available(row.name));
  };
}

}  // namespace

std::vector<CommandRow> default_command_table() {
  return {
      {"init", "", unavailable()},
      {"build", "build failed", needs_site_then_unavailable<cli_cmd::Build>()},
      {"serve", "dev server failed", needs_site_then_unavailable<cli_cmd::Serve>()},
      {"admin", "admin server failed", needs_site_then_unavailable<cli_cmd::Admin>()},
      {"check", "check failed", needs_site_then_unavailable<cli_cmd::Check>()},
      {"clean", "", needs_site_then_unavailable<cli_cmd::Clean>()},
      {"plugin", "", unavailable()},
      {"theme", "", unavailable()},
      {"deploy", "deploy failed", deploy_unavailable()},
      {"registry", "", unavailable()},
      // run_cli writes the script itself; no banner and no site.
      {"completions", "", unavailable()},
  };
}

Result<void> dispatch_command(const CliCommand& command, const std::vector<CommandRow>& table,
                              CommandContext& ctx) {
  std::size_t index = command.index();
  if (index >= table.size() || !table[index].run) return fail(Error("no handler for this command"));
  return table[index].run(command, table[index], ctx);
}

}  // namespace pelmor
