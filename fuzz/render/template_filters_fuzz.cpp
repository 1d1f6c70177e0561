// Template-supplied texts through the filters and data readers that parse them: format
// descriptions, regex patterns with replacements, Base64, CSV and slugs. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/date_format.h"
#include "render/library_filters.h"
#include "render/load_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the pattern or format, the rest the subject.
  auto nl = text.find('\n');
  std::string_view head = text.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  (void)pelmor::format_date_text("2024-02-29", head);
  (void)pelmor::format_now(std::chrono::system_clock::time_point{}, head);
  (void)pelmor::regex_replace_text(rest, head, "[$1${name}$$]");
  (void)pelmor::base64_decode(text);
  (void)pelmor::base64_encode(text);
  (void)pelmor::read_csv_records(text);
  (void)pelmor::slugify_text(text, true);
  return 0;
}
