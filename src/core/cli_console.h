// The console of the command line: colour decided once at start-up for standard output and
// standard error, the painters, and the status lines ✓ and ● on standard output, ⚠ and ✖ on
// standard error. The build prints through its own set (core/status_line.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/console.h"

namespace pelmor {

// The two colour flags; both false until set.
struct ColorSupport {
  bool out = false;
  bool err = false;
};

// Whether to colour a stream; a colour variable that is not valid UTF-8 counts as unset.
bool cli_detect_color_support(const Environment& env, bool is_terminal);
bool cli_detect_color_support(bool is_terminal);  // the process environment

class CliConsole {
 public:
  CliConsole(ConsoleStream& out, ConsoleStream& err, const Environment& env)
      : out_(out), err_(err), env_(env) {}

  // Decides both flags from the terminal tests; once set, later calls keep the first pair.
  void setup_colors();
  // Stores `support` unless the flags are already set.
  void set_colors(ColorSupport support);
  ColorSupport colors() const;

  ConsoleStream& out() { return out_; }
  ConsoleStream& err() { return err_; }
  const Environment& env() const { return env_; }

 private:
  ConsoleStream& out_;
  ConsoleStream& err_;
  const Environment& env_;
  std::once_flag once_;
  std::atomic<bool> set_{false}, out_color_{false}, err_color_{false};
};

// The console the functions below use: the process streams unless a test installed another.
CliConsole& cli_console();

// Installs `console` as cli_console() for this object's lifetime.
class ScopedCliConsole {
 public:
  explicit ScopedCliConsole(CliConsole& console);
  ~ScopedCliConsole();
  ScopedCliConsole(const ScopedCliConsole&) = delete;
  ScopedCliConsole& operator=(const ScopedCliConsole&) = delete;

 private:
  CliConsole* previous_;
};

// The style's sequence, the text and the reset when enabled; otherwise the text.
std::string cli_paint(std::string_view text, bool enabled, PaintStyle style);
std::string cli_paint_stdout(std::string_view text, PaintStyle style);
std::string cli_paint_dim(std::string_view text);
std::string cli_paint_bold(std::string_view text);
std::string cli_paint_dim_if(std::string_view text, bool enabled);
// Left-aligns in `width` characters (code points), then paints with the standard-output flag;
// a longer text is kept whole.
std::string cli_paint_padded(std::string_view text, std::uint16_t width, PaintStyle style);

std::string cli_format_status_line(std::string_view symbol, bool enabled, PaintStyle style,
                                   std::string_view message);
void cli_print_success(std::string_view message);  // ✓ standard output
void cli_print_info(std::string_view message);     // ● standard output
void cli_print_warning(std::string_view message);  // ⚠ standard error
void cli_print_error(std::string_view message);    // ✖ standard error

}  // namespace pelmor
