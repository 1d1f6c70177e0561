// The status lines of the build, the dev server, the plugin host and the content code:
// "✓ message", "⚠ message", "✖ message", only the symbol coloured. Each stream decides its
// colour once, at its first line, from NO_COLOR, CLICOLOR_FORCE and the terminal test.
// The command line has its own set with other decisions (core/cli_console.h).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/console.h"

namespace pelmor {

// The kind's number is its order here; Accent (cyan) is for callers of format_status_line.
enum class StatusKind { Success, Error, Warning, Accent };

class StatusPrinter {
 public:
  StatusPrinter(ConsoleStream& out, ConsoleStream& err, const Environment& env)
      : out_(out), err_(err), env_(env) {}

  // The line without its line end, the symbol coloured when standard error is.
  std::string format(StatusKind kind, std::string_view symbol, std::string_view message);

  void success(std::string_view message);         // ✓ to standard error
  void success_stdout(std::string_view message);  // ✓ to standard output
  void warning(std::string_view message);         // ⚠ to standard error
  void error(std::string_view message);           // ✖ to standard error
  void info(std::string_view message);            // ● dim, to standard error

  // Each flag is decided on its first use and never again.
  bool stderr_color();
  bool stdout_color();

 private:
  ConsoleStream& out_;
  ConsoleStream& err_;
  const Environment& env_;
  std::once_flag err_once_, out_once_;
  bool err_color_ = false, out_color_ = false;
};

// The printer the functions below use: the process streams, unless a test installed another.
StatusPrinter& status_printer();

// Installs `printer` as status_printer() for this object's lifetime (tests capture lines so).
class ScopedStatusPrinter {
 public:
  explicit ScopedStatusPrinter(StatusPrinter& printer);
  ~ScopedStatusPrinter();
  ScopedStatusPrinter(const ScopedStatusPrinter&) = delete;
  ScopedStatusPrinter& operator=(const ScopedStatusPrinter&) = delete;

 private:
  StatusPrinter* previous_;
};

std::string format_status_line(StatusKind kind, std::string_view symbol, std::string_view message);
void print_success_line(std::string_view message);
void print_success_line_stdout(std::string_view message);
void print_warning_line(std::string_view message);
void print_error_line(std::string_view message);
void print_info_line(std::string_view message);

}  // namespace pelmor
