/*
 * Implements painting, the colour decision and the output streams. paint wraps text in a style's
 * escape sequence followed by kPaintReset. decide_color checks NO_COLOR first, then
 * CLICOLOR_FORCE, then the terminal test. FileConsoleStream writes through stdio while holding the
 * stream lock, and CapturedConsoleStream appends under a mutex. write_console_line builds the line
 * and its newline into one string, so each line is a single write.
 */
#include "core/console.h"

#include <unistd.h>

#include "core/utf8.h"

namespace pelmor {

std::string_view paint_sequence(PaintStyle style) {
  switch (style) {
    case PaintStyle::Green: return "\x1b[32m";
    case PaintStyle::Red: return "\x1b[31m";
    case PaintStyle::Yellow: return "\x1b[33m";
    case PaintStyle::Cyan: return "\x1b[36m";
    case PaintStyle::Dim: return "\x1b[2m";
    case PaintStyle::Bold: return "\x1b[1m";
  }
  // Reached only for a value outside the listed enumerators, and it then paints nothing before the
  // text.
  return "";
}

std::string paint(std::string_view text, bool enabled, PaintStyle style) {
  if (!enabled) return std::string(text);
  std::string out;
  auto seq = paint_sequence(style);
  out.reserve(seq.size() + text.size() + kPaintReset.size());
  out.append(seq).append(text).append(kPaintReset);
  return out;
}

std::string format_symbol_line(std::string_view symbol, bool enabled, PaintStyle style,
                               std::string_view message) {
  std::string out = paint(symbol, enabled, style);
  out += ' ';
  out.append(message);
  return out;
}

namespace {

std::optional<std::string> read_var(const Environment& env, std::string_view name, ColorEnvRule rule) {
  auto v = env.get(name);
  // Under Utf8Only an invalid value becomes unset instead of counting as a non-empty value.
  if (v && rule == ColorEnvRule::Utf8Only && !utf8::is_valid(*v)) return std::nullopt;
  return v;
}

}  // namespace

bool decide_color(const Environment& env, bool is_terminal, ColorEnvRule rule) {
  auto no_color = read_var(env, "NO_COLOR", rule);
  // NO_COLOR wins over everything else: NO_COLOR=1 together with CLICOLOR_FORCE=1 gives false.
  if (no_color && !no_color->empty()) return false;
  auto force = read_var(env, "CLICOLOR_FORCE", rule);
  if (force && !force->empty() && *force != "0") return true;
  return is_terminal;
}

void FileConsoleStream::write(std::string_view text) {
  // The lock is held across both the write and the flush, so one call's text stays together
  // against other threads writing to the same FILE.
  flockfile(file_);
  (void)fwrite_unlocked(text.data(), 1, text.size(), file_);
  (void)fflush_unlocked(file_);
  funlockfile(file_);
}

bool FileConsoleStream::is_terminal() const { return ::isatty(fileno(file_)) == 1; }

void CapturedConsoleStream::write(std::string_view text) {
  std::lock_guard lock(mu_);
  text_.append(text);
}

std::string CapturedConsoleStream::text() const {
  std::lock_guard lock(mu_);
  return text_;
}

void write_console_line(ConsoleStream& stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  // Line and newline go out in one write, so text from another writer cannot land between them.
  text.append(line).push_back('\n');
  stream.write(text);
}

ConsoleStream& stdout_stream() {
  static FileConsoleStream s(stdout);
  return s;
}

ConsoleStream& stderr_stream() {
  static FileConsoleStream s(stderr);
  return s;
}

}  // namespace pelmor
