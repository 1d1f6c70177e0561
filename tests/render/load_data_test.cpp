/*
 * Checks load_data, the template global that reads JSON, TOML, YAML and CSV files, then
 * fetch_remote_data against a loopback HTTP server, then read_csv_records on its own. Local paths
 * are looked up under static/ first and then the site root. A path may not climb out of the site.
 * A false `required` argument turns failures into None. Remote fetches choose the parser from the
 * URL path's extension. They report HTTP status errors and enforce a 10 MiB body cap, a timeout
 * and a redirect limit. Every load reads the file again.
 */
#include "render/load_data.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library_test_support.h"
#include "loopback_http_server.h"
#include "render/site_functions.h"

namespace pelmor {
namespace {

using testing_support::HttpReply;
using testing_support::LoopbackHttpServer;
using testing_support::render_text;
using testing_support::TempDir;

using Row = testing_support::TemplateRow;

class LoadData : public ::testing::Test {
 protected:
  // The tree is built to force each lookup case. a.json exists both in static/data and in data, to
  // show static wins. static/dir.json is a directory, made by writing a file inside it, so the
  // lookup falls through to the root file. outside.json sits beside the site for the escape case.
  // latin.json holds a Latin-1 byte, to trigger the UTF-8 check.
  void SetUp() override {
    dir_.write("site/static/data/a.json", R"({"b": [1, 2], "a": "x"})");
    dir_.write("site/data/a.json", R"({"from": "root"})");
    dir_.write("site/data/root.json", R"({"from": "root"})");
    dir_.write("site/static/dir.json/inner", "");
    dir_.write("site/dir.json", R"("root file")");
    dir_.write("site/static/c.toml", "title = \"T\"\nwhen = 2024-03-01\n[sub]\nn = 1\n");
    dir_.write("site/static/d.yaml", "list:\n  - 1\n  - two\n");
    dir_.write("site/static/d.yml", "k: v\n");
    dir_.write("site/static/people.csv", "name,age,city\nAda,36,\"London, UK\"\n\"Bob \"\"B\"\"\",7,Paris\n");
    dir_.write("site/static/crlf.csv", "b,a\r\n1,2\r\n\r\n3,4\r\n");
    dir_.write("site/static/header.csv", "only,headers\n");
    dir_.write("site/static/extra.csv", "a,b\n1,2\n1,2,3\n");
    dir_.write("site/static/open.csv", "a,b\n\"1,2\n");
    dir_.write("site/static/CAPS.JSON", "{}");
    dir_.write("site/static/bad.json", "{");
    dir_.write("site/static/bad.toml", "= 1");
    dir_.write("site/static/bad.yaml", "a: [1");
    dir_.write("site/static/latin.json", "\"caf\xe9\"");
    dir_.write("site/static/notes.txt", "hi");
    dir_.write("outside.json", "{}");
    // The site directory is the root that load_data resolves against and confines paths to.
    auto ctx = std::make_shared<BuiltinContext>();
    ctx->root = dir_.path() / "site";
    register_globals(env_, ctx);
  }
  std::string render(const std::string& source) { return render_text(env_, source); }

