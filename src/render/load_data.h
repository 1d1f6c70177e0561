// Data loading for templates: JSON, TOML, YAML and CSV from a static file or a remote http(s)
// URL. Remote reads stream under a byte cap, a time-out and a redirect limit; nothing is cached.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace pelmor {

struct FetchOptions {
  std::chrono::milliseconds timeout{15000};  // the whole request
  std::size_t max_bytes = 10485760;          // 10 MiB; a body of exactly this size is accepted
  long max_redirects = 5;
};

// `bytes` read in the format its extension names ("json", "toml", "yaml", "yml", "csv"; exact,
// case-sensitive). Fails with the reading texts: "not utf-8: {}", "invalid json: {}",
// "invalid toml: {}", "toml convert: {}", "invalid yaml: {}", "csv headers: {}",
// "csv record: {}" or "unsupported format `.{}` (use json/toml/yaml/csv)".
Result<nlohmann::json> read_data_text(std::string_view bytes, std::string_view extension);

// CSV with double-quote quoting: one object per record after the header row, header text to
// field text. Fails with "csv headers: {}" or "csv record: {}".
Result<nlohmann::json> read_csv_records(std::string_view text);

// GETs `url` and reads the body in the format of its path's extension. Fails with "http client: {}",
// "fetch: {}", "http status {} {}", "read body: {}", "response exceeds 10 MiB cap",
// "url parse: {}" or a reading text of read_data_text.
Result<nlohmann::json> fetch_remote_data(const std::string& url, const FetchOptions& options = {});

// The reason phrase of an HTTP status code ("Not Found"), empty when it has none.
std::string_view http_reason_phrase(long status);

}  // namespace pelmor
