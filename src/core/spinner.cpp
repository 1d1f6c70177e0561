/*
 * Runs a terminal spinner on its own thread, which redraws one line every kSpinnerFrameMillis
 * until a shared atomic flag is set. start_spinner creates the flag and the thread and wraps them
 * in a Spinner. stop() sets the flag and joins the thread, and the destructor and move assignment
 * both call it.
 */
#include "core/spinner.h"

#include <chrono>
#include <system_error>

#include "core/cli_console.h"

namespace pelmor {

Spinner& Spinner::operator=(Spinner&& other) noexcept {
  if (this != &other) {
    // The current thread is stopped and joined before being replaced, since assigning over a
    // joinable std::thread terminates the program.
    stop();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Spinner::stop() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
  stop_.reset();
}

void run_spinner_loop(ConsoleStream& out, std::string message, bool color, const std::atomic<bool>& stop) {
  std::size_t frame = 0;
  const std::size_t count = std::size(kSpinnerFrames);
  while (!stop.load()) {
    // The leading carriage return overwrites the previous frame on the same line.
    std::string text = "\r";
    text += paint(kSpinnerFrames[frame], color, PaintStyle::Cyan);
    text += ' ';
    text += message;
    out.write(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpinnerFrameMillis));
    frame = (frame + 1) % count;
  }
  out.write(kSpinnerClear);
}

std::optional<Spinner> start_spinner(std::string message) {
  CliConsole& console = cli_console();
  ConsoleStream& out = console.out();
  if (!out.is_terminal()) return std::nullopt;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  bool color = console.colors().out;
  try {
    std::thread thread([&out, stop, message = std::move(message), color]() mutable {
      run_spinner_loop(out, std::move(message), color, *stop);
    });
    return Spinner(std::move(stop), std::move(thread));
  } catch (const std::system_error&) {
    return std::nullopt;  // the work it decorates goes on without it
  }
}

void stop_spinner(std::optional<Spinner>& spinner) {
  if (spinner) spinner->stop();
  spinner.reset();
}

}  // namespace pelmor
