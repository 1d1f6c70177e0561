// Any bytes through both pre-passes and the HTML writer: nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace pelmor::markdown;
  // The same text is rendered twice, once with these hooks and once with default options.
  MarkdownOptions options;
  // The outcome depends on the shortcode name's length modulo 3, so mutated inputs reach all three
  // paths: no output, a failure, or wrapped HTML; e.g. a name of length 4 fails.
  options.shortcode_handler = [](std::string_view name, const nlohmann::json& args,
                                 std::optional<std::string_view> body) -> pelmor::Result<std::optional<std::string>> {
    if (name.size() % 3 == 0) return std::optional<std::string>();
    if (name.size() % 3 == 1) return pelmor::fail(pelmor::Error("no"));
    return std::optional<std::string>("<b>" + args.dump() + std::string(body.value_or("")) + "</b>");
  };
  // An empty path stays unresolved; any other path `p` becomes "/p/".
  options.link_resolver = [](std::string_view path) -> std::optional<std::string> {
    if (path.empty()) return std::nullopt;
    return "/" + std::string(path) + "/";
  };
  (void)render_markdown_with(text, options);
  (void)render_markdown(text);
  return 0;
}
