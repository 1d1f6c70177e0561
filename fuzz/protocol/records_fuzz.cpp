// Any plugin output either fails with a positioned message or reads to records that write back
// and read again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/output_records.h"
#include "protocol/record_json.h"
#include "protocol/seo_records.h"
#include "protocol/site_records.h"

namespace {
template <class T>
void check(std::string_view text) {
  auto first = pelmor::protocol::read_record_json<T>(text);
  if (!first.ok()) {
    if (first.error().message().find(" at line ") == std::string::npos) std::abort();
    return;
  }
  auto written = pelmor::protocol::write_record_json(*first);
  auto again = pelmor::protocol::read_record_json<T>(written);
  if (!again.ok() || pelmor::protocol::write_record_json(*again) != written) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check<pelmor::protocol::SeoMeta>(text);
  check<std::vector<pelmor::protocol::InjectTag>>(text);
  check<pelmor::protocol::DiscoveryOutput>(text);
  check<pelmor::protocol::FeedOutput>(text);
  check<pelmor::protocol::SitemapOutput>(text);
  return 0;
}
