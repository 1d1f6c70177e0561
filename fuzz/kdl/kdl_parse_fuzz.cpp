// Any byte string must give a document or a ParseError: no crash, no sanitizer report, no
// unbounded recursion. A parsed tree is walked so every node and value is touched.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kdl/parse.h"

namespace {

std::size_t walk(const std::vector<kdl::Node>& nodes, std::size_t depth) {
  std::size_t n = 0;
  for (const auto& node : nodes) {
    n += node.name.size() + node.entries.size();
    for (const auto& e : node.entries) n += e.value.text.size();
    if (node.first_value()) ++n;
    if (node.property("key")) ++n;
    if (node.children) n += walk(*node.children, depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = kdl::parse_document(text, kdl::ParseOptions{.max_depth = 64});
  if (result.ok()) {
    volatile std::size_t sink = walk(result.value().nodes, 0);
    (void)sink;
  } else {
    volatile std::size_t sink = result.error().describe().size() + result.error().line;
    (void)sink;
  }
  return 0;
}
