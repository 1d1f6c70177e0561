// Captures the status lines ("⚠ …") a renderer prints, uncoloured, for the test's lifetime.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/status_line.h"

namespace pelmor::testing {

class CapturedStatus {
 public:
  CapturedStatus() : printer_(out_, err_, env_), scope_(printer_) {}
  std::string text() const { return err_.text(); }

 private:
  CapturedConsoleStream out_, err_;
  MapEnvironment env_{{{"NO_COLOR", "1"}}};
  StatusPrinter printer_;
  ScopedStatusPrinter scope_;
};

}  // namespace pelmor::testing
