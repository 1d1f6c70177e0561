/*
 * Tests the terminal spinner. run_spinner_loop draws frames to a stream until its stop flag is
 * set. start_spinner returns an optional handle that stop_spinner, or dropping the handle, ends;
 * the handle is empty when standard output is not a terminal, even with CLICOLOR_FORCE. Real
 * terminal output is checked by forking onto a pseudo-terminal with run_on_pty and reading
 * everything the child wrote. Each frame starts with "\r" and holds a glyph, cyan when colour is
 * on, then the message; stopping clears the line.
 */
#include "core/spinner.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/cli_console.h"

namespace pelmor {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

const std::string kClear = "\r\x1b[2K";

TEST(Spinner, StoppedBeforeTheFirstFrameStillClearsTheLine) {
  CapturedConsoleStream out(true);
  std::atomic<bool> stop{true};
  // The flag is already set, so no frame is drawn, but the clearing sequence is still written.
  run_spinner_loop(out, "msg", true, stop);
  EXPECT_EQ(out.text(), kClear);
}

TEST(Spinner, NoHandleWithoutATerminalEvenWhenForced) {
  CapturedConsoleStream out(false), err(false);
  MapEnvironment env(Vars{{"CLICOLOR_FORCE", "1"}});
  CliConsole console(out, err, env);
  ScopedCliConsole scope(console);
  console.setup_colors();
  auto spinner = start_spinner("waiting");
  EXPECT_FALSE(spinner.has_value());
  stop_spinner(spinner);  // does nothing
  stop_spinner(spinner);
  EXPECT_EQ(out.text(), "");
}

// Runs `child` with its standard streams on a fresh pseudo-terminal; returns all it wrote.
template <class F>
std::string run_on_pty(F child) {
  // Flushing before the fork keeps buffered stdio from being written twice, once by each process.
  std::fflush(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    child();
    std::fflush(nullptr);
    // _exit skips the child's copy of gtest teardown and atexit handlers; the flush just before it
    // pushes the output to the terminal.
    _exit(0);
  }
  EXPECT_GT(pid, 0);
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return text;
}

TEST(Spinner, DrawsCyanFramesOnATerminalAndClearsWhenStopped) {
  std::string text = run_on_pty([] {
    ::unsetenv("NO_COLOR");
    ::unsetenv("CLICOLOR_FORCE");
    cli_console().setup_colors();
    auto spinner = start_spinner("waiting");
    if (!spinner) std::_Exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop_spinner(spinner);
    cli_print_success("done");
  });
  // rfind at position 0 tests a prefix: the output opens with the first frame, and after 200 ms
  // the second frame must appear too.
  EXPECT_EQ(text.rfind("\r\x1b[36m\xE2\xA0\x8B\x1b[0m waiting", 0), 0u) << text;
  EXPECT_NE(text.find("\r\x1b[36m\xE2\xA0\x99\x1b[0m waiting"), std::string::npos) << text;
  // The line is cleared before the caller's next output; the pty turns "\n" into "\r\n".
  auto tail = kClear + "\x1b[32m\xE2\x9C\x93\x1b[0m done\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(Spinner, NoColourOnATerminalWithNoColor) {
  std::string text = run_on_pty([] {
    ::setenv("NO_COLOR", "1", 1);
    ::setenv("CLICOLOR_FORCE", "1", 1);
    cli_console().setup_colors();
    auto spinner = start_spinner("w");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });  // dropping the handle stops it
  EXPECT_EQ(text.rfind("\r\xE2\xA0\x8B w", 0), 0u) << text;
  // With NO_COLOR the only escape is the closing clear. The first '\x1b' sits one byte after the
  // '\r' that starts kClear at the end of the output.
  EXPECT_EQ(text.find('\x1b'), text.size() - kClear.size() + 1) << text;
}

}  // namespace
}  // namespace pelmor
