// The table that describes a command line: commands with their arguments, value kinds, defaults
// and help texts. One such table drives parsing, help, usage errors and completion scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmor::cli {

// What a value must look like; each kind has its own parser (cli/value_parser.h).
enum class ValueKind { Text, Path, Port, IpAddress, Choice };

enum class ArgKind { Positional, Option, Switch };

struct ArgSpec {
  std::string id;
  ArgKind kind = ArgKind::Option;
  std::string long_name;   // options and switches, given as --long_name
  std::string value_name;  // what usage and help print for the value
  ValueKind value = ValueKind::Text;
  bool required = false;
  std::optional<std::string> default_value;
  std::vector<std::string> choices;  // the possible values of a Choice
  std::string help;

  ArgSpec&& make_required() && { required = true; return std::move(*this); }
  ArgSpec&& with_default(std::string v) && { default_value = std::move(v); return std::move(*this); }
  ArgSpec&& of(ValueKind k) && { value = k; return std::move(*this); }
  ArgSpec&& with_choices(std::vector<std::string> c) && {
    value = ValueKind::Choice;
    choices = std::move(c);
    return std::move(*this);
  }
};

ArgSpec positional(std::string id, std::string value_name, std::string help);
// An option whose long name is the id with "_" turned into "-".
ArgSpec option(std::string id, std::string value_name, std::string help);
ArgSpec switch_arg(std::string id, std::string help);

struct CommandSpec {
  std::string name;
  std::string about;
  std::string long_about;  // shown by --help when not empty
  std::string version;     // gives the command -V/--version when not empty
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_subcommand = true;  // a `help` command beside the subcommands

  const CommandSpec* find_subcommand(std::string_view n) const;
};

}  // namespace pelmor::cli
