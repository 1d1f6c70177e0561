/*
 * Turns data-file bytes into JSON values for templates, from text already in memory or from an
 * http(s) response. read_data_text first rejects bytes that are not UTF-8, then picks the JSON,
 * TOML, YAML or CSV reader by exact extension; the CSV reader builds an array of header-keyed
 * objects. fetch_remote_data drives a curl easy handle whose write callback collects the body into
 * a BodySink under the byte cap and stops on a non-2xx status. It then turns the transfer outcome
 * into one error text, takes the extension from the URL's path and hands the body to
 * read_data_text, with http_reason_phrase naming failed statuses.
 */
#include "render/load_data.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "content/front_matter.h"
#include "core/json_reader.h"
#include "core/utf8.h"

namespace pelmor {

namespace {

// Walks the text one code point at a time with utf8::decode_next, which moves `next` past the
// bytes it read. A kReplacement result counts as malformed unless it came from the literal
// three-byte encoding. The result is the offset of the offending sequence's first byte, or npos
// when none is found.
std::size_t first_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    std::size_t next = pos;
    char32_t cp = utf8::decode_next(text, next);
    if (cp == utf8::kReplacement) {
      // A literal U+FFFD is three valid bytes; anything else decoding to it is broken.
      if (!(next - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) return at;
    }
    pos = next;
  }
  return std::string_view::npos;
}

}  // namespace

// A character-by-character state machine: `quoted` while inside double quotes, `field_started`
// once a field has content or an opening quote, and `record_started` once a non-newline character
// begins a record. Lines are counted on each \n, including those inside quoted fields, so errors
// can name the line where a record or an unterminated quote began. The first record is the header,
// and each later record becomes one object.
Result<nlohmann::json> read_csv_records(std::string_view text) {
  // Splits into records of fields; a quoted field may hold commas, newlines and doubled quotes.
  std::vector<std::vector<std::string>> records;
  // Parallel to `records`: record_lines[r] is the line record r started on, used by the
  // field-count error.
  std::vector<std::size_t> record_lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, field_started = false, record_started = false;
  std::size_t line = 1, record_line = 1, quote_line = 1;
  // The clear() after the move leaves `field` as a known empty string for the next field.
  auto end_field = [&] {
    fields.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  // Pushes only when a record actually started, so a trailing newline followed by this final call
  // adds nothing. The pending field is always closed, so "a," gives two fields, the second empty.
  auto end_record = [&] {
    if (record_started) {
      end_field();
      records.push_back(std::move(fields));
      record_lines.push_back(record_line);
    }
    fields.clear();
    record_started = false;
  };
  // A leading UTF-8 byte-order mark would otherwise become part of the first header name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!record_started) {
      if (c == '\n' || c == '\r') {  // blank lines hold no record
        // Only \n counts a line here, so a blank CRLF line between records advances `line` once.
        if (c == '\n') ++line;
        continue;
      }
      record_started = true;
      // Keeps the line where this record began, even when quoted newlines move `line` on later.
      record_line = line;
    }
    if (quoted) {
      // Inside quotes, "" is an escaped quote. A single quote ends quoting but not the field, so
      // `"ab"c` yields the field abc.
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Newlines inside quotes stay in the field text.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens quoting only at the very start of a field. In unquoted text such as a"b it is
    // kept literally.
    if (c == '"' && !field_started) {
      quoted = true;
      field_started = true;
      quote_line = line;
    } else if (c == ',') {
      end_field();
    } else if (c == '\n' || c == '\r') {
      // CRLF is taken as one terminator; a bare \r also ends the record.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      end_record();
    } else {
      field += c;
      field_started = true;
    }
  }
  if (quoted) {
    std::string where = "unterminated quoted field starting on line " + std::to_string(quote_line);
    return fail(Error(records.empty() ? "csv headers: " + where : "csv record: " + where));
  }
  // Closes the last record when the text has no trailing newline.
  end_record();
  nlohmann::json out = nlohmann::json::array();
  // Empty or blank input gives []; a header row alone also gives [], since the loop below has no
  // records to visit.
  if (records.empty()) return out;
  const auto& header = records[0];
  for (std::size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() != header.size()) {
      return fail(Error("csv record: record on line " + std::to_string(record_lines[r]) + " has " +
                        std::to_string(records[r].size()) + " fields, the header row has " +
                        std::to_string(header.size())));
    }
    nlohmann::json row = nlohmann::json::object();
    // Header text is used as the key unchanged. When two columns share a name, the later column's
    // value overwrites the earlier one in the object.
    for (std::size_t f = 0; f < header.size(); ++f) row[header[f]] = std::move(records[r][f]);
    out.push_back(std::move(row));
  }
  return out;
}

// The UTF-8 check runs before any parser, so every format reports bad bytes the same way, with
// their byte offset.
Result<nlohmann::json> read_data_text(std::string_view bytes, std::string_view extension) {
  if (std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    return fail(Error("not utf-8: invalid UTF-8 sequence at byte " + std::to_string(bad)));
  }
  if (extension == "json") {
    auto value = json::parse_json(bytes);
    if (!value.ok()) return fail(Error("invalid json: " + value.error().full_text()));
    return std::move(value).value();
  }
  if (extension == "toml") {
    auto value = toml_front_matter_to_json(bytes);
    if (!value.ok()) {
      const auto& e = value.error();
      // An error of kind TomlSer is reported as a conversion failure; any other kind is reported
      // as invalid TOML.
      return fail(Error((e.kind == ContentErrorKind::TomlSer ? "toml convert: " : "invalid toml: ") + e.detail));
    }
    return std::move(value).value();
  }
  if (extension == "yaml" || extension == "yml") {
    auto value = yaml_front_matter_to_json(bytes);
    if (!value.ok()) return fail(Error("invalid yaml: " + value.error().detail));
    return std::move(value).value();
  }
  // CSV errors are returned as they are, since read_csv_records already prefixes them.
  if (extension == "csv") return read_csv_records(bytes);
  // Any other extension fails here, including the empty one a URL path without an extension
  // yields, which reads "unsupported format `.`".
  return fail(Error("unsupported format `." + std::string(extension) + "` (use json/toml/yaml/csv)"));
}

