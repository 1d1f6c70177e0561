/*
 * Connects the shared painting and colour helpers to a process-wide CliConsole. Colour flags are
 * stored once under std::call_once and published by a release store of set_, so colors() reports
 * both false until then. cli_console() returns the console installed by the innermost
 * ScopedCliConsole, or else a lazily built one over the real standard streams. The painters and
 * print functions look the console up on every call, so an installed console takes effect at once.
 */
#include "core/cli_console.h"

#include "core/utf8.h"

namespace pelmor {

bool cli_detect_color_support(const Environment& env, bool is_terminal) {
  // Under Utf8Only, a NO_COLOR or CLICOLOR_FORCE value that is not valid UTF-8 counts as unset.
  return decide_color(env, is_terminal, ColorEnvRule::Utf8Only);
}

bool cli_detect_color_support(bool is_terminal) {
  return cli_detect_color_support(process_environment(), is_terminal);
}

void CliConsole::setup_colors() {
  set_colors({cli_detect_color_support(env_, out_.is_terminal()),
              cli_detect_color_support(env_, err_.is_terminal())});
}

void CliConsole::set_colors(ColorSupport support) {
  // Only the first call stores anything; later calls are ignored even when they pass different
  // flags.
  std::call_once(once_, [&] {
    out_color_.store(support.out, std::memory_order_relaxed);
    err_color_.store(support.err, std::memory_order_relaxed);
    // This release store follows the two relaxed stores and pairs with the acquire load in
    // colors(). A reader that sees set_ true therefore also sees both flags.
    set_.store(true, std::memory_order_release);
  });
}

ColorSupport CliConsole::colors() const {
  if (!set_.load(std::memory_order_acquire)) return {};
  return {out_color_.load(std::memory_order_relaxed), err_color_.load(std::memory_order_relaxed)};
}

namespace {

std::atomic<CliConsole*> installed{nullptr};

}  // namespace

CliConsole& cli_console() {
  if (CliConsole* c = installed.load(std::memory_order_acquire)) return *c;
  // This function-local static is built on first use when no console is installed, and it lives
  // for the rest of the process.
  static CliConsole process_console(stdout_stream(), stderr_stream(), process_environment());
  return process_console;
}

ScopedCliConsole::ScopedCliConsole(CliConsole& console)
    : previous_(installed.exchange(&console, std::memory_order_acq_rel)) {}

ScopedCliConsole::~ScopedCliConsole() { installed.store(previous_, std::memory_order_release); }

std::string cli_paint(std::string_view text, bool enabled, PaintStyle style) { return paint(text, enabled, style); }

std::string cli_paint_stdout(std::string_view text, PaintStyle style) {
  return paint(text, cli_console().colors().out, style);
}

std::string cli_paint_dim(std::string_view text) { return cli_paint_stdout(text, PaintStyle::Dim); }
std::string cli_paint_bold(std::string_view text) { return cli_paint_stdout(text, PaintStyle::Bold); }
std::string cli_paint_dim_if(std::string_view text, bool enabled) { return paint(text, enabled, PaintStyle::Dim); }

std::string cli_paint_padded(std::string_view text, std::uint16_t width, PaintStyle style) {
  std::string padded(text);
  std::size_t len = utf8::length(text);
  // Width is counted in code points. "é" counts as one, so with width 4 three spaces are added. A
  // longer text is neither padded nor cut.
  if (len < width) padded.append(width - len, ' ');
  return cli_paint_stdout(padded, style);
}

std::string cli_format_status_line(std::string_view symbol, bool enabled, PaintStyle style,
                                   std::string_view message) {
  return format_symbol_line(symbol, enabled, style, message);
}

namespace {

void print_status(bool to_err, std::string_view symbol, PaintStyle style, std::string_view message) {
  CliConsole& c = cli_console();
  ColorSupport colors = c.colors();
  // Each line uses the flag of the stream it goes to, so a warning on a coloured standard error is
  // coloured even when standard output is not.
  write_console_line(to_err ? c.err() : c.out(),
                     format_symbol_line(symbol, to_err ? colors.err : colors.out, style, message));
}

}  // namespace

void cli_print_success(std::string_view message) { print_status(false, kSuccessSymbol, PaintStyle::Green, message); }
void cli_print_info(std::string_view message) { print_status(false, kInfoSymbol, PaintStyle::Dim, message); }
void cli_print_warning(std::string_view message) { print_status(true, kWarningSymbol, PaintStyle::Yellow, message); }
void cli_print_error(std::string_view message) { print_status(true, kErrorSymbol, PaintStyle::Red, message); }

}  // namespace pelmor
