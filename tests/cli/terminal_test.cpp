// The executable on a pseudo-terminal and with its output redirected: the banner, colours and
// the error line of a failed command.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/process.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// PELMOR_BINARY_DIR is a compile-time definition, so the tests run the executable from the build
// tree.
const std::string kBinary = std::string(PELMOR_BINARY_DIR) + "/pelmor";

// `status` stays -1 when the fork fails or when the child does not exit normally.
struct PtyRun {
  int status = -1;
  std::string text;  // standard output and standard error, as the terminal saw them
};

// Runs the executable with both standard streams on a fresh pseudo-terminal.
PtyRun run_on_pty(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
  std::vector<std::string> argv = {kBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  // execve needs null-terminated arrays of char*. These point into the string vectors, which stay
  // alive until after the fork.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // `env` is const, so a copy is made to get writable char* from data(). The child receives only
  // these variables, so a case with an empty list runs with no environment at all.
  std::vector<std::string> envs = env;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // Flushing every stdio buffer before the fork keeps pending output from being written by both
  // parent and child.
  std::fflush(nullptr);
  int master = -1;
  // The child's standard input, output and error are connected to a new pseudo-terminal, and the
  // parent reads everything through `master`.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // 126 marks a failed chdir and 127 a failed exec, so the status shows which step went wrong.
    // _exit skips the parent's exit handlers and stdio flushing in the child.
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  PtyRun r;
  // If the fork fails, the result has status -1 and no text.
  if (pid < 0) return r;
  char buf[4096];
  // Reads until end of file or an error other than EINTR. Once the child has exited and the
  // terminal is closed, the read on the master side fails instead of blocking, which ends the
  // loop.
  while (true) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) r.text.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal is reported as -1, which no exit status can produce.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The directory holds no site.kdl, so `build` run inside it fails on the first check.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmor-terminal-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// No `--root` is given and the working directory is the site directory, so the root appears as
// `.`.
const std::string kMissingSite =
    "no `site.kdl` in . \xE2\x80\x94 run `pelmor init` to create a site here, or pass `--root <DIR>` to point at an "
    "existing one";
// On a terminal every newline arrives as CR LF, because the terminal's output processing converts
// it.
const std::string kPlainBanner =
    "\r\n  \xE2\x97\x88 Pelmor  v0.1.0\r\n  plugin-driven static site generator \xC2\xB7 engine 0.1\r\n\r\n";
// The same banner text as kPlainBanner, wrapped in colour escape sequences.
const std::string kColourBanner =
    "\r\n  \x1b[1m\x1b[36m\xE2\x97\x88 Pelmor\x1b[0m\x1b[0m  \x1b[2mv0.1.0\x1b[0m\r\n"
    "  \x1b[2mplugin-driven static site generator \xC2\xB7 engine 0.1\x1b[0m\r\n\r\n";

// Standard output and standard error share the pseudo-terminal, so the banner comes before the
// error line in one text. The cases show that NO_COLOR=1 beats CLICOLOR_FORCE, that an empty
// NO_COLOR does not turn colour off, and that CLICOLOR_FORCE=0 does not turn it off on a terminal.
TEST_F(Terminal, BannerAndErrorLineOnATerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string expected;
  } cases[] = {
      {"colour on a terminal", {}, kColourBanner + "\x1b[31m\xE2\x9C\x96\x1b[0m " + kMissingSite + "\r\n"},
      {"NO_COLOR wins over CLICOLOR_FORCE", {"NO_COLOR=1", "CLICOLOR_FORCE=1"},
       kPlainBanner + "\xE2\x9C\x96 " + kMissingSite + "\r\n"},
      {"empty NO_COLOR keeps colour", {"NO_COLOR="}, kColourBanner + "\x1b[31m\xE2\x9C\x96\x1b[0m " + kMissingSite + "\r\n"},
      {"CLICOLOR_FORCE=0 on a terminal keeps colour", {"CLICOLOR_FORCE=0"},
       kColourBanner + "\x1b[31m\xE2\x9C\x96\x1b[0m " + kMissingSite + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs with only the variables it lists.
    PtyRun r = run_on_pty({"build"}, c.env, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text, c.expected);
  }
}

// These outputs start directly with their own text, without the banner. A usage error exits with
// 2, which keeps it apart from a failed command's 1.
TEST_F(Terminal, NoBannerForVersionHelpAndCompletions) {
  PtyRun version = run_on_pty({"--version"}, {}, dir_);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "pelmor 0.1.0\r\n");
  PtyRun help = run_on_pty({"--help"}, {}, dir_);
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(help.text.rfind("Pelmor \xE2\x80\x94 a plugin-driven static site generator\r\n", 0), 0u) << help.text;
  PtyRun completions = run_on_pty({"completions", "bash"}, {}, dir_);
  EXPECT_EQ(completions.status, 0);
  EXPECT_EQ(completions.text.rfind("_pelmor() {", 0), 0u);
  PtyRun usage = run_on_pty({"serve", "--bogus"}, {}, dir_);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.text.rfind("error: unexpected argument '--bogus' found", 0), 0u);
}

// When not on a terminal, neither case prints a banner and standard output stays empty, even with
// forced colour. Only the error line's marker is coloured.
TEST_F(Terminal, RedirectedOutputHasNoBanner) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
  } cases[] = {
      {"plain", {{"CLICOLOR_FORCE", "0"}}, "\xE2\x9C\x96 " + kMissingSite + "\n"},
      {"forced colour still prints no banner", {{"CLICOLOR_FORCE", "1"}},
       "\x1b[31m\xE2\x9C\x96\x1b[0m " + kMissingSite + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec;
    spec.argv = {kBinary, "build"};
    spec.cwd = dir_;
    spec.env = c.env;
    // An empty NO_COLOR does not turn colour off (see the terminal cases), so CLICOLOR_FORCE alone
    // decides.
    spec.env.emplace_back("NO_COLOR", "");
    auto r = run_process(spec);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, c.err);
  }
}

// Both commands pass the site check and then fail with status 1, naming the command in a single
// error line.
TEST_F(Terminal, CommandsWithoutTheirSubsystemSayItInOneLine) {
  fs::create_directory(dir_ / "site.kdl");  // a directory named site.kdl passes the check
  ProcessSpec spec;
  spec.argv = {kBinary, "check"};
  spec.cwd = dir_;
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_EQ(r->err, "\xE2\x9C\x96 the `check` command is not available in this build\n");
  // Reuses the same spec, so the working directory with the site.kdl directory is kept.
  spec.argv = {kBinary, "theme", "list"};
  r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_EQ(r->err, "\xE2\x9C\x96 the `theme` command is not available in this build\n");
}

TEST_F(Terminal, ClosedPipeDoesNotKillTheProcess) {
  // `head -c 1` closes the pipe early; the completion writer must not die of SIGPIPE.
  ProcessSpec spec;
  // PIPESTATUS[0] is the exit status of the executable, not of `head`. Printing 0 means it
  // finished normally after its reader went away. The single quotes keep a binary path containing
  // spaces as one word.
  spec.argv = {"bash", "-c", "'" + kBinary + "' completions zsh | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"};
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "0\n");
}

}  // namespace
}  // namespace pelmor
