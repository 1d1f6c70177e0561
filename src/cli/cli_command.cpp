/*
 * Turns the parser's matches into CliCommand values: the top-level subcommand name picks a
 * variant, and its fields are read from the child matches by argument id. A per-command Fields
 * reader collects values and remembers the first required id that was absent. done then returns
 * either the built value or a MissingRequiredArgument error naming that id. The plugin, theme and
 * registry groups descend one more level through the same pattern, and an unrecognized name at any
 * level yields InvalidSubcommand.
 */
#include "cli/cli_command.h"

#include "cli/cli_definition.h"
#include "cli/value_parser.h"

namespace pelmor {

std::string_view to_string(Shell shell) {
  switch (shell) {
    case Shell::Bash: return "bash";
    case Shell::Elvish: return "elvish";
    case Shell::Fish: return "fish";
    case Shell::Powershell: return "powershell";
    case Shell::Zsh: return "zsh";
  }
  // Reached only for a value outside the listed enumerators; it falls back to the first name.
  return "bash";
}

namespace {

// Reads fields out of one command's matches, remembering the first missing required one.
class Fields {
 public:
  explicit Fields(const cli::Matches& m) : m_(m) {}

  std::optional<std::string> optional(std::string_view id) {
    const std::string* v = m_.get(id);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  // An absent id yields an empty string and is recorded only if nothing is recorded yet, so the
  // error later names the first gap.
  std::string required(std::string_view id) {
    const std::string* v = m_.get(id);
    if (v == nullptr) {
      if (!missing_) missing_ = std::string(id);
      return {};
    }
    return *v;
  }
  // A switch counts as set only when its stored text is exactly "true"; because it reads through
  // required, an id absent from the matches is also recorded as missing.
  bool flag(std::string_view id) { return required(id) == "true"; }
  // An absent port gives nullopt with no error; text that parse_port rejects is recorded in the
  // same missing slot, so it surfaces as a missing-argument error.
  std::optional<std::uint16_t> port(std::string_view id) {
    auto v = optional(id);
    if (!v) return std::nullopt;
    auto p = cli::parse_port(*v);
    if (!p.ok()) {
      if (!missing_) missing_ = std::string(id);
      return std::nullopt;
    }
    return *p;
  }

  template <class T>
  Result<T, CliError> done(T value) {
    if (missing_)
      return fail(CliError{CliErrorKind::MissingRequiredArgument,
                           "the following required argument was not provided: " + *missing_});
    return value;
  }

 private:
  const cli::Matches& m_;
  std::optional<std::string> missing_;
};

// A subcommand counts as chosen only when both its name and its child matches are present; either
// one alone is treated as no subcommand.
Result<const cli::Matches*, CliError> chosen(const cli::Matches& m) {
  if (m.subcommand.empty() || !m.sub)
    return fail(CliError{CliErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"});
  return m.sub.get();
}

CliError unknown(const std::string& name) {
  return CliError{CliErrorKind::InvalidSubcommand, "the subcommand '" + name + "' wasn't recognized"};
}

Result<PluginCommand, CliError> extract_plugin(const cli::Matches& group) {
  auto sub = chosen(group);
  if (!sub.ok()) return fail(sub.error());
  Fields f(**sub);
  // The name comes from the group's own matches, while the fields come from the chosen child's
  // matches.
  const std::string& n = group.subcommand;
  using namespace plugin_cmd;
  if (n == "new") return f.done<PluginCommand>(New{f.required("name"), f.required("dest"), f.optional("sdk_path")});
  if (n == "build")
    return f.done<PluginCommand>(Build{f.optional("install"), f.flag("release"), f.optional("manifest_path")});
  if (n == "list") return f.done<PluginCommand>(List{f.required("root")});
  if (n == "check") return f.done<PluginCommand>(Check{f.required("root")});
  if (n == "search") return f.done<PluginCommand>(Search{f.optional("query"), f.optional("registry")});
  if (n == "install")
    return f.done<PluginCommand>(Install{f.required("source"), f.required("root"), f.flag("force"),
                                         f.optional("registry"), f.optional("version")});
  if (n == "update") return f.done<PluginCommand>(Update{f.optional("name"), f.required("root"), f.flag("force")});
  if (n == "uninstall") return f.done<PluginCommand>(Uninstall{f.required("name"), f.required("root")});
  if (n == "enable") return f.done<PluginCommand>(Enable{f.required("name"), f.required("root")});
  if (n == "disable") return f.done<PluginCommand>(Disable{f.required("name"), f.required("root")});
  if (n == "package")
    return f.done<PluginCommand>(Package{f.optional("output"), f.flag("no_build"), f.flag("force")});
  if (n == "publish")
    return f.done<PluginCommand>(Publish{f.optional("registry"), f.flag("no_build"), f.flag("force")});
  return fail(unknown(n));
}

Result<ThemeCommand, CliError> extract_theme(const cli::Matches& group) {
  auto sub = chosen(group);
  if (!sub.ok()) return fail(sub.error());
  Fields f(**sub);
  const std::string& n = group.subcommand;
  using namespace theme_cmd;
  if (n == "install")
    return f.done<ThemeCommand>(Install{f.required("source"), f.required("root"), f.flag("force"),
                                        f.optional("registry"), f.optional("version")});
  if (n == "list") return f.done<ThemeCommand>(List{f.required("root")});
  if (n == "uninstall") return f.done<ThemeCommand>(Uninstall{f.required("name"), f.required("root")});
  if (n == "search") return f.done<ThemeCommand>(Search{f.optional("query"), f.optional("registry")});
  if (n == "update") return f.done<ThemeCommand>(Update{});
  if (n == "package")
    return f.done<ThemeCommand>(Package{f.required("dir"), f.optional("output"), f.flag("force")});
  if (n == "publish")
    return f.done<ThemeCommand>(Publish{f.required("dir"), f.optional("registry"), f.flag("force")});
  return fail(unknown(n));
}

Result<RegistryCommand, CliError> extract_registry(const cli::Matches& group) {
  auto sub = chosen(group);
  if (!sub.ok()) return fail(sub.error());
  Fields f(**sub);
  const std::string& n = group.subcommand;
  using namespace registry_cmd;
  if (n == "add") return f.done<RegistryCommand>(Add{f.required("name"), f.required("base"), f.flag("default")});
  if (n == "rm") return f.done<RegistryCommand>(Rm{f.required("name")});
  if (n == "default") return f.done<RegistryCommand>(Default{f.required("name")});
  if (n == "list") return f.done<RegistryCommand>(List{});
  if (n == "login")
    return f.done<RegistryCommand>(Login{f.required("name"), f.optional("token"), f.optional("token_explicit")});
  if (n == "logout") return f.done<RegistryCommand>(Logout{f.required("name")});
  // The destination is converted to a filesystem path here, unlike the other registry fields,
  // which stay text.
  if (n == "sync")
    return f.done<RegistryCommand>(Sync{std::filesystem::path(f.required("into")), f.optional("registry")});
  return fail(unknown(n));
}

// The shell value must equal one of the to_string names exactly; anything else, including the
// empty value left by a missing argument, takes the failure path.
Result<Shell, CliError> extract_shell(Fields& f) {
  std::string s = f.required("shell");
  for (Shell shell : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::Powershell, Shell::Zsh})
    if (to_string(shell) == s) return shell;
  return fail(CliError{CliErrorKind::MissingRequiredArgument,
                       "the following required argument was not provided: shell"});
}

}  // namespace

Result<CliCommand, CliError> extract_cli_command(const cli::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub.ok()) return fail(sub.error());
  // Fields reads from the chosen command's matches, so the ids below name that command's own
  // arguments.
  const cli::Matches& m = **sub;
  Fields f(m);
  const std::string& n = matches.subcommand;
  using namespace cli_cmd;
  if (n == "init") return f.done<CliCommand>(Init{f.optional("path"), f.optional("theme")});
  if (n == "build") return f.done<CliCommand>(Build{f.optional("root")});
  if (n == "serve")
    return f.done<CliCommand>(
        Serve{f.optional("root"), f.port("port"), f.required("host"), f.flag("no_devtools"), f.flag("open")});
  if (n == "admin")
    return f.done<CliCommand>(
        Admin{f.optional("root"), f.port("port"), f.required("host"), f.optional("create_admin")});
  if (n == "check") return f.done<CliCommand>(Check{f.optional("root"), f.flag("skip_external_links")});
  if (n == "clean") return f.done<CliCommand>(Clean{f.optional("root"), f.flag("output")});
  // Group commands pass their own matches down, where chosen picks the next level; their errors
  // are forwarded unchanged.
  if (n == "plugin") {
    auto p = extract_plugin(m);
    if (!p.ok()) return fail(p.error());
    return CliCommand(Plugin{std::move(*p)});
  }
  if (n == "theme") {
    auto t = extract_theme(m);
    if (!t.ok()) return fail(t.error());
    return CliCommand(Theme{std::move(*t)});
  }
  if (n == "deploy")
    return f.done<CliCommand>(
        Deploy{f.optional("target"), f.required("root"), f.flag("dry_run"), f.flag("build")});
  if (n == "registry") {
    auto r = extract_registry(m);
    if (!r.ok()) return fail(r.error());
    return CliCommand(Registry{std::move(*r)});
  }
  if (n == "completions") {
    auto shell = extract_shell(f);
    if (!shell.ok()) return fail(shell.error());
    return CliCommand(Completions{*shell});
  }
  return fail(unknown(n));
}

// A fresh definition is built for every call so the usage text follows the current argument table;
// the root name is the only command path element.
std::string format_cli_error(const CliError& error) {
  cli::CommandSpec root = cli::build_cli_command();
  return cli::render_usage_error(error.message, root, {root.name});
}

}  // namespace pelmor
