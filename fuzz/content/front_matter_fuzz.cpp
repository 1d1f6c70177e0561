// Any bytes through the front-matter splitter and both readers: errors are fine, crashes,
// hangs and runaway alias expansion are not.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "content/front_matter.h"
#include "content/slug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = pelmor::parse_front_matter(text);
  if (parsed.ok()) {
    auto json = pelmor::front_matter_to_flat_json(parsed.value().front_matter);
    (void)json;
  }
  (void)pelmor::yaml_front_matter_to_json(text);
  (void)pelmor::toml_front_matter_to_json(text);
  (void)pelmor::to_slug(text);
  return 0;
}
