// The console look shared by every printer: the paint styles and their escape sequences, the
// status symbols, the colour decision from the environment, and the output streams that
// printers write to (real descriptors in the program, captured text in tests).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace pelmor {

// In this order; the order is the style's number.
enum class PaintStyle { Green, Red, Yellow, Cyan, Dim, Bold };

inline constexpr std::string_view kPaintReset = "\x1b[0m";

// The sequence written before a text painted in `style`.
std::string_view paint_sequence(PaintStyle style);

// The style's sequence, `text` and the reset when `enabled`; otherwise `text` unchanged.
std::string paint(std::string_view text, bool enabled, PaintStyle style);

inline constexpr std::string_view kSuccessSymbol = "\xE2\x9C\x93";  // ✓
inline constexpr std::string_view kInfoSymbol = "\xE2\x97\x8F";     // ●
inline constexpr std::string_view kWarningSymbol = "\xE2\x9A\xA0";  // ⚠ (no variation selector)
inline constexpr std::string_view kErrorSymbol = "\xE2\x9C\x96";    // ✖

// The symbol painted in `style` when `enabled`, one space, then the message as given.
std::string format_symbol_line(std::string_view symbol, bool enabled, PaintStyle style,
                               std::string_view message);

// How the colour variables are read. The build counts any bytes as a value; the command line
// counts a value that is not valid UTF-8 as unset.
enum class ColorEnvRule { AnyBytes, Utf8Only };

// Whether a stream is coloured: never when NO_COLOR is set and not empty; otherwise when
// CLICOLOR_FORCE is set, not empty and not "0"; otherwise exactly when it is a terminal.
bool decide_color(const Environment& env, bool is_terminal, ColorEnvRule rule);

// A destination for console text. Each call is one write; write failures are ignored.
class ConsoleStream {
 public:
  virtual ~ConsoleStream() = default;
  virtual void write(std::string_view text) = 0;
  virtual bool is_terminal() const = 0;
};

// A C stdio stream, written and flushed under its lock so lines never interleave.
class FileConsoleStream final : public ConsoleStream {
 public:
  explicit FileConsoleStream(std::FILE* file) : file_(file) {}
  void write(std::string_view text) override;
  bool is_terminal() const override;

 private:
  std::FILE* file_;
};

// Collects what is written, for tests; `terminal` is what the terminal test answers.
class CapturedConsoleStream final : public ConsoleStream {
 public:
  explicit CapturedConsoleStream(bool terminal = false) : terminal_(terminal) {}
  void write(std::string_view text) override;
  bool is_terminal() const override { return terminal_; }
  std::string text() const;

 private:
  bool terminal_;
  mutable std::mutex mu_;
  std::string text_;
};

// Writes `line` and "\n" in one write.
void write_console_line(ConsoleStream& stream, std::string_view line);

// The process's standard output and standard error.
ConsoleStream& stdout_stream();
ConsoleStream& stderr_stream();

}  // namespace pelmor
