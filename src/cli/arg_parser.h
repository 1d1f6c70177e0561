// The command-line parser: matches an argument vector against a CommandSpec table and yields
// the matched values, or the text and exit status of help, version or a usage error. Help and
// usage text are rendered from the same table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_spec.h"
#include "core/error.h"

namespace pelmor::cli {

// What one command level matched. Defaults are filled in; switches read "true" or "false".
struct Matches {
  std::map<std::string, std::string, std::less<>> values;
  std::string subcommand;        // empty when none was chosen
  std::shared_ptr<Matches> sub;  // the chosen subcommand's matches

  const std::string* get(std::string_view id) const;
};

// The parser stopped the run: help or version (status 0, standard output) or a usage error
// (status 2, standard error), with the text to print.
struct ParseExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

// Matches `args` (without the program name) against `root`.
Result<Matches, ParseExit> parse_command_line(const CommandSpec& root, const std::vector<std::string>& args);

// `path` names the command from the root down ({"pelmor", "serve"}).
std::string render_usage(const CommandSpec& command, const std::vector<std::string>& path);
std::string render_help(const CommandSpec& command, const std::vector<std::string>& path, bool long_help);
// "error: …", the usage of the command and the hint to try --help.
std::string render_usage_error(std::string_view message, const CommandSpec& command,
                               const std::vector<std::string>& path);

}  // namespace pelmor::cli
