// Lexes and parses arbitrary bytes as a template: any input must give a template or a syntax
// error, never a crash, a hang or unbounded recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jinja/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static jinja::Environment env;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto t = env.from_string(source, "fuzz.html");
  if (!t.ok()) (void)t.error().message();
  return 0;
}
