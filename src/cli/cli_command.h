// The parsed command line as plain values: one CliCommand per run, the command groups with their
// own variants. Extraction turns the parser's matches into these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/arg_parser.h"

namespace pelmor {

// Each enumerator's to_string name is also the exact text accepted for the completions shell
// argument.
enum class Shell { Bash, Elvish, Fish, Powershell, Zsh };
std::string_view to_string(Shell shell);

namespace plugin_cmd {
// dest is plain text because its option has a default, while sdk_path stays optional since it has
// none.
struct New { std::string name; std::string dest; std::optional<std::string> sdk_path; };
struct Build { std::optional<std::string> install; bool release = false; std::optional<std::string> manifest_path; };
struct List { std::string root; };
struct Check { std::string root; };
struct Search { std::optional<std::string> query; std::optional<std::string> registry; };
struct Install {
  std::string source; std::string root; bool force = false;
  std::optional<std::string> registry; std::optional<std::string> version;
};
// name is nullopt when the positional is omitted; the help describes that case as updating every
// plugin with a recorded source.
struct Update { std::optional<std::string> name; std::string root; bool force = false; };
struct Uninstall { std::string name; std::string root; };
struct Enable { std::string name; std::string root; };
struct Disable { std::string name; std::string root; };
struct Package { std::optional<std::string> output; bool no_build = false; bool force = false; };
struct Publish { std::optional<std::string> registry; bool no_build = false; bool force = false; };
}  // namespace plugin_cmd
using PluginCommand = std::variant<plugin_cmd::New, plugin_cmd::Build, plugin_cmd::List, plugin_cmd::Check,
                                   plugin_cmd::Search, plugin_cmd::Install, plugin_cmd::Update,
                                   plugin_cmd::Uninstall, plugin_cmd::Enable, plugin_cmd::Disable,
                                   plugin_cmd::Package, plugin_cmd::Publish>;

namespace theme_cmd {
struct Install {
  std::string source; std::string root; bool force = false;
  std::optional<std::string> registry; std::optional<std::string> version;
};
struct List { std::string root; };
struct Uninstall { std::string name; std::string root; };
struct Search { std::optional<std::string> query; std::optional<std::string> registry; };
// Carries no fields, since the theme update command takes no arguments.
struct Update {};
struct Package { std::string dir; std::optional<std::string> output; bool force = false; };
struct Publish { std::string dir; std::optional<std::string> registry; bool force = false; };
}  // namespace theme_cmd
using ThemeCommand = std::variant<theme_cmd::Install, theme_cmd::List, theme_cmd::Uninstall, theme_cmd::Search,
                                  theme_cmd::Update, theme_cmd::Package, theme_cmd::Publish>;

namespace registry_cmd {
// is_default is filled from the switch whose id is "default".
struct Add { std::string name; std::string base; bool is_default = false; };
struct Rm { std::string name; };
struct Default { std::string name; };
struct List {};
// token comes from the positional argument and token_explicit from the --token option; each is
// nullopt when not given.
struct Login { std::string name; std::optional<std::string> token; std::optional<std::string> token_explicit; };
struct Logout { std::string name; };
// into is the only field that extraction converts to a filesystem path.
struct Sync { std::filesystem::path into; std::optional<std::string> registry; };
}  // namespace registry_cmd
using RegistryCommand = std::variant<registry_cmd::Add, registry_cmd::Rm, registry_cmd::Default,
                                     registry_cmd::List, registry_cmd::Login, registry_cmd::Logout,
                                     registry_cmd::Sync>;

namespace cli_cmd {
struct Init { std::optional<std::string> path; std::optional<std::string> theme; };
struct Build { std::optional<std::string> root; };
struct Serve {
  // port is nullopt when --port is absent; host is always text because the definition gives it a
  // default.
  std::optional<std::string> root; std::optional<std::uint16_t> port; std::string host;
  bool no_devtools = false; bool open = false;
};
struct Admin {
  std::optional<std::string> root; std::optional<std::uint16_t> port; std::string host;
  // create_admin holds the raw USER:PASSWORD text; it is not split at this level.
  std::optional<std::string> create_admin;
};
struct Check { std::optional<std::string> root; bool skip_external_links = false; };
// output comes from the --output switch, which also removes the generated output directory.
struct Clean { std::optional<std::string> root; bool output = false; };
// Group commands wrap the nested variant of their own group.
struct Plugin { PluginCommand command; };
struct Theme { ThemeCommand command; };
// root is plain text here, unlike other commands, because deploy's root option has a default.
struct Deploy { std::optional<std::string> target; std::string root; bool dry_run = false; bool build = false; };
struct Registry { RegistryCommand command; };
// The default applies only to a value built directly; extraction always sets shell from the parsed
// text.
struct Completions { Shell shell = Shell::Bash; };
}  // namespace cli_cmd
// In definition order: init, build, serve, admin, check, clean, plugin, theme, deploy, registry, completions.
using CliCommand = std::variant<cli_cmd::Init, cli_cmd::Build, cli_cmd::Serve, cli_cmd::Admin, cli_cmd::Check,
                                cli_cmd::Clean, cli_cmd::Plugin, cli_cmd::Theme, cli_cmd::Deploy,
                                cli_cmd::Registry, cli_cmd::Completions>;

// Wraps the one command chosen for a run.
struct Cli {
  CliCommand command;
};

// MissingRequiredArgument also covers a port that fails to parse and a shell name outside the five
// known ones.
enum class CliErrorKind { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument };

// message already names the argument or subcommand, so format_cli_error passes it on as it is.
struct CliError {
  CliErrorKind kind;
  std::string message;
};

// The command value of parsed matches; fails only when the definition and the matches disagree.
Result<CliCommand, CliError> extract_cli_command(const cli::Matches& matches);

// The error rendered with the usage of a freshly built definition, ready for standard error.
std::string format_cli_error(const CliError& error);

}  // namespace pelmor
