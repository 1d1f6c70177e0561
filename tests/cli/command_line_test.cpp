/*
 * Checks command-line parsing without running any real command. run replaces the run function of
 * every row in the default command table with a recorder that keeps the parsed CliCommand and
 * succeeds, then gives back the exit status, both captured streams and that value. Most checks sit
 * in one table of cases, each naming the expected status, the stream that must contain a text
 * while the other stays empty, and an optional check of the parsed fields. Two further tests fix
 * the exact layout of a usage error and the order of the root help listing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli/run_cli.h"

namespace pelmor {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// command is empty when no row ran; the case table checks this for every usage error.
struct RunResult {
  int status;
  std::string out;
  std::string err;
  std::optional<CliCommand> command;
};

// Runs the command line with every command replaced by a recorder that succeeds.
RunResult run(const std::vector<std::string>& args, Vars vars = {}) {
  CapturedConsoleStream out(false), err(false);
  // The environment holds only vars, so nothing from the real process environment reaches the
  // parser.
  MapEnvironment env(std::move(vars));
  CliConsole console(out, err, env);
  std::optional<CliCommand> seen;
  // The rows, names, options and help texts are the real ones; only each row's run function is
  // replaced.
  std::vector<CommandRow> table = default_command_table();
  for (auto& row : table)
    row.run = [&seen](const CliCommand& c, const CommandRow&, CommandContext&) -> Result<void> {
      seen = c;
      return {};
    };
  RunOutcome outcome = run_cli(args, console, table);
  // exit_status turns the outcome into a process code: the cases expect 0 for success, help and
  // version, and 2 for usage errors.
  return {exit_status(outcome), out.text(), err.text(), seen};
}

// When the command is absent or of another kind, as records a non-fatal failure and returns a
// static, default-built T, so the caller's field checks still run without crashing.
template <class T>
const T& as(const std::optional<CliCommand>& c) {
  static const T empty{};
  if (!c || !std::holds_alternative<T>(*c)) {
    ADD_FAILURE() << "another command was parsed";
    return empty;
  }
  return std::get<T>(*c);
}

enum class Stream { Out, Err };

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  Stream stream;      // where the text below must appear; the other stream stays empty
  std::string text;   // a part of that stream's text ("" for empty output)
  // check runs after the stream checks and gets whatever command was recorded, possibly none.
  std::function<void(const std::optional<CliCommand>&)> check = nullptr;
};

TEST(CommandLine, ArgumentVectorsGiveStatusStreamAndValue) {
  // The shell names as they must appear in the possible-values line of the unknown-shell error.
  const std::string sh = "bash, elvish, fish, powershell, zsh";
  // Status 2 marks a usage error written to err, and 0 marks success. find of an empty text always
  // matches, so the cases with "" only check that the other stream is empty and, through check,
  // the parsed fields.
  const Case cases[] = {
      {"no arguments shows root help as usage error", {}, 2, Stream::Err, "Usage: pelmor <COMMAND>"},
      {"group without command shows group help", {"theme"}, 2, Stream::Err, "Usage: pelmor theme <COMMAND>"},
      {"registry group without command", {"registry"}, 2, Stream::Err, "  sync "},
      {"version", {"--version"}, 0, Stream::Out, "pelmor 0.1.0\n"},
      {"short version", {"-V"}, 0, Stream::Out, "pelmor 0.1.0\n"},
      {"version is root only", {"serve", "--version"}, 2, Stream::Err, "unexpected argument '--version' found"},
      {"root help", {"--help"}, 0, Stream::Out, "  completions  Generate a shell completion script"},
      {"help serve", {"help", "serve"}, 0, Stream::Out, "Usage: pelmor serve [OPTIONS]"},
      {"help of a group command", {"plugin", "help", "install"}, 0, Stream::Out,
       "Usage: pelmor plugin install [OPTIONS] <SOURCE>"},
      {"nested help through root", {"help", "registry", "sync"}, 0, Stream::Out,
       "Usage: pelmor registry sync [OPTIONS] <INTO>"},
      {"help of the help command", {"theme", "help", "help"}, 0, Stream::Out, "Usage: pelmor theme help [COMMAND]..."},
      {"help of an unknown command", {"help", "nope"}, 2, Stream::Err, "unrecognized subcommand 'nope'"},
      {"short help of clean shows its about", {"clean", "-h"}, 0, Stream::Out,
       "Remove build artifacts and caches\n\nUsage: pelmor clean [OPTIONS]"},
      {"long help of clean shows its description", {"clean", "--help"}, 0, Stream::Out,
       "Remove build artifacts and caches.\n\nRemoves the persistent image-variant cache"},
      {"port out of range", {"serve", "--port", "70000"}, 2, Stream::Err,
       "invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535"},
      {"port not a number", {"serve", "--port", "abc"}, 2, Stream::Err, "invalid value 'abc' for '--port <PORT>'"},
      {"negative port", {"admin", "--port=-1"}, 2, Stream::Err, "invalid value '-1' for '--port <PORT>'"},
      {"port zero", {"serve", "--port", "0"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(as<cli_cmd::Serve>(c).port, std::optional<std::uint16_t>(0)); }},
      {"port with equals", {"serve", "--port=65535"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(as<cli_cmd::Serve>(c).port, std::optional<std::uint16_t>(65535)); }},
      {"host name instead of IP literal", {"serve", "--host", "localhost"}, 2, Stream::Err,
       "invalid value 'localhost' for '--host <HOST>': invalid IP address syntax"},
      {"IPv4 with leading zero", {"admin", "--host", "127.000.0.1"}, 2, Stream::Err, "invalid IP address syntax"},
      {"IPv6 unspecified", {"serve", "--host", "::"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(as<cli_cmd::Serve>(c).host, "::"); }},
      {"IPv4 any", {"admin", "--host", "0.0.0.0"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(as<cli_cmd::Admin>(c).host, "0.0.0.0"); }},
      {"serve defaults", {"serve"}, 0, Stream::Out, "",
       [](auto& c) {
         // An absent port and root stay unset, so the command picks their defaults, while host has
         // a concrete default from the definition.
         const auto& s = as<cli_cmd::Serve>(c);
         EXPECT_EQ(s.host, "127.0.0.1");
         EXPECT_FALSE(s.port.has_value());
         EXPECT_FALSE(s.root.has_value());
         EXPECT_FALSE(s.no_devtools);
         EXPECT_FALSE(s.open);
       }},
      {"serve switches", {"serve", "--no-devtools", "--open", "--root", "site"}, 0, Stream::Out, "",
       [](auto& c) {
         // Each switch turns its field on, and --root takes the next argument as its value.
         const auto& s = as<cli_cmd::Serve>(c);
         EXPECT_TRUE(s.no_devtools);
         EXPECT_TRUE(s.open);
         EXPECT_EQ(s.root, std::optional<std::string>("site"));
       }},
      {"admin without port", {"admin", "--create-admin", "ann:pw"}, 0, Stream::Out, "",
       [](auto& c) {
         // --create-admin takes ann:pw as one value without splitting it, and port stays unset.
         EXPECT_FALSE(as<cli_cmd::Admin>(c).port.has_value());
         EXPECT_EQ(as<cli_cmd::Admin>(c).create_admin, std::optional<std::string>("ann:pw"));
       }},
      {"deploy root from the definition", {"deploy"}, 0, Stream::Out, "",
       [](auto& c) {
         // Deploy, theme list and plugin list get root "." from their definitions, while build
         // leaves root unset.
         EXPECT_EQ(as<cli_cmd::Deploy>(c).root, ".");
         EXPECT_FALSE(as<cli_cmd::Deploy>(c).target.has_value());
       }},
      {"theme list root", {"theme", "list"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(std::get<theme_cmd::List>(as<cli_cmd::Theme>(c).command).root, "."); }},
      {"plugin list root", {"plugin", "list"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(std::get<plugin_cmd::List>(as<cli_cmd::Plugin>(c).command).root, "."); }},
      {"build root absent", {"build"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_FALSE(as<cli_cmd::Build>(c).root.has_value()); }},
      {"theme update takes no arguments", {"theme", "update", "extra"}, 2, Stream::Err,
       "unexpected argument 'extra' found"},
      {"login with both tokens", {"registry", "login", "NAME", "TOKEN", "--token", "OTHER"}, 0, Stream::Out, "",
       [](auto& c) {
         // The positional TOKEN and the --token option go into separate fields, so giving both is
         // not a conflict.
         const auto& l = std::get<registry_cmd::Login>(as<cli_cmd::Registry>(c).command);
         EXPECT_EQ(l.name, "NAME");
         EXPECT_EQ(l.token, std::optional<std::string>("TOKEN"));
         EXPECT_EQ(l.token_explicit, std::optional<std::string>("OTHER"));
       }},
      {"sync without destination", {"registry", "sync"}, 2, Stream::Err,
       "the following required arguments were not provided:\n  <INTO>"},
      {"sync destination need not be UTF-8", {"registry", "sync", "out\xff\xfe"}, 0, Stream::Out, "",
       [](auto& c) {
         // into is a filesystem path, so bytes that are not UTF-8 pass through unchanged, while
         // the text options in the next cases reject them.
         EXPECT_EQ(std::get<registry_cmd::Sync>(as<cli_cmd::Registry>(c).command).into.native(), "out\xff\xfe");
       }},
      {"text must be UTF-8", {"build", "--root", "r\xff"}, 2, Stream::Err,
       "invalid value 'r\xEF\xBF\xBD' for '--root <ROOT>': invalid UTF-8"},
      {"positional text must be UTF-8", {"plugin", "new", "\xc3"}, 2, Stream::Err, "invalid UTF-8"},
      {"unknown shell", {"completions", "tcsh"}, 2, Stream::Err, "[possible values: " + sh + "]"},
      {"missing shell", {"completions"}, 2, Stream::Err, "<SHELL>"},
      {"unknown command with tip", {"plugn"}, 2, Stream::Err, "tip: a similar subcommand exists: 'plugin'"},
      {"unknown option with tip", {"check", "--skip-external"}, 2, Stream::Err,
       "tip: a similar argument exists: '--skip-external-links'"},
      {"short option that does not exist", {"build", "-r", "x"}, 2, Stream::Err, "unexpected argument '-r' found"},
      {"switch with a value", {"serve", "--open=yes"}, 2, Stream::Err, "unexpected value 'yes' for '--open'"},
      {"option without its value", {"serve", "--port"}, 2, Stream::Err,
       "a value is required for '--port <PORT>' but none was supplied"},
      {"option followed by an option", {"build", "--root", "--help"}, 2, Stream::Err, "a value is required"},
      {"option given twice", {"serve", "--port", "1", "--port", "2"}, 2, Stream::Err, "cannot be used multiple times"},
      {"double dash makes a positional", {"init", "--", "-weird"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_EQ(as<cli_cmd::Init>(c).path, std::optional<std::string>("-weird")); }},
      {"plugin install fields", {"plugin", "install", "seo", "--registry", "r", "--version", "1.0.0", "--force"}, 0,
       Stream::Out, "",
       [](auto& c) {
         // --version here belongs to plugin install, not the root version flag, so it is parsed as
         // a plain option value.
         const auto& i = std::get<plugin_cmd::Install>(as<cli_cmd::Plugin>(c).command);
         EXPECT_EQ(i.source, "seo");
         EXPECT_EQ(i.root, ".");
         EXPECT_TRUE(i.force);
         EXPECT_EQ(i.registry, std::optional<std::string>("r"));
         EXPECT_EQ(i.version, std::optional<std::string>("1.0.0"));
       }},
      {"registry add default switch", {"registry", "add", "home", "http://h", "--default"}, 0, Stream::Out, "",
       [](auto& c) { EXPECT_TRUE(std::get<registry_cmd::Add>(as<cli_cmd::Registry>(c).command).is_default); }},
      {"completions writes only the script", {"completions", "zsh"}, 0, Stream::Out, "#compdef pelmor\n"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to every failure inside this loop body.
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string& where = c.stream == Stream::Out ? r.out : r.err;
    const std::string& other = c.stream == Stream::Out ? r.err : r.out;
    EXPECT_NE(where.find(c.text), std::string::npos) << where;
    // Output goes to one stream only; the other must stay empty.
    EXPECT_EQ(other, "");
    // A usage error must stop before any row runs, so the recorder has seen nothing.
    if (c.status == 2) {
      EXPECT_FALSE(r.command.has_value()) << "no command runs after a usage error";
    }
    if (c.check) c.check(r.command);
  }
}

// The exact layout of a usage error: the error line, a blank line, the usage of the subcommand
// being parsed, another blank line and the help hint.
TEST(CommandLine, ErrorsNameTheCommandUsage) {
  RunResult r = run({"serve", "--bogus"});
  EXPECT_EQ(r.err,
            "error: unexpected argument '--bogus' found\n\nUsage: pelmor serve [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
}

// Each name is searched for from the previous match onward, so the test fails if a command is
// missing or listed before the one ahead of it. The two leading spaces and one trailing space keep
// a name from matching inside other words.
TEST(CommandLine, HelpListsCommandsInDefinitionOrder) {
  RunResult r = run({"--help"});
  const char* order[] = {"  init ", "  build ", "  serve ", "  admin ", "  check ", "  clean ", "  plugin ",
                         "  theme ", "  deploy ", "  registry ", "  completions ", "  help "};
  std::size_t at = 0;
  for (const char* name : order) {
    std::size_t pos = r.out.find(name, at);
    ASSERT_NE(pos, std::string::npos) << name;
    at = pos;
  }
}

}  // namespace
}  // namespace pelmor
