#include "protocol/warning_sink.h"

#include <cstdio>

namespace pelmor::protocol {

namespace {
class StderrWarnings : public WarningSink {
 public:
  void warn(std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::string text(line);
    text += '\n';
    // A failed write (closed stream) is ignored: a warning never stops the work.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
  }

 private:
  std::mutex mutex_;
};
}  // namespace

WarningSink& stderr_warnings() {
  static StderrWarnings sink;
  return sink;
}

}  // namespace pelmor::protocol
