/*
 * Exercises the command runner and its pluggable command table: error printing, the banner rule,
 * exit statuses, site-root checks, the blocking server runtime, and the serve and admin handlers.
 * Each test builds a CliConsole over captured streams and a map-backed environment, so colour and
 * terminal decisions come only from the case data. Tests take default_command_table() and replace
 * one row's run function, so run_cli parses real arguments but calls test code; rows 1 to 4 are
 * relied on to be build, serve, admin and check. Server runners report through a ServerDone
 * callback, and block_on_server returns the first result reported.
 */
#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/async_runtime.h"
#include "cli/site_root.h"
#include "core/paths.h"

namespace pelmor {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

TEST(CommandError, MessageThenDimmedCausesWithoutSymbols) {
  // context() wraps an error in an outer message, so the chain reads from the outermost "build
  // failed" to the innermost "permission denied"; only the outermost becomes the headline after
  // the mark.
  Error err = context(context(Error("permission denied"), "writing public/index.html"), "build failed");
  struct Case {
    const char* name;
    Vars vars;
    bool out_terminal;
    std::string expected;
  } cases[] = {
      {"plain", {}, false, "\xE2\x9C\x96 build failed\nwriting public/index.html\npermission denied\n"},
      {"coloured", {{"CLICOLOR_FORCE", "1"}}, false,
       "\x1b[31m\xE2\x9C\x96\x1b[0m build failed\n\x1b[2mwriting public/index.html\npermission denied\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsoleStream out(c.out_terminal), errs(false);
    MapEnvironment env(c.vars);
    CliConsole console(out, errs, env);
    // Colour is decided here from the environment and terminal flags, so this must run before
    // anything is printed.
    console.setup_colors();
    // print_command_error takes no console, so its output reaches the captured streams only while
    // this scope is active.
    ScopedCliConsole scope(console);
    print_command_error(err);
    EXPECT_EQ(errs.text(), c.expected);
    EXPECT_EQ(out.text(), "");
  }
  // The dimming follows standard output's flag even though the text goes to standard error.
  CapturedConsoleStream out(true), errs(false);
  MapEnvironment env;
  CliConsole console(out, errs, env);
  console.setup_colors();
  ScopedCliConsole scope(console);
  print_command_error(err);
  // An error without causes prints only its headline, with no dim span.
  print_command_error(Error("alone"));
  EXPECT_EQ(errs.text(),
            "\xE2\x9C\x96 build failed\n\x1b[2mwriting public/index.html\npermission denied\x1b[0m\n"
            "\xE2\x9C\x96 alone\n");
}

TEST(RunCli, BannerOnlyWhenStandardOutputIsATerminal) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    CapturedConsoleStream out(terminal), err(false);
    // NO_COLOR keeps escape sequences out of the banner, so the terminal case compares plain text.
    MapEnvironment env(Vars{{"NO_COLOR", "1"}});
    CliConsole console(out, err, env);
    std::vector<CommandRow> table = default_command_table();
    bool ran = false;
    // Row 1 must be the build command; the failure_context check confirms it.
    table[1].run = [&](const CliCommand&, const CommandRow& row, CommandContext&) -> Result<void> {
      ran = true;
      EXPECT_EQ(row.failure_context, "build failed");
      return {};
    };
    RunOutcome outcome = run_cli({"build"}, console, table);
    EXPECT_EQ(exit_status(outcome), 0);
    EXPECT_TRUE(ran);
    // The banner goes to standard output only when that stream is a terminal; otherwise the output
    // stays empty because the stub prints nothing.
    EXPECT_EQ(out.text(), terminal ? "\n  \xE2\x97\x88 Pelmor  v0.1.0\n  plugin-driven static site generator "
                                     "\xC2\xB7 engine 0.1\n\n"
                                   : "");
  }
}

TEST(RunCli, FailedCommandGivesStatusOne) {
  CapturedConsoleStream out(false), err(false);
  MapEnvironment env;
  CliConsole console(out, err, env);
  std::vector<CommandRow> table = default_command_table();
  table[4].run = [](const CliCommand&, const CommandRow& row, CommandContext&) -> Result<void> {
    // Wrapping with the row's failure_context mirrors a real handler, so the outcome's top message
    // is "check failed" and the status is 1.
    return fail(context(Error("2 errors"), std::string(row.failure_context)));
  };
  RunOutcome outcome = run_cli({"check"}, console, table);
  EXPECT_EQ(exit_status(outcome), 1);
  EXPECT_EQ(outcome.command.error().message(), "check failed");
}

TEST(SiteRoot, MissingSiteKdlNamesTheRootAsTyped) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("pelmor-root-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a");
  // The root is passed as typed, and the message must quote it unchanged.
  auto missing = require_site_kdl((dir / "a").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "no `site.kdl` in " + (dir / "a").string() +
                " \xE2\x80\x94 run `pelmor init` to create a site here, or pass `--root <DIR>` to point at an "
                "existing one");
  // The failed check must not create the file.
  EXPECT_FALSE(path_is_present((dir / "a" / "site.kdl").string()));
  ASSERT_TRUE(write_file_atomic(dir / "a" / "site.kdl", "").ok());
  EXPECT_TRUE(require_site_kdl((dir / "a").string()).ok());
  // A trailing slash on the root is accepted as well.
  EXPECT_TRUE(require_site_kdl((dir / "a/").string()).ok());
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A symlink to a missing target counts as absent, so presence follows the link.
  EXPECT_FALSE(path_is_present((dir / "dangling").string()));
  fs::remove_all(dir);
}

