// Where the plugin host's plain warning lines go ("warn: plugin `x` on_seo failed, ..."):
// standard error in the program, a buffer in tests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::protocol {

class WarningSink {
 public:
  virtual ~WarningSink() = default;
  // Writes one line; the sink adds the newline.
  virtual void warn(std::string_view line) = 0;
};

// The process-wide sink writing to standard error; a closed stream drops the line.
WarningSink& stderr_warnings();

// Keeps every line, for tests.
class CapturedWarnings : public WarningSink {
 public:
  void warn(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pelmor::protocol
