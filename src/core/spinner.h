// The braille spinner shown on standard output during long waits of the command line. Only
// on a terminal; stopping it (or dropping the handle) clears its line.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/console.h"

namespace pelmor {

inline constexpr std::string_view kSpinnerFrames[] = {
    "\xE2\xA0\x8B", "\xE2\xA0\x99", "\xE2\xA0\xB9", "\xE2\xA0\xB8", "\xE2\xA0\xBC",
    "\xE2\xA0\xB4", "\xE2\xA0\xA6", "\xE2\xA0\xA7", "\xE2\xA0\x87", "\xE2\xA0\x8F"};
inline constexpr int kSpinnerFrameMillis = 80;
inline constexpr std::string_view kSpinnerClear = "\r\x1b[2K";

class Spinner {
 public:
  Spinner(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  Spinner(Spinner&&) noexcept = default;
  Spinner& operator=(Spinner&& other) noexcept;
  ~Spinner() { stop(); }

  // Stops the thread and waits for it; the line is blank afterwards. A second call does nothing.
  void stop();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// Draws frames until `stop` is set, then clears the line; the thread body of a spinner.
void run_spinner_loop(ConsoleStream& out, std::string message, bool color, const std::atomic<bool>& stop);

// A running spinner on the command line's standard output, or none when that is not a terminal
// (or no thread could be started).
std::optional<Spinner> start_spinner(std::string message);

// Stops and empties the handle; an empty handle is left alone.
void stop_spinner(std::optional<Spinner>& spinner);

}  // namespace pelmor
