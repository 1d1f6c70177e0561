#include "cli/cli_main.h"

#include <csignal>
#include <exception>
#include <new>

#include "cli/run_cli.h"

namespace pelmor {

int cli_main(int argc, char** argv) {
  // A closed pipe (`pelmor completions bash | head`) is a write error to ignore, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    CliConsole& console = cli_console();
    RunOutcome outcome = run_cli(args, console, default_command_table());
    if (!outcome.parser_exit && !outcome.command.ok()) {
      ScopedCliConsole scope(console);
      print_command_error(outcome.command.error());
    }
    return exit_status(outcome);
  } catch (const std::bad_alloc&) {
    cli_print_error("out of memory");
  } catch (const std::exception& e) {
    cli_print_error(std::string("internal error: ") + e.what());
  }
  return 1;
}

}  // namespace pelmor
