// Any byte string either fails with a positioned error or reads to a value that writes back and
// reads again to the same value.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pelmor::json::parse_json(text);
  if (!value.ok()) {
    if (value.error().message().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto again = pelmor::json::parse_json(pelmor::json::write_json_value(*value));
  if (!again.ok()) std::abort();
  if (pelmor::json::write_json_value(*again) != pelmor::json::write_json_value(*value)) std::abort();
  return 0;
}
