/*
 * Builds argument descriptions with their kind already set, and finds a command's direct
 * subcommand by exact name, returning null when none matches.
 */
#include "cli/arg_spec.h"

#include <algorithm>

namespace pelmor::cli {

ArgSpec positional(std::string id, std::string value_name, std::string help) {
  ArgSpec a;
  a.id = std::move(id);
  a.kind = ArgKind::Positional;
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

ArgSpec option(std::string id, std::string value_name, std::string help) {
  ArgSpec a;
  // The long name is copied before the id is moved away; for example the id "sdk_path" gives
  // --sdk-path while the id itself stays "sdk_path".
  a.long_name = id;
  std::replace(a.long_name.begin(), a.long_name.end(), '_', '-');
  a.id = std::move(id);
  a.kind = ArgKind::Option;
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

ArgSpec switch_arg(std::string id, std::string help) {
  ArgSpec a = option(std::move(id), "", std::move(help));
  a.kind = ArgKind::Switch;
  return a;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view n) const {
  for (const auto& s : subcommands)
    if (s.name == n) return &s;
  return nullptr;
}

}  // namespace pelmor::cli
