/*
 * Checks how colour is chosen and how status lines are written. decide_color takes a
 * MapEnvironment and a terminal flag under two rules for reading environment values, and
 * cli_detect_color_support must match the Utf8Only rule. paint and format_symbol_line build the
 * ANSI sequences. StatusPrinter and CliConsole write symbol-prefixed lines to captured stdout and
 * stderr streams, and each stream's colour is fixed once: StatusPrinter fixes it at that stream's
 * first line, CliConsole at setup_colors. ScopedStatusPrinter and ScopedCliConsole install an
 * instance so the free print functions write through it.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/cli_console.h"
#include "core/status_line.h"

namespace pelmor {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// The painted warning symbol expected on standard error whenever that stream is coloured; several
// tests below reuse it.
const std::string kYellowWarn = "\x1b[33m\xE2\x9A\xA0\x1b[0m";

// One row holds the environment, whether the stream is a terminal, and the expected decision under
// each reading rule.
struct ColorCase {
  const char* name;
  std::map<std::string, std::string, std::less<>> vars;
  bool terminal;
  bool any_bytes;  // the build's reading
  bool utf8_only;  // the command line's reading
};

TEST(ConsoleColor, DecisionFromEnvironmentAndTerminal) {
  // Worked rows: a non-empty NO_COLOR turns colour off even with a force. CLICOLOR_FORCE forces
  // colour on a pipe for any non-empty value except exactly "0", so "00" and "false" force it. "0"
  // and an empty value fall back to the terminal flag.
  const ColorCase cases[] = {
      {"terminal, nothing set", {}, true, true, true},
      {"pipe, nothing set", {}, false, false, false},
      {"NO_COLOR wins over CLICOLOR_FORCE", {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false, false},
      {"empty NO_COLOR does not switch off", {{"NO_COLOR", ""}}, true, true, true},
      {"force on a pipe", {{"CLICOLOR_FORCE", "1"}}, false, true, true},
      {"force 0 on a terminal", {{"CLICOLOR_FORCE", "0"}}, true, true, true},
      {"force 0 on a pipe", {{"CLICOLOR_FORCE", "0"}}, false, false, false},
      {"empty force", {{"CLICOLOR_FORCE", ""}}, false, false, false},
      {"force 00", {{"CLICOLOR_FORCE", "00"}}, false, true, true},
      {"force false", {{"CLICOLOR_FORCE", "false"}}, false, true, true},
      // A value that is not UTF-8 counts as set for the build, as unset for the command line.
      {"non-UTF-8 NO_COLOR", {{"NO_COLOR", "\xff"}}, true, false, true},
      {"non-UTF-8 force", {{"CLICOLOR_FORCE", "\xff"}}, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapEnvironment env(c.vars);
    EXPECT_EQ(decide_color(env, c.terminal, ColorEnvRule::AnyBytes), c.any_bytes);
    EXPECT_EQ(decide_color(env, c.terminal, ColorEnvRule::Utf8Only), c.utf8_only);
    // The command-line detector is expected to equal the Utf8Only reading in every row.
    EXPECT_EQ(cli_detect_color_support(env, c.terminal), c.utf8_only);
  }
}

// Each style wraps the text once, in its own SGR code and a reset; when enabling is false the text
// comes back unchanged.
TEST(ConsolePaint, StylesWrapTextOnceAndOnlyWhenEnabled) {
  EXPECT_EQ(paint("x", true, PaintStyle::Green), "\x1b[32mx\x1b[0m");
  EXPECT_EQ(paint("x", true, PaintStyle::Red), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(paint("x", true, PaintStyle::Yellow), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(paint("x", true, PaintStyle::Cyan), "\x1b[36mx\x1b[0m");
  EXPECT_EQ(paint("x", true, PaintStyle::Dim), "\x1b[2mx\x1b[0m");
  EXPECT_EQ(paint("x", true, PaintStyle::Bold), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(paint("x", false, PaintStyle::Bold), "x");
  // The message is never painted, even when it holds painted parts already.
  EXPECT_EQ(format_symbol_line(kErrorSymbol, true, PaintStyle::Red, "a \x1b[2mb\x1b[0m"),
            "\x1b[31m\xE2\x9C\x96\x1b[0m a \x1b[2mb\x1b[0m");
}

TEST(BuildStatusLines, StreamsAndColours) {
  {
    // With no terminal and no variables nothing is painted. Warning, success and error go to
    // stderr; only success_stdout reaches stdout.
    CapturedConsoleStream out(false), err(false);
    MapEnvironment env;
    StatusPrinter p(out, err, env);
    p.warning("plain");
    p.success("built");
    p.error("broke");
    p.success_stdout("to stdout");
    EXPECT_EQ(err.text(), "\xE2\x9A\xA0 plain\n\xE2\x9C\x93 built\n\xE2\x9C\x96 broke\n");
    EXPECT_EQ(out.text(), "\xE2\x9C\x93 to stdout\n");
  }
  {
    CapturedConsoleStream out(false), err(false);
    MapEnvironment env(Vars{{"CLICOLOR_FORCE", "1"}});
    StatusPrinter p(out, err, env);
    p.warning("m");
    p.success_stdout("s");
    EXPECT_EQ(err.text(), kYellowWarn + " m\n");
    EXPECT_EQ(out.text(), "\x1b[32m\xE2\x9C\x93\x1b[0m s\n");
    // Forced colour paints only the symbol, never the message. Accent uses cyan, as Cyan does in
    // paint.
    EXPECT_EQ(p.format(StatusKind::Accent, "*", "m"), "\x1b[36m*\x1b[0m m");
  }
  {
    // Standard output redirected, standard error a terminal: the flags are independent.
    CapturedConsoleStream out(false), err(true);
    MapEnvironment env;
    StatusPrinter p(out, err, env);
    p.success_stdout("s");
    p.warning("w");
    EXPECT_EQ(out.text(), "\xE2\x9C\x93 s\n");
    EXPECT_EQ(err.text(), kYellowWarn + " w\n");
  }
}

// NO_COLOR becomes set after stderr has fixed its colour but before stdout writes anything. Both
// stderr lines stay yellow, and the stdout line comes out plain.
TEST(BuildStatusLines, ColourIsDecidedAtTheFirstLineOfEachStream) {
  CapturedConsoleStream out(false), err(false);
  MapEnvironment env;
  StatusPrinter p(out, err, env);
  env.set("CLICOLOR_FORCE", "1");  // before the first stderr line: counts
  p.warning("a");
  env.set("NO_COLOR", "1");        // after it: ignored for stderr, but stdout decides now
  p.warning("b");
  p.success_stdout("c");
  EXPECT_EQ(err.text(), kYellowWarn + " a\n" + kYellowWarn + " b\n");
  EXPECT_EQ(out.text(), "\xE2\x9C\x93 c\n");
}

// Four threads each write 50 lines through the scoped printer at once. Cutting the output into
// fixed-size slices and matching each slice to one whole line shows that no line was split by
// another thread's bytes.
TEST(BuildStatusLines, ConcurrentLinesNeverInterleave) {
  CapturedConsoleStream out(false), err(false);
  MapEnvironment env(Vars{{"CLICOLOR_FORCE", "1"}});
  StatusPrinter p(out, err, env);
  ScopedStatusPrinter scope(p);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) print_warning_line("line");
    });
  for (auto& t : threads) t.join();
  std::string text = err.text();
  std::string expected_line = kYellowWarn + " line\n";
  // 200 lines = 4 threads × 50 lines each.
  ASSERT_EQ(text.size(), expected_line.size() * 200);
  for (std::size_t i = 0; i < text.size(); i += expected_line.size())
    EXPECT_EQ(text.substr(i, expected_line.size()), expected_line);
}

TEST(CliConsoleLines, StreamsFollowTheirOwnFlagsSetOnce) {
  CapturedConsoleStream out(false), err(true);
  MapEnvironment env;
  CliConsole console(out, err, env);
  ScopedCliConsole scope(console);
  cli_print_success("unset");  // before set-up everything is plain
  console.setup_colors();
  console.set_colors({true, false});  // already set: ignored
  cli_print_success("ok");
  cli_print_info("note");
  cli_print_warning("x");
  cli_print_error("bad");
  // Info lines go to stdout with their own symbol. stdout is not a terminal, so success and info
  // stay plain, while stderr, a terminal, paints warning and error.
  EXPECT_EQ(out.text(), "\xE2\x9C\x93 unset\n\xE2\x9C\x93 ok\n\xE2\x97\x8F note\n");
  EXPECT_EQ(err.text(), kYellowWarn + " x\n\x1b[31m\xE2\x9C\x96\x1b[0m bad\n");
}

TEST(CliConsoleLines, PaintersUseTheStandardOutputFlag) {
  CapturedConsoleStream out(false), err(false);
  MapEnvironment env(Vars{{"CLICOLOR_FORCE", "1"}});
  CliConsole console(out, err, env);
  ScopedCliConsole scope(console);
  console.setup_colors();
  // Padding counts characters, not bytes, and sits inside the colour codes. "ab" gets three spaces
  // to reach width 5, text longer than the width is not cut, and the accented word is 5 bytes but
  // 3 characters, so it gets one space to reach width 4.
  EXPECT_EQ(cli_paint_padded("ab", 5, PaintStyle::Cyan), "\x1b[36mab   \x1b[0m");
  EXPECT_EQ(cli_paint_padded("abcdefg", 5, PaintStyle::Cyan), "\x1b[36mabcdefg\x1b[0m");
  EXPECT_EQ(cli_paint_padded("\xC3\xA9t\xC3\xA9", 4, PaintStyle::Bold), "\x1b[1m\xC3\xA9t\xC3\xA9 \x1b[0m");
  EXPECT_EQ(cli_paint_dim("d"), "\x1b[2md\x1b[0m");
  EXPECT_EQ(cli_paint_bold("b"), "\x1b[1mb\x1b[0m");
  EXPECT_EQ(cli_paint_dim_if("d", false), "d");
  cli_print_success("s");
  EXPECT_EQ(out.text(), "\x1b[32m\xE2\x9C\x93\x1b[0m s\n");
}

}  // namespace
}  // namespace pelmor
