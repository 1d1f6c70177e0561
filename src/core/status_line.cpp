/*
 * Formats and writes symbol-prefixed status lines through a StatusPrinter. status_printer()
 * returns the printer a ScopedStatusPrinter installed in an atomic pointer, or else a process-wide
 * printer built on first use, and every print_ function goes through it. Each printer decides
 * colour per stream lazily with std::call_once, so concurrent first lines agree.
 */
#include "core/status_line.h"

namespace pelmor {

namespace {

PaintStyle kind_style(StatusKind kind) {
  switch (kind) {
    case StatusKind::Success: return PaintStyle::Green;
    case StatusKind::Error: return PaintStyle::Red;
    case StatusKind::Warning: return PaintStyle::Yellow;
    case StatusKind::Accent: return PaintStyle::Cyan;
  }
  // Reached only for a value outside the enum's four members.
  return PaintStyle::Cyan;
}

std::atomic<StatusPrinter*> installed{nullptr};

}  // namespace

bool StatusPrinter::stderr_color() {
  std::call_once(err_once_, [&] { err_color_ = decide_color(env_, err_.is_terminal(), ColorEnvRule::AnyBytes); });
  return err_color_;
}

bool StatusPrinter::stdout_color() {
  std::call_once(out_once_, [&] { out_color_ = decide_color(env_, out_.is_terminal(), ColorEnvRule::AnyBytes); });
  return out_color_;
}

std::string StatusPrinter::format(StatusKind kind, std::string_view symbol, std::string_view message) {
  // format always consults standard error's colour, so success_stdout builds its own line with
  // standard output's flag instead.
  return format_symbol_line(symbol, stderr_color(), kind_style(kind), message);
}

void StatusPrinter::success(std::string_view message) {
  write_console_line(err_, format(StatusKind::Success, kSuccessSymbol, message));
}

void StatusPrinter::success_stdout(std::string_view message) {
  write_console_line(out_, format_symbol_line(kSuccessSymbol, stdout_color(), PaintStyle::Green, message));
}

void StatusPrinter::warning(std::string_view message) {
  write_console_line(err_, format(StatusKind::Warning, kWarningSymbol, message));
}

void StatusPrinter::error(std::string_view message) {
  write_console_line(err_, format(StatusKind::Error, kErrorSymbol, message));
}

void StatusPrinter::info(std::string_view message) {
  // info uses a fixed dim style rather than a StatusKind.
  write_console_line(err_, format_symbol_line(kInfoSymbol, stderr_color(), PaintStyle::Dim, message));
}

StatusPrinter& status_printer() {
  if (StatusPrinter* p = installed.load(std::memory_order_acquire)) return *p;
  static StatusPrinter process_printer(stdout_stream(), stderr_stream(), process_environment());
  return process_printer;
}

// The previous pointer is kept and restored by the destructor, so nested scopes must end in the
// reverse order of their creation.
ScopedStatusPrinter::ScopedStatusPrinter(StatusPrinter& printer)
    : previous_(installed.exchange(&printer, std::memory_order_acq_rel)) {}

ScopedStatusPrinter::~ScopedStatusPrinter() { installed.store(previous_, std::memory_order_release); }

std::string format_status_line(StatusKind kind, std::string_view symbol, std::string_view message) {
  return status_printer().format(kind, symbol, message);
}
void print_success_line(std::string_view message) { status_printer().success(message); }
void print_success_line_stdout(std::string_view message) { status_printer().success_stdout(message); }
void print_warning_line(std::string_view message) { status_printer().warning(message); }
void print_error_line(std::string_view message) { status_printer().error(message); }
void print_info_line(std::string_view message) { status_printer().info(message); }

}  // namespace pelmor
