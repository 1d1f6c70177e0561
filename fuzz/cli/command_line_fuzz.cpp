// Any argument vector (the input split at line breaks) must give matches, help, version or a
// usage error: no crash. A vector the parser accepts must always turn into a command value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/arg_parser.h"
#include "cli/cli_command.h"
#include "cli/cli_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pelmor::cli::CommandSpec definition = pelmor::cli::build_cli_command();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!text.empty() && args.size() < 24) {
    auto nl = text.find('\n');
    args.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  auto matches = pelmor::cli::parse_command_line(definition, args);
  if (matches.ok()) {
    auto command = pelmor::extract_cli_command(*matches);
    if (!command.ok()) std::abort();  // the definition and the extraction disagree
  } else if (matches.error().text.empty()) {
    std::abort();
  }
  return 0;
}
