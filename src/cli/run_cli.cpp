/*
 * Runs one invocation. The arguments are parsed against a freshly built command definition and
 * become a CliCommand. Completions print their script and stop; any other command may first get
 * the banner on a terminal, then runs through the dispatch table. The result is a RunOutcome,
 * which exit_status turns into the process status. Colours are set up only after a successful
 * parse, so parser help, version and usage texts are written before setup_colors.
 */
#include "cli/run_cli.h"

#include "cli/arg_parser.h"
#include "cli/cli_definition.h"
#include "cli/completion.h"

namespace pelmor {

// The bold codes wrap the already painted title only when color is on; with color off all four
// texts are plain.
std::vector<std::string> banner_writes(bool color) {
  std::string title = paint("\xE2\x97\x88 Pelmor", color, PaintStyle::Cyan);
  if (color) title = "\x1b[1m" + title + "\x1b[0m";
  std::string version = paint("v" + std::string(cli::kProgramVersion), color, PaintStyle::Dim);
  std::string tagline = paint("plugin-driven static site generator \xC2\xB7 engine " + std::string(cli::kEngineVersion),
                              color, PaintStyle::Dim);
  return {"\n", "  " + title + "  " + version + "\n", "  " + tagline + "\n", "\n"};
}

RunOutcome run_cli(const std::vector<std::string>& args, CliConsole& console,
                   const std::vector<CommandRow>& table) {
  ScopedCliConsole scope(console);
  RunOutcome outcome;
  // The command definition is built inside the lambda and is not kept once the parse returns.
  auto matches = [&] {
    cli::CommandSpec definition = cli::build_cli_command();
    return cli::parse_command_line(definition, args);
  }();
  if (!matches.ok()) {
    const cli::ParseExit& exit = matches.error();
    (exit.to_stderr ? console.err() : console.out()).write(exit.text);
    outcome.parser_exit = exit.status;
    return outcome;
  }
  auto command = extract_cli_command(*matches);
  if (!command.ok()) {
    console.err().write(format_cli_error(command.error()));
    // An argument set that parses but cannot become a CliCommand is treated as a usage error, exit
    // status 2.
    outcome.parser_exit = 2;
    return outcome;
  }
  console.setup_colors();

  // Completions return before the banner and before dispatch, so standard output carries only the
  // generated script.
  if (const auto* completions = std::get_if<cli_cmd::Completions>(&*command)) {
    cli::CommandSpec definition = cli::build_cli_command();
    console.out().write(cli::generate_completion(completions->shell, definition, cli::kProgramName));
    return outcome;
  }
  if (console.out().is_terminal())
    for (const auto& text : banner_writes(console.colors().out)) console.out().write(text);

  CommandContext ctx{console, console.env()};
  outcome.command = dispatch_command(*command, table, ctx);
  return outcome;
}

void print_command_error(const Error& error) {
  std::string text = error.message();
  std::string causes;
  // Walks the whole cause chain and joins every cause's message with newlines, so the dim styling
  // covers them as one block below the main message.
  for (const Error* e = error.cause(); e != nullptr; e = e->cause()) {
    if (!causes.empty()) causes += '\n';
    causes += e->message();
  }
  if (!causes.empty()) text += "\n" + cli_paint_dim(causes);
  cli_print_error(text);
}

int exit_status(const RunOutcome& outcome) {
  // A parser exit takes precedence even when it is 0, as it is for help and version.
  if (outcome.parser_exit) return *outcome.parser_exit;
  return outcome.command.ok() ? 0 : 1;
}

}  // namespace pelmor
