/*
 * Routes a parsed command to the handler stored at the same position as its variant alternative.
 * The rows of default_command_table must therefore follow the order of the CliCommand
 * alternatives. Some rows run their command. Others first check for a site definition and then
 * report that the command is not available. The rest report unavailability at once. Each row
 * carries a failure-context text, which run_server uses to wrap server errors.
 */
#include "cli/dispatch.h"

#include "cli/site_commands.h"
#include "cli/site_root.h"
#include "site/build_driver.h"

namespace pelmor {

// Builds the error message, e.g. the `check` command is not available in this build.
Error command_not_available(std::string_view name) {
  return Error("the `" + std::string(name) + "` command is not available in this build");
}

namespace {

// Without a given root, the current directory is checked.
std::string root_or_dot(const std::optional<std::string>& root) { return root ? *root : std::string("."); }

// The site checks of the command run now; its subsystem comes in a later build.
template <class T>
CommandHandler needs_site_then_unavailable() {
  // The site check comes first, so a missing site definition is reported before unavailability.
  // std::get<T> requires this row to be used only for alternative T.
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
    // Deploy's root is passed as it stands, with no fallback to the current directory.
    PELMOR_TRY_VOID(require_site_kdl(std::get<cli_cmd::Deploy>(command).root));
    return fail(command_not_available(row.name));
  };
}

// Checks the site, then refuses a null runner. Otherwise it blocks until the server signals done
// through the callback.
template <class Options, class Runner>
Result<void> run_server(const Options& options, const Runner& runner, const CommandRow& row) {
  PELMOR_TRY_VOID(require_site_kdl(options.root));
  if (!runner) return fail(command_not_available(row.name));
  Result<void> r = block_on_server([&](AsyncRuntime& rt, ServerDone done) { runner(rt, options, std::move(done)); });
  // Only failures are wrapped, e.g. under "dev server failed". A success is passed through
  // unchanged.
  if (!r.ok()) return fail(context(std::move(r).error(), std::string(row.failure_context)));
  return r;
}

}  // namespace

CommandHandler serve_handler(DevServerRunner runner) {
  return [runner = std::move(runner)](const CliCommand& command, const CommandRow& row, CommandContext&) {
    return run_server(dev_server_options(std::get<cli_cmd::Serve>(command)), runner, row);
  };
}

CommandHandler admin_handler(AdminServerRunner runner) {
  return [runner = std::move(runner)](const CliCommand& command, const CommandRow& row, CommandContext&) {
    return run_server(admin_server_options(std::get<cli_cmd::Admin>(command)), runner, row);
  };
}

// The serve and admin rows get null runners, so after the site check they report unavailability.
std::vector<CommandRow> default_command_table() {
  return {
      {"init", "", init_handler()},
      {"build", "build failed", build_handler(build_site_cli)},
      {"serve", "dev server failed", serve_handler(nullptr)},
      {"admin", "admin server failed", admin_handler(nullptr)},
      {"check", "check failed", needs_site_then_unavailable<cli_cmd::Check>()},
      {"clean", "", clean_handler()},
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
  // The index of the active alternative selects the row; the row itself is passed to the handler,
  // which reads its name and context text.
  std::size_t index = command.index();
  // An index past the table, or a row without a handler, yields an error rather than an
  // out-of-range access.
  if (index >= table.size() || !table[index].run) return fail(Error("no handler for this command"));
  return table[index].run(command, table[index], ctx);
}

}  // namespace pelmor
