// Any text as site.kdl must give settings or a ConfigError message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/site_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = pelmor::parse_site_settings(text, "/nonexistent");
  volatile std::size_t sink = result.ok() ? pelmor::list_site_languages(result.value()).size()
                                          : result.error().display().size();
  (void)sink;
  return 0;
}