// Only the listed codes have a phrase. Any other status, including 0 when no response arrived,
// gives empty, and fetch_remote_data then omits the phrase.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue"; case 101: return "Switching Protocols"; case 103: return "Early Hints";
    case 200: return "OK"; case 201: return "Created"; case 202: return "Accepted";
    case 203: return "Non-Authoritative Information"; case 204: return "No Content"; case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices"; case 301: return "Moved Permanently"; case 302: return "Found";
    case 303: return "See Other"; case 304: return "Not Modified"; case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request"; case 401: return "Unauthorized"; case 402: return "Payment Required";
    case 403: return "Forbidden"; case 404: return "Not Found"; case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable"; case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout"; case 409: return "Conflict"; case 410: return "Gone";
    case 411: return "Length Required"; case 412: return "Precondition Failed"; case 413: return "Payload Too Large";
    case 414: return "URI Too Long"; case 415: return "Unsupported Media Type"; case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed"; case 418: return "I'm a teapot"; case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity"; case 425: return "Too Early"; case 426: return "Upgrade Required";
    case 428: return "Precondition Required"; case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large"; case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error"; case 501: return "Not Implemented"; case 502: return "Bad Gateway";
    case 503: return "Service Unavailable"; case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported"; case 511: return "Network Authentication Required";
    default: return "";
  }
}

namespace {

// Shared between fetch_remote_data and write_body through CURLOPT_WRITEDATA. The two flags record
// why the callback stopped the transfer, so the caller can tell these cases apart from curl's own
// errors.
struct BodySink {
  CURL* curl = nullptr;
  std::string body;
  std::size_t max_bytes = 0;
  bool over_cap = false;
  bool bad_status = false;
};

// Returning fewer bytes than handed in makes curl abort the transfer. The status is read on each
// chunk, so the body of a non-2xx response is never stored.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    sink->bad_status = true;
    return 0;  // nothing of an error body is needed
  }
  // Compares against the room left rather than adding, so the sum cannot overflow. For example,
  // with max_bytes 10, 8 bytes held and a 3-byte chunk, 3 > 2 stops the transfer, while a chunk
  // that exactly fills the cap is accepted.
  if (n > sink->max_bytes - sink->body.size()) {
    sink->over_cap = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Deleters for unique_ptr, so every early return frees the curl handles.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The extension of the last segment of a URL path, "" when it has none or starts with its dot.
std::string url_path_extension(std::string_view path) {
  // For example, "/data/items.json" gives "json", while "/data/.env", "/data/" and "/a.b/c" all
  // give "".
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace

// Sets up one easy handle per call, performs a GET and checks outcomes in a fixed order: status
// first, then the size cap, then other curl errors. Only after those checks does it parse the
// URL's path for the extension and read the body.
Result<nlohmann::json> fetch_remote_data(const std::string& url, const FetchOptions& options) {
  static std::once_flag init;
  // curl_global_init must run before any easy handle exists; call_once makes it run once even when
  // several threads fetch at the same time.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(Error("http client: cannot create a curl handle"));
  // Zeroed so an empty first byte later means curl wrote no detail message and curl_easy_strerror
  // is used instead.
  char errbuf[CURL_ERROR_SIZE] = {0};
  BodySink sink;
  sink.curl = curl.get();
  sink.max_bytes = options.max_bytes;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Stops curl from using signals for its timeouts, which matters when fetches run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed, both for the first request and for every redirect target.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Lets curl refuse early when the server announces a larger size; the callback's own check still
  // covers bodies sent without a declared length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "pelmor");
  // An empty string accepts every encoding curl supports; the callback then counts the decoded
  // bytes against the cap.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Checked first, because a callback abort on a non-2xx status surfaces as a curl write error. A
  // non-2xx status with CURLE_OK happens when the response had no body, so the callback never ran.
  if (sink.bad_status || (rc == CURLE_OK && (status < 200 || status > 299))) {
    std::string text = "http status " + std::to_string(status);
    if (auto reason = http_reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
    return fail(Error(std::move(text)));
  }
  if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED) return fail(Error("response exceeds 10 MiB cap"));
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] != 0 ? errbuf : curl_easy_strerror(rc);
    // Failures after the headers arrived are body failures; everything before is the fetch.
    bool in_body = status >= 200 && status <= 299 &&
                   (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_BAD_CONTENT_ENCODING ||
                    rc == CURLE_OPERATION_TIMEDOUT);
    return fail(Error((in_body ? "read body: " : "fetch: ") + why));
  }
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed) return fail(Error("url parse: out of memory"));
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); uc != CURLUE_OK) {
    return fail(Error(std::string("url parse: ") + curl_url_strerror(uc)));
  }
  char* path = nullptr;
  if (CURLUcode uc = curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0); uc != CURLUE_OK) {
    return fail(Error(std::string("url parse: ") + curl_url_strerror(uc)));
  }
  std::string extension = url_path_extension(path);
  // The path string belongs to curl and is freed with curl_free once it has been copied.
  curl_free(path);
  return read_data_text(sink.body, extension);
}

}  // namespace pelmor