TEST(SiteRoot, ConfigurationErrorsGetTheLoadingContext) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("pelmor-settings-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_atomic(dir / "site.kdl", "title \"unterminated\n").ok());
  // The unterminated quoted string makes loading fail; the wrapper adds "loading site.kdl" as the
  // outermost chain entry, ahead of the parser's messages.
  auto bad = context_loading_site_kdl(load_site_settings(dir));
  ASSERT_FALSE(bad.ok());
  auto chain = bad.error().chain();
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0], "loading site.kdl");
  fs::remove_all(dir);
}

TEST(AsyncRuntime, ServerRunsOnWorkersAndBlockingPoolUntilDone) {
  std::thread::id main_id = std::this_thread::get_id();
  std::atomic<bool> on_worker{false}, on_pool{false};
  // block_on_server blocks the calling thread until done is called; the start function must run on
  // a thread other than the test's.
  Result<void> r = block_on_server([&](AsyncRuntime& rt, ServerDone done) {
    on_worker = std::this_thread::get_id() != main_id;
    // done is copied into the blocking task because the start function returns before that task
    // runs.
    rt.post_blocking([&, done] {
      on_pool = std::this_thread::get_id() != main_id;
      // The first report decides the result, so the later success cannot replace this failure.
      done(fail(Error("port 1111 is taken")));
      done(Result<void>());  // a second report is ignored
    });
  }, 2, 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "port 1111 is taken");
  EXPECT_TRUE(on_worker);
  EXPECT_TRUE(on_pool);
}

TEST(AsyncRuntime, ThrowingStartBecomesAnError) {
  // An exception escaping the start function becomes an error prefixed with "server start failed:
  // ".
  Result<void> r = block_on_server([](AsyncRuntime&, ServerDone) { throw std::runtime_error("boom"); }, 1, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "server start failed: boom");
}

}  // namespace
}  // namespace pelmor

namespace pelmor {
namespace {

class ServerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pelmor-servers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // An empty site.kdl is enough for the root check to pass, so the handlers get called.
    ASSERT_TRUE(write_file_atomic(dir_ / "site.kdl", "").ok());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  RunOutcome run(std::vector<std::string> args, std::vector<CommandRow> table) {
    // --root goes after the test's own arguments, so every run targets the fixture directory.
    args.push_back("--root");
    args.push_back(dir_.string());
    return run_cli(args, console_, table);
  }

  std::filesystem::path dir_;
  CapturedConsoleStream out_{false}, err_{false};
  MapEnvironment env_;
  // Declared after the streams and environment it refers to, because members are constructed in
  // declaration order.
  CliConsole console_{out_, err_, env_};
};

TEST_F(ServerCommands, ServePortDefaultsAndFreePortSearch) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
    bool search;
  } cases[] = {{{"serve"}, 1111, true}, {{"serve", "--port", "1111"}, 1111, false}, {{"serve", "--port", "0"}, 0, false}};
  for (const auto& c : cases) {
    std::optional<DevServerOptions> seen;
    auto table = default_command_table();
    // serve_handler wraps the runner into a row's run function that receives the parsed
    // DevServerOptions.
    table[2].run = serve_handler([&](AsyncRuntime&, const DevServerOptions& o, ServerDone done) {
      seen = o;
      done(Result<void>());
    });
    RunOutcome outcome = run(c.args, table);
    EXPECT_EQ(exit_status(outcome), 0);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->port, c.port);
    EXPECT_EQ(seen->find_free_port, c.search);
    EXPECT_EQ(seen->host, "127.0.0.1");
    EXPECT_EQ(seen->root, dir_.string());
  }
}

TEST_F(ServerCommands, AdminFailureCarriesTheCommandContext) {
  std::optional<AdminServerOptions> seen;
  auto table = default_command_table();
  table[3].run = admin_handler([&](AsyncRuntime&, const AdminServerOptions& o, ServerDone done) {
    seen = o;
    done(fail(Error("address in use")));
  });
  RunOutcome outcome = run({"admin", "--host", "::1"}, table);
  EXPECT_EQ(exit_status(outcome), 1);
  ASSERT_TRUE(seen.has_value());
  // The expected default admin port is 3333, and the host passes through unchanged, here an IPv6
  // address.
  EXPECT_EQ(seen->port, 3333);
  EXPECT_EQ(seen->host, "::1");
  // The runner's error gets "admin server failed" as outer context.
  EXPECT_EQ(outcome.command.error().chain(), (std::vector<std::string>{"admin server failed", "address in use"}));
}

TEST_F(ServerCommands, WithoutARunnerTheCommandIsNotAvailable) {
  // The default table has no serve runner, so the command fails with this single message and no
  // outer "failed" context.
  RunOutcome outcome = run({"serve"}, default_command_table());
  ASSERT_FALSE(outcome.command.ok());
  EXPECT_EQ(outcome.command.error().chain(),
            (std::vector<std::string>{"the `serve` command is not available in this build"}));
}

}  // namespace
}  // namespace pelmor
