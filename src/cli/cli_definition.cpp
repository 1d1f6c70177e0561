/*
 * Builds the whole command table: a root command with eleven subcommands, three of which (plugin,
 * theme, registry) are groups that need a further subcommand. Small helpers make a command or a
 * group from a name, summary and argument list, and shared help texts and option builders keep
 * repeated arguments consistent. The ids and subcommand names chosen here are the exact keys that
 * extraction reads back. Renaming one on a single side turns into a missing-argument or
 * unrecognized-subcommand error at run time.
 */
#include "cli/cli_definition.h"

namespace pelmor::cli {

namespace {

// Shared help texts; every option that reuses one shows identical help wherever it appears.
constexpr const char* kRootHelp = "Site root containing `site.kdl` (defaults to the current directory)";
constexpr const char* kPluginsRootHelp = "Site root containing `plugins/` (defaults to the current directory)";
// Same meaning as the text above in a shorter wording; the plugin commands that take a name use
// this one.
constexpr const char* kPluginsDotRootHelp = "Site root containing `plugins/` (defaults to `.`)";
constexpr const char* kPluginNameHelp = "Plugin name (the `plugins/<name>.{wasm,kdl}` base segment)";
constexpr const char* kRegistryHelp = "Registry name or base URL. Omit to use the default registry";
constexpr const char* kRegistrySearchHelp =
    "Registry name or base URL. Omit to use the default registry (see `pelmor registry default`)";
constexpr const char* kVersionPinHelp =
    "Pin a specific version (semver, e.g. `0.1.0`). Only meaningful with `--registry`; without it, the latest is "
    "installed";
constexpr const char* kZipOutputHelp = "Output zip path (defaults to `<name>-<version>.zip` in the cwd)";
// Used by both the theme and the plugin package commands for their force switch.
constexpr const char* kZipForceHelp = "Overwrite an existing output zip";
constexpr const char* kPublishForceHelp =
    "Overwrite an existing version on the server (the PoC server overwrites by default; kept for symmetry with "
    "`package`)";
constexpr const char* kThemeDirHelp = "Theme directory (must contain `theme.kdl`)";

// Arguments default to none, so commands such as list or update take nothing beyond their name.
CommandSpec command(std::string name, std::string about, std::vector<ArgSpec> args = {}) {
  CommandSpec c;
  c.name = std::move(name);
  c.about = std::move(about);
  c.args = std::move(args);
  return c;
}

// A group is a command that refuses to run without one of its subcommands.
CommandSpec group(std::string name, std::string about) {
  CommandSpec c = command(std::move(name), std::move(about));
  c.subcommand_required = true;
  return c;
}

// `--registry BASE` of `theme install` and `plugin install`.
ArgSpec static_registry_option(const std::string& kind) {
  // The kind word is spliced into the help, so theme install and plugin install share one option
  // whose id and long name are both registry.
  return option("registry", "BASE",
                "Install `<source>` as a " + kind +
                    " NAME from a static registry at `<BASE>` (a local dir path or an http(s) URL where `index.json` "
                    "lives). When present, `<source>` is the package name, not a path");
}

// With no default, root reads back as absent when omitted, and extraction reads it as optional.
ArgSpec root_option() { return option("root", "ROOT", kRootHelp); }

ArgSpec host_option(std::string help) {
  // Typed as an IP address and defaulted to loopback, so host is always present and extraction can
  // read it as required.
  return option("host", "HOST", std::move(help)).of(ValueKind::IpAddress).with_default("127.0.0.1");
}

// Theme subcommands, in the order they are kept; each name matches a branch in extract_theme.
void define_theme_subcommands(CommandSpec& theme) {
  // source is required, root defaults to "." and is therefore read as required, while registry and
  // version stay optional.
  theme.subcommands.push_back(command(
      "install", "Install a theme from a local path, git URL, or registry",
      {positional("source", "SOURCE",
                  "Source: a local directory path, a git URL (`http(s)://`, `git@`, `ssh://` → git; else local "
                  "path), OR — when `--registry` is given — a theme package name to fetch from the registry")
           .make_required(),
       option("root", "ROOT", "Site root containing `site.kdl` + `themes/` (defaults to `.`)").with_default("."),
       switch_arg("force", "Overwrite an already-installed theme of the same name"),
       static_registry_option("theme"),
       option("version", "VER", kVersionPinHelp)}));
  // Only a root defaulting to ".", which List reads as required.
  theme.subcommands.push_back(command(
      "list", "List installed themes under `<site>/themes/`",
      {option("root", "ROOT", "Site root containing `themes/` (defaults to `.`)").with_default(".")}));
  // A required name plus the same defaulted root.
  theme.subcommands.push_back(command(
      "uninstall", "Remove an installed theme",
      {positional("name", "NAME", "Theme name (the `themes/<name>/` segment)").make_required(),
       option("root", "ROOT", "Site root containing `themes/` (defaults to `.`)").with_default(".")}));
  // query is an optional positional, so it reaches Search as nullopt when omitted.
  theme.subcommands.push_back(command(
      "search", "Search the theme marketplace on a dynamic registry server",
      {positional("query", "QUERY",
                  "Substring to match against theme name + description. Omit to list every published theme"),
       option("registry", "NAME|URL", kRegistrySearchHelp)}));
  // Has no arguments, matching the empty Update value.
  theme.subcommands.push_back(command("update", "Update installed themes. (planned — M7 registry)"));
  theme.subcommands.push_back(command(
      "package",
      "Package a theme directory into a distributable `<name>-<version>.zip`. The zip contains the theme's core "
      "(`theme.kdl` + `templates/`/`static/`/ `sass/` that exist) plus extras declared in the manifest's optional "
      "`package { include \"…\" }` block; `README.md`/`LICENSE` are auto-included if present",
      {positional("dir", "DIR", kThemeDirHelp).make_required(), option("output", "FILE", kZipOutputHelp),
       switch_arg("force", kZipForceHelp)}));
  // dir is required; registry is optional, and the force switch uses the publish help text.
  theme.subcommands.push_back(command(
      "publish",
      "Publish a theme directory to a registry server. Packages the dir into a `.zip` and POSTs it to "
      "`<registry>/api/publish/theme`. Targets a standalone `pelmor-registry` instance (sibling repo). Sends the "
      "registry's stored bearer token (PAT) — set it via `pelmor registry login` or the `token` field in "
      "`~/.pelmor/config.kdl`",
      {positional("dir", "DIR", kThemeDirHelp).make_required(), option("registry", "NAME|URL", kRegistryHelp),
       switch_arg("force", kPublishForceHelp)}));
}

// Registry subcommands; each name matches a branch in extract_registry.
void define_registry_subcommands(CommandSpec& registry) {
  // Both positionals are required; the switch with id default becomes --default and fills
  // is_default.
  registry.subcommands.push_back(command(
      "add", "Add (or update) a named registry pointing at BASE",
      {positional("name", "NAME", "Registry name (used as `--registry <NAME>`)").make_required(),
       positional("base", "BASE", "Registry base URL (e.g. `http://127.0.0.1:1119`)").make_required(),
       switch_arg("default", "Make this the default registry")}));
  // rm, default and logout each take exactly one required name.
  registry.subcommands.push_back(
      command("rm", "Remove a named registry", {positional("name", "NAME", "Registry name").make_required()}));
  registry.subcommands.push_back(command("default", "Set the default registry (used when `--registry` is omitted)",
                                         {positional("name", "NAME", "Registry name").make_required()}));
  // Takes nothing and is extracted as an empty List.
  registry.subcommands.push_back(command("list", "List configured registries"));
  // The id differs from the positional token so both values stay apart in the matches; the long
  // name is reset to token because option would otherwise derive --token-explicit.
  ArgSpec token_option = option("token_explicit", "TOKEN", "Same as the positional [TOKEN]; handy for explicit scripts");
  token_option.long_name = "token";
  // name is required, while the positional token and the --token option are both optional.
  registry.subcommands.push_back(command(
      "login",
      "Save an auth token for a registry (positional/`--token`/prompt/stdin). The token is sent as "
      "`Authorization: Bearer` on publish/search. The reserved `official` registry needs no prior `add`",
      {positional("name", "NAME", "Registry name (the reserved `official` works without `add`)").make_required(),
       positional("token", "TOKEN",
                  "Token value. If omitted, prompts with no echo when interactive, or reads one line from stdin when "
                  "piped (`echo $TOKEN | pelmor …`)"),
       std::move(token_option)}));
  registry.subcommands.push_back(command("logout", "Clear a registry's stored token",
                                         {positional("name", "NAME", "Registry name").make_required()}));
  // of(ValueKind::Path) gives the value the path kind's parser; extraction then converts it to a
  // filesystem path.
  registry.subcommands.push_back(command(
      "sync",
      "Mirror a registry (index.json + every artifact) into a local dir — e.g. to feed a catalog site's "
      "`registry/` before `pelmor build`",
      {positional("into", "INTO", "Destination directory (e.g. `<site>/registry`). Created if missing")
           .make_required()
           .of(ValueKind::Path),
       option("registry", "NAME|URL", kRegistryHelp)}));
}

}  // namespace

// Plugin subcommands, in the order they are kept; each name matches a branch in extract_plugin.
void define_plugin_subcommands(CommandSpec& plugin) {
  // dest defaults to "." so extraction reads it as required, while sdk_path becomes --sdk-path and
  // stays optional.
  plugin.subcommands.push_back(command(
      "new", "Scaffold a new plugin crate (Cargo.toml + src/lib.rs + <name>.kdl)",
      {positional("name", "NAME", "Plugin name (used as the .wasm/.kdl base name and Cargo suffix)").make_required(),
       option("dest", "DIR", "Destination directory (defaults to the current directory)").with_default("."),
       option("sdk_path", "PATH",
              "Path to a local `pelmor-ssg-plugin-sdk` checkout to use as a path dependency (recommended until the "
              "SDK is published on crates.io)")}));
  // build has no required arguments: install and manifest_path are read as optional and release as
  // a switch.
  plugin.subcommands.push_back(command(
      "build", "Build the plugin crate to wasm and rename/install it",
      {option("install", "SITE-ROOT",
              "Install the `<name>.wasm` + `<name>.kdl` pair into `<SITE-ROOT>/plugins/` instead of a local `dist/`"),
       switch_arg("release", "Build in release mode (passed through to cargo)"),
       option("manifest_path", "PATH",
              "Path to the plugin crate's `Cargo.toml` (defaults to searching up from the current directory)")}));
  // list and check share one root help text and default, and extraction reads root as required for
  // both.
  plugin.subcommands.push_back(command("list", "List installed plugins (parses .kdl sidecars; does not load wasm)",
                                       {option("root", "ROOT", kPluginsRootHelp).with_default(".")}));
  plugin.subcommands.push_back(
      command("check", "Diagnose installed plugins (manifest + wasm exports). Exits non-zero on any problem",
              {option("root", "ROOT", kPluginsRootHelp).with_default(".")}));
  // Same shape as theme search: an optional query positional and an optional registry.
  plugin.subcommands.push_back(command(
      "search", "Search the plugin marketplace on a dynamic registry server",
      {positional("query", "QUERY",
                  "Substring to match against plugin name + description. Omit to list every published plugin"),
       option("registry", "NAME|URL", kRegistrySearchHelp)}));
  // Same shape as theme install, with the registry option built by the same helper.
  plugin.subcommands.push_back(command(
      "install",
      "Install a prebuilt plugin from a local path, git URL, or registry into `<site>/plugins/`. The installer "
      "renames the wasm to the manifest name so the host pairs it with the `.kdl` sidecar (no manual rename)",
      {positional("source", "SOURCE",
                  "Source: a local directory path or a git URL (`http(s)://`, `git@`, `ssh://` → git; else local "
                  "path) containing a built `<name>.wasm` + `<name>.kdl`, OR — when `--registry` is given — a "
                  "plugin package name to fetch from the registry")
           .make_required(),
       option("root", "ROOT", "Site root containing `site.kdl` + `plugins/` (defaults to `.`)").with_default("."),
       switch_arg("force", "Overwrite an already-installed plugin of the same name"),
       static_registry_option("plugin"),
       option("version", "VER", kVersionPinHelp)}));
  // name is an optional positional, so it reaches Update as nullopt when omitted.
  plugin.subcommands.push_back(command(
      "update",
      "Update an installed plugin (or all of them) by re-fetching its recorded source. Only plugins installed via "
      "`plugin install` have a recorded source",
      {positional("name", "NAME", "Plugin name to update. Omit to update every plugin with a recorded source"),
       option("root", "ROOT", kPluginsDotRootHelp).with_default("."),
       switch_arg("force", "Reinstall even when the source is at the same version")}));
  // uninstall, enable and disable share one argument shape: a required name plus a root defaulting
  // to ".".
  plugin.subcommands.push_back(command(
      "uninstall", "Remove an installed plugin (`<name>.wasm` + `<name>.kdl`)",
      {positional("name", "NAME", kPluginNameHelp).make_required(),
       option("root", "ROOT", kPluginsDotRootHelp).with_default(".")}));
  plugin.subcommands.push_back(command(
      "enable", "Enable a disabled plugin (reverse of `disable`)",
      {positional("name", "NAME", kPluginNameHelp).make_required(),
       option("root", "ROOT", kPluginsDotRootHelp).with_default(".")}));
  plugin.subcommands.push_back(command(
      "disable",
      "Disable an installed plugin (rename `.wasm` → `.wasm.disabled`; the host's `load_dir` then skips it)",
      {positional("name", "NAME", kPluginNameHelp).make_required(),
       option("root", "ROOT", kPluginsDotRootHelp).with_default(".")}));
  // Takes no positional; the switch id no_build becomes --no-build, and force uses the zip help
  // text.
  plugin.subcommands.push_back(command(
      "package",
      "Package the plugin crate into a distributable `<name>-<version>.zip` (runs in a plugin crate dir, like "
      "`plugin build`). Extra files beyond the core `wasm` + `kdl` are declared in the manifest's optional "
      "`package { include \"…\" }` block; `README.md`/`LICENSE` are auto-included if present",
      {option("output", "FILE", kZipOutputHelp),
       switch_arg("no_build",
                  "Skip the `cargo build --target wasm32-unknown-unknown --release` step (use the already-built "
                  "artifact in `target/`)"),
       switch_arg("force", kZipForceHelp)}));
  // Shares the no_build and force switch ids with package, but with its own help texts.
  plugin.subcommands.push_back(command(
      "publish",
      "Publish this plugin crate to a registry server. Packages the crate (building the wasm via cargo unless "
      "`--no-build`) and POSTs the resulting `.zip` to `<registry>/api/publish/plugin`. Targets a standalone "
      "`pelmor-registry` instance (sibling repo). Sends the registry's stored bearer token (PAT) — set it via "
      "`pelmor registry login` or the `token` field in `~/.pelmor/config.kdl`",
      {option("registry", "NAME|URL", kRegistryHelp),
       switch_arg("no_build", "Skip the wasm build (reuse the existing `target/` artifact)"),
       switch_arg("force", kPublishForceHelp)}));
}

// Root subcommands, in the order they are kept, matching the branches of extract_cli_command.
void define_cli_subcommands(CommandSpec& root) {
  // Both init arguments are optional, so init with no arguments is valid.
  root.subcommands.push_back(command(
      "init", "Create a new site scaffold",
      {positional("path", "PATH", "Target directory (defaults to the current directory)"),
       option("theme", "NAME",
              "Scaffold a local theme skeleton under `themes/<NAME>/` and wire it into the generated `site.kdl` "
              "(M2.5). No network — the theme is a starter you own; install themes from a registry later via M6")}));
  // Only root, which has no default, so build with no arguments reaches extraction with root
  // unset.
  root.subcommands.push_back(command("build", "Build the site into the output directory", {root_option()}));
  // port is typed Port and has no default, so its text is checked by the port parser and reaches
  // extraction as nullopt when omitted.
  root.subcommands.push_back(command(
      "serve", "Start the development server with live reload",
      {root_option(), option("port", "PORT", "Port to listen on (defaults to 1111)").of(ValueKind::Port),
       host_option("Network interface/IP to bind — an IP literal (127.0.0.1, 0.0.0.0, ::1, ::), not a hostname. "
                   "Defaults to 127.0.0.1 (loopback only); pass 0.0.0.0 to preview the site from other devices on "
                   "your LAN"),
       switch_arg("no_devtools",
                  "Disable the DevTools panel and its floating button. The panel routes (`/__pelmor_dev/…`) return "
                  "404 and no button is injected into pages. Live reload is unaffected — you still get hot "
                  "rebuilds. Production (`build`) output is never touched by this flag"),
       switch_arg("open",
                  "Open the site's home page (`/`) in the system default browser once the server is bound and "
                  "listening. macOS `open`, Linux `xdg-open`, Windows `start`. Failure to open is non-fatal — "
                  "common on headless / container / remote boxes — and only logs a warning")}));
  // Same shape as serve but without the switches, plus create_admin read as optional text.
  root.subcommands.push_back(command(
      "admin",
      "Start the standalone content admin backend (editor SPA + JSON API) at http://HOST:PORT/__pelmor_admin/. "
      "Authors log in, edit content, preview live, and publish (write `content/*.md` + rebuild + optional deploy). "
      "M1 ships a read-only content listing; auth/drafts/publish arrive in later milestones",
      {root_option(),
       option("port", "PORT", "Port to listen on (defaults to 3333, distinct from `serve`'s 1111)")
           .of(ValueKind::Port),
       host_option("Network interface/IP to bind — an IP literal (127.0.0.1, 0.0.0.0, ::1, ::), not a hostname. "
                   "Defaults to 127.0.0.1 (loopback only)"),
       option("create_admin", "USER:PASSWORD",
              "Bootstrap the first admin user before binding, as `USER:PASSWORD`. The password is argon2-hashed "
              "and the row is `INSERT OR IGNORE`-d, so re-running with the same user is a no-op. If the `users` "
              "table is empty and this is omitted, the editor refuses to start (an unauthenticated editor is never "
              "exposed)")}));
  // The switch id skip_external_links becomes --skip-external-links through option's underscore
  // rule.
  root.subcommands.push_back(command(
      "check",
      "Validate content and links without writing output. Exits non-zero on errors (unresolved internal links, URL "
      "collisions, theme-version mismatch); warnings (base.html contract gaps) never fail the run",
      {root_option(),
       switch_arg("skip_external_links",
                  "Skip external (http/https) link checking for this run, even when `check.external_links` is "
                  "enabled in the config.")}));
  // clean is built as a local first so its long_about can be set before it is moved into the root.
  CommandSpec clean = command(
      "clean", "Remove build artifacts and caches",
      {root_option(), switch_arg("output", "Also remove the generated output directory (`public/`)")});
  // Shown by --help in place of about, since it is not empty.
  clean.long_about =
      "Remove build artifacts and caches.\n\nRemoves the persistent image-variant cache (`.pelmor/img-cache/`) so "
      "the next build regenerates every variant from scratch. Pass `--output` to also delete the generated site "
      "(`public/`).";
  root.subcommands.push_back(std::move(clean));
  // group sets subcommand_required; the define function fills the group before it is moved in, so
  // the moved value already holds every subcommand.
  CommandSpec plugin = group("plugin", "Manage plugins");
  define_plugin_subcommands(plugin);
  root.subcommands.push_back(std::move(plugin));
  CommandSpec theme = group("theme", "Manage themes (install/list/uninstall from a local path or git URL)");
  define_theme_subcommands(theme);
  root.subcommands.push_back(std::move(theme));
  // target is an optional positional, root defaults to "." and is read as required, and dry_run
  // and build are switches.
  root.subcommands.push_back(command(
      "deploy",
      "Deploy the built site to a configured target (`local`, `git`, `ssh-rsync`, …). Targets are declared in "
      "site.kdl's `deploy { target \"<name>\" { ... } }` block; see `docs/deploy.md`",
      {positional("target", "TARGET",
                  "Target name (from `deploy { target \"<name>\" { ... } }`). Omit when the site declares exactly "
                  "one target — it is auto-selected. With multiple targets, omitting the name lists them and "
                  "errors"),
       option("root", "ROOT", kRootHelp).with_default("."),
       switch_arg("dry_run",
                  "Print the commands that would run, but execute nothing. No filesystem/network side-effects — "
                  "safe to preview a deploy"),
       switch_arg("build",
                  "Build before deploying (runs `pelmor build` first). Off by default; deploy only publishes what's "
                  "already in `output_dir`")}));
  // Same group pattern as plugin and theme.
  CommandSpec registry = group(
      "registry",
      "Manage the global registry config (`~/.pelmor/config.kdl`): named registries, the default registry, and "
      "auth tokens. Lets you omit `--registry` on `plugin/theme publish|search`");
  define_registry_subcommands(registry);
  root.subcommands.push_back(std::move(registry));
  // The choices must stay equal to the to_string names in cli_command.cpp, since extract_shell
  // accepts only those exact strings; with_choices also sets the Choice kind.
  root.subcommands.push_back(command(
      "completions",
      "Generate a shell completion script (bash/zsh/fish/elvish/powershell) covering every subcommand and flag. "
      "Install it once per shell, then `Tab` completes `pelmor plugin in→install`, `--re→--registry`, etc. See "
      "`docs/completions.md`",
      {positional("shell", "SHELL",
                  R"x(Target shell. Printed to stdout — redirect into your shell's completion directory (or `eval "$(pelmor completions bash)"`))x")
           .make_required()
           .with_choices({"bash", "elvish", "fish", "powershell", "zsh"})}));
}

// The root gets a name and a non-empty version, which per CommandSpec adds -V/--version, and it
// requires a subcommand.
CommandSpec build_cli_command() {
  CommandSpec root;
  // This name also becomes the only command path element in usage errors built by
  // format_cli_error.
  root.name = std::string(kProgramName);
  root.version = std::string(kProgramVersion);
  root.about = "Pelmor — a plugin-driven static site generator";
  root.subcommand_required = true;
  define_cli_subcommands(root);
  return root;
}

}  // namespace pelmor::cli