  TempDir dir_;
  jinja::Environment env_;
};

// Maps print in key order, not file order, so a.json shows 'a' before 'b' and CSV rows list the
// columns alphabetically. A TOML datetime comes back as an object under a special key. Extension
// matching is case-sensitive, so '.JSON' is unsupported. `required` accepts false or the text
// 'false'. Calling with no argument yields an undefined value.
TEST_F(LoadData, LocalFiles) {
  std::vector<Row> rows = {
      {"json, static before root", "{{ load_data('data/a.json') }}", "{'a': 'x', 'b': [1, 2]}"},
      {"root when static lacks it", "{{ load_data('/data/root.json').from }}", "root"},
      {"directory skipped", "{{ load_data('dir.json') }}", "root file"},
      {"toml with a datetime", "{{ load_data('c.toml') }}",
       "{'sub': {'n': 1}, 'title': 'T', 'when': {'$__toml_private_datetime': '2024-03-01'}}"},
      {"yaml", "{{ load_data('d.yaml').list }}", "[1, 'two']"},
      {"yml", "{{ load_data('d.yml').k }}", "v"},
      {"csv rows in header order", "{{ load_data('people.csv') }}",
       "[{'age': '36', 'city': 'London, UK', 'name': 'Ada'}, {'age': '7', 'city': 'Paris', 'name': 'Bob \"B\"'}]"},
      {"csv crlf and blank lines", "{{ load_data('crlf.csv') }}", "[{'a': '2', 'b': '1'}, {'a': '4', 'b': '3'}]"},
      {"csv header only", "{{ load_data('header.csv') }}", "[]"},
      {"csv extra field", "{{ load_data('extra.csv') }}",
       "ERROR: load_data `extra.csv`: csv record: record on line 3 has 3 fields, the header row has 2"},
      {"csv open quote", "{{ load_data('open.csv') }}",
       "ERROR: load_data `open.csv`: csv record: unterminated quoted field starting on line 2"},
      {"capital extension", "{{ load_data('CAPS.JSON') }}",
       "ERROR: load_data `CAPS.JSON`: unsupported format `.JSON` (use json/toml/yaml/csv)"},
      {"capital extension not required", "{{ load_data('CAPS.JSON', false) }}", "None"},
      {"unsupported", "{{ load_data('notes.txt') }}",
       "ERROR: load_data `notes.txt`: unsupported format `.txt` (use json/toml/yaml/csv)"},
      {"not found", "{{ load_data('nope.json') }}", "ERROR: load_data: file not found: nope.json"},
      {"not found, not required", "{{ load_data('nope.json', 'false') }}", "None"},
      {"bad toml", "{{ load_data('bad.toml', false) }}", "None"},
      {"not utf-8", "{{ load_data('latin.json') }}",
       "ERROR: load_data `latin.json`: not utf-8: invalid UTF-8 sequence at byte 4"},
      {"absent", "{{ load_data() is defined }}", "False"},
      {"not a string", "{{ load_data(1) }}", "ERROR: expected a string argument at position 0, got 1"},
      {"escape", "{{ load_data('../../outside.json', false) }}",
       "ERROR: load_data: path `../../outside.json` is outside the site directory and the theme"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
  // Reader messages sit inside their fixed texts.
  EXPECT_TRUE(render("{{ load_data('bad.json') }}").starts_with("ERROR: load_data `bad.json`: invalid json: "));
  EXPECT_TRUE(render("{{ load_data('bad.toml') }}").starts_with("ERROR: load_data `bad.toml`: invalid toml: "));
  EXPECT_TRUE(render("{{ load_data('bad.yaml') }}").starts_with("ERROR: load_data `bad.yaml`: invalid yaml: "));
}

// The file is rewritten between two renders, and the second render sees the new value, so nothing
// is cached.
TEST_F(LoadData, ReadsAgainOnEveryCall) {
  EXPECT_EQ(render("{{ load_data('d.yml').k }}"), "v");
  dir_.write("site/static/d.yml", "k: changed\n");
  EXPECT_EQ(render("{{ load_data('d.yml').k }}"), "changed");
}

// Request handler for the loopback server. Unknown paths get status 500.
HttpReply route(const std::string& path) {
  HttpReply r;
  if (path == "/data.json" || path == "/data.json?fmt=x.txt") {
    r.body = R"({"ok": true})";
  } else if (path == "/typed.yaml") {
    // The reply claims JSON but the body is YAML. The client must parse it by the URL's .yaml
    // extension.
    r.content_type = "application/json";  // the extension decides, not the type
    r.body = "k: yaml\n";
  } else if (path == "/plain.csv") {
    r.content_type = "text/plain";
    r.body = "x\n1\n";
  } else if (path == "/data") {
    r.body = "{}";
  } else if (path == "/missing.json") {
    r.status = 404;
    r.body = "not here";
  } else if (path == "/teapot.json") {
    r.status = 599;
  } else if (path == "/exact.json" || path == "/over.json" || path == "/over-chunked.json") {
    // The cap is 10485760 bytes. The exact reply is that size including both quotes, so it decodes
    // to a string of 10485758 characters. The over replies are one byte larger, and one of them is
    // sent chunked, so the cap must also hold while streaming.
    std::size_t size = 10485760 + (path == "/exact.json" ? 0 : 1);
    r.body = "\"" + std::string(size - 2, 'a') + "\"";
    r.chunked = path == "/over-chunked.json";
  } else if (path == "/slow.json") {
    r.delay = std::chrono::milliseconds(3000);
    r.body = "{}";
  } else if (path.starts_with("/hop/")) {
    // std::stoi stops at the first non-digit, so "/hop/3.json" gives 3, and the ".json" suffix
    // only names the format.
    int n = std::stoi(path.substr(5));
    r.status = 302;
    r.location = n == 0 ? "/data.json" : "/hop/" + std::to_string(n - 1);
  } else if (path == "/to-file") {
    r.status = 302;
    r.location = "file:///etc/passwd";
  } else {
    r.status = 500;
  }
  return r;
}

// The roomy timeout serves the 10 MiB replies. The quick one makes the slow and refused cases fail
// fast.
TEST(RemoteData, FormatsStatusesCapsTimeoutsAndRedirects) {
  LoopbackHttpServer server(route);
  FetchOptions roomy;  // generous: a loaded CI machine moves 10 MiB slowly
  roomy.timeout = std::chrono::milliseconds(10000);
  FetchOptions quick;
  quick.timeout = std::chrono::milliseconds(300);
  struct Case {
    const char* name;
    std::string path;
    std::string want;  // the JSON text, or "ERROR: " and the failure text
  } cases[] = {
      {"json", "/data.json", R"({"ok":true})"},
      {"query does not choose the format", "/data.json?fmt=x.txt", R"({"ok":true})"},
      {"yaml served as json", "/typed.yaml", R"({"k":"yaml"})"},
      {"csv served as text", "/plain.csv", R"([{"x":"1"}])"},
      {"no extension", "/data", "ERROR: unsupported format `.` (use json/toml/yaml/csv)"},
      {"not found", "/missing.json", "ERROR: http status 404 Not Found"},
      {"status without a phrase", "/teapot.json", "ERROR: http status 599"},
      {"exactly the cap", "/exact.json", ""},
      {"one byte over", "/over.json", "ERROR: response exceeds 10 MiB cap"},
      {"over while streaming", "/over-chunked.json", "ERROR: response exceeds 10 MiB cap"},
      {"redirects followed (the source URL names the format)", "/hop/3.json", R"({"ok":true})"},
      {"too many redirects", "/hop/9.json", "ERROR: fetch: Maximum (5) redirects followed"},
      {"redirect to a file url", "/to-file", "ERROR: fetch: "},
  };
  for (const auto& c : cases) {
    auto got = fetch_remote_data(server.url(c.path), roomy);
    std::string text = got.ok() ? got->dump() : "ERROR: " + got.error().message();
    // The exact-cap body is checked by its size rather than its text, and only 80 characters are
    // printed, so a failure does not dump 10 MiB.
    if (std::string_view(c.name) == "exactly the cap") {
      EXPECT_TRUE(got.ok() && got->is_string() && got->get_ref<const std::string&>().size() == 10485758) << text.substr(0, 80);
    } else if (std::string_view(c.name) == "redirect to a file url") {
      EXPECT_TRUE(text.starts_with(c.want)) << text;
    } else {
      EXPECT_EQ(text, c.want) << c.name;
    }
  }
  // The reply is delayed 3000 ms against a 300 ms timeout.
  auto slow = fetch_remote_data(server.url("/slow.json"), quick);
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().message().starts_with("fetch: Operation timed out")) << slow.error().message();
  // Port 1 on loopback is expected to refuse the connection. Only the message prefix is checked.
  auto refused = fetch_remote_data("http://127.0.0.1:1/x.json", quick);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message().starts_with("fetch: ")) << refused.error().message();
}

TEST(RemoteData, ThroughTheTemplateFunction) {
  LoopbackHttpServer server(route);
  jinja::Environment env;
  auto ctx = std::make_shared<BuiltinContext>();
  // The root is only needed for register_globals, because every load here goes over HTTP except
  // the upper-case one.
  ctx->root = std::filesystem::temp_directory_path();
  FetchOptions quick;
  quick.timeout = std::chrono::milliseconds(2000);
  register_globals(env, ctx, system_clock(), quick);
  EXPECT_EQ(render_text(env, "{{ load_data('" + server.url("/data.json") + "').ok }}"), "True");
  EXPECT_EQ(render_text(env, "{{ load_data('" + server.url("/missing.json") + "') }}"),
            "ERROR: load_data `" + server.url("/missing.json") + "`: http status 404 Not Found");
  EXPECT_EQ(render_text(env, "{{ load_data('" + server.url("/missing.json") + "', false) }}"), "None");
  // Only the exact lower-case prefixes fetch; anything else is a path.
  EXPECT_EQ(render_text(env, "{{ load_data('HTTP://127.0.0.1/x.json', false) }}"), "None");
}

// Empty input and a header-only file both give an empty array. Quoted fields may be empty or span
// lines. A repeated header keeps the later field. A leading UTF-8 byte-order mark is dropped.
// Empty fields are kept as "". An unterminated quote in the header row fails with a message naming
// the headers.
TEST(CsvRecords, QuotingRules) {
  struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"", "[]"},
      {"h\n", "[]"},
      {"h\n\"\"\n", R"([{"h":""}])"},
      {"h\n\"a\nb\"\n", R"([{"h":"a\nb"}])"},
      {"a,a\n1,2\n", R"([{"a":"2"}])"},  // the later field of a repeated header wins
      {"\xEF\xBB\xBFh\nv", R"([{"h":"v"}])"},
      {"h,i\n,\n", R"([{"h":"","i":""}])"},
  };
  for (const auto& row : rows) {
    auto got = read_csv_records(row.in);
    ASSERT_TRUE(got.ok()) << row.in << ": " << got.error().message();
    // nlohmann::json's dump writes object keys in sorted order, which the expected texts follow.
    EXPECT_EQ(got->dump(), row.want) << row.in;
  }
  auto open_header = read_csv_records("\"a");
  ASSERT_FALSE(open_header.ok());
  EXPECT_EQ(open_header.error().message(), "csv headers: unterminated quoted field starting on line 1");
}

}  // namespace
}  // namespace pelmor
