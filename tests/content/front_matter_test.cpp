/*
 * Tests how parse_front_matter splits an optional +++ (TOML) or --- (YAML) block from the body,
 * the error kind it reports for each broken input, and the YAML and TOML conversions to JSON. It
 * also tests how front_matter_from_value sorts typed fields from extra and how the nested and flat
 * writers emit them. Most tests loop over tables of cases, with the case name streamed into each
 * failure. parse_ok wraps the success path for short tests.
 */
#include "content/front_matter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pelmor {
namespace {

using json = nlohmann::json;

// A failed parse is recorded through EXPECT, but the helper still returns an empty ParsedContent
// so the caller can continue. The error text is built only when parsing failed.
ParsedContent parse_ok(std::string_view text) {
  auto r = parse_front_matter(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : content_error_to_string(r.error()));
  return r.ok() ? std::move(r).value() : ParsedContent{};
}

struct SplitCase {
  const char* name;
  std::string text;
  // nullopt also covers inputs with no front matter at all.
  std::optional<std::string> title;  // expected title
  std::string body;
};

TEST(FrontMatter, SplitsFencesAndBodies) {
  // Blank lines may come before the opening fence, but any other text first makes the whole input
  // body. A fence line may carry trailing spaces or tabs, but exactly three signs are needed. A
  // leading BOM is skipped only when front matter follows it.
  const SplitCase cases[] = {
      {"no fences is all body", "# Hi\n\ntext\n", std::nullopt, "# Hi\n\ntext\n"},
      {"blank only gives empty body", "\n  \n\t\n", std::nullopt, ""},
      {"empty text", "", std::nullopt, ""},
      {"toml", "+++\ntitle = \"T\"\n+++\nbody\n", "T", "body\n"},
      {"yaml", "---\ntitle: T\n---\nbody\n", "T", "body\n"},
      {"blank lines before the fence", "\n\n+++\ntitle = \"T\"\n+++\nx", "T", "x"},
      {"fence with trailing spaces", "+++  \ntitle = \"T\"\n+++ \t\nx", "T", "x"},
      {"crlf fences and body", "---\r\ntitle: T\r\n---\r\nline\r\n", "T", "line\r\n"},
      {"four plus signs is not a fence", "++++\ntitle = \"T\"\n++++\n", std::nullopt,
       "++++\ntitle = \"T\"\n++++\n"},
      {"leading text keeps blank lines in body", "\n\nHello\n---\n", std::nullopt, "\n\nHello\n---\n"},
      {"closing fence is the last line", "+++\ntitle = \"T\"\n+++", "T", ""},
      {"empty toml front matter", "+++\n+++\n", std::nullopt, ""},
      {"body keeps its own blank lines", "+++\n+++\n\n\nx\n", std::nullopt, "\n\nx\n"},
      {"bom before the fence is skipped", "\xEF\xBB\xBF+++\ntitle = \"T\"\n+++\nx", "T", "x"},
      {"bom then blank lines then fence", "\xEF\xBB\xBF\n---\ntitle: T\n---\nx", "T", "x"},
      {"bom without front matter stays in the body", "\xEF\xBB\xBFHello", std::nullopt,
       "\xEF\xBB\xBFHello"},
      {"the other fence kind does not close", "+++\ntitle = \"T\"\n---\nx\n+++\ny", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_front_matter(c.text);
    // This case cannot close its block: --- does not end a +++ block and no later +++ stands
    // alone, so the text is expected to fail as TOML.
    if (std::string_view(c.name) == "the other fence kind does not close") {
      // "---" and "x" are inside the TOML block, which is not valid TOML.
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().kind, ContentErrorKind::Toml) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << content_error_to_string(r.error());
    EXPECT_EQ(r->front_matter.title, c.title) << c.name;
    EXPECT_EQ(r->body, c.body) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  std::string text;
  ContentErrorKind kind;
  std::string display_prefix;
};

TEST(FrontMatter, ReportsBrokenFrontMatter) {
  // Only the display prefix is checked, because parser detail follows it. Empty or comment-only
  // YAML is an error, while an empty TOML block parses fine. Duplicate keys fail in both formats,
  // and 2000 nested TOML arrays exceed the parser's depth limit.
  const ErrorCase cases[] = {
      {"unterminated toml", "+++\ntitle = \"x\"\n", ContentErrorKind::Message,
       "content error: unterminated front matter fence `+++`"},
      {"unterminated yaml", "---\ntitle: x\n", ContentErrorKind::Message,
       "content error: unterminated front matter fence `---`"},
      {"opening fence alone", "---", ContentErrorKind::Message, "content error: unterminated front matter fence `---`"},
      {"bad toml", "+++\ntitle = \n+++\n", ContentErrorKind::Toml, "TOML front matter: "},
      {"bad yaml", "---\ntitle: [a, b\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"empty yaml holds no document", "---\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"comment-only yaml holds no document", "---\n# nothing\n\n---\n", ContentErrorKind::Yaml,
       "YAML front matter: "},
      {"two yaml documents", "---\na: 1\n--- b: 2\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"stray comma at document level", "---\n,\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"indented stray comma", "---\n ,\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"sequence as a key", "---\n? [a]\n: 1\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
      {"toml nested past its limit", "+++\na = " + std::string(2000, '[') + std::string(2000, ']') + "\n+++\n",
       ContentErrorKind::Toml, "TOML front matter: "},
      {"toml invalid utf-8 string", "+++\na = \"\xff\"\n+++\n", ContentErrorKind::Toml, "TOML front matter: "},
      {"duplicate toml key", "+++\na = 1\na = 2\n+++\n", ContentErrorKind::Toml, "TOML front matter: "},
      {"duplicate yaml key", "---\ntitle: a\ntitle: b\n---\n", ContentErrorKind::Yaml, "YAML front matter: "},
  };
  for (const auto& c : cases) {
    auto r = parse_front_matter(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_TRUE(content_error_to_string(r.error()).starts_with(c.display_prefix))
        << c.name << ": " << content_error_to_string(r.error());
  }
}

TEST(FrontMatter, YamlAliasBombsAndCyclesFailInsteadOfExpanding) {
  // Builds an alias bomb: a holds ten scalars, and each of b through j lists the previous anchor
  // ten times. b would expand to 100 scalars, and j to ten billion.
  std::string bomb = "---\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char n = 'b'; n <= 'j'; ++n) {
    bomb += std::string(1, n) + ": &" + n + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
    prev = n;
  }
  bomb += "---\n";
  // Besides the bomb, these are an alias that refers to itself and 300 nested flow sequences. Each
  // must fail as YAML rather than expand or recurse.
  const std::string texts[] = {
      bomb,
      "---\nself: &s [*s]\n---\n",
      "---\nx: " + std::string(300, '[') + std::string(300, ']') + "\n---\n",
  };
  for (const auto& text : texts) {
    auto r = parse_front_matter(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 40);
    EXPECT_EQ(r.error().kind, ContentErrorKind::Yaml);
  }
  // A modest alias is fine.
  auto ok = parse_ok("---\nbase: &b {k: v}\ncopy: *b\n&n name: x\nagain: *n\nm: {*n : y}\n---\n");
  EXPECT_EQ(ok.front_matter.extra.json(),
            json::parse(R"({"base":{"k":"v"},"copy":{"k":"v"},"name":"x","again":"name","m":{"name":"y"}})"));
}

struct YamlScalarCase {
  const char* yaml;  // the value after "v: "
  json expected;
};

TEST(FrontMatter, YamlPlainScalarsResolveByTheCoreSchema) {
  // Plain scalars are resolved by the core schema. yes, on and y stay strings, 017 is decimal 17,
  // and 0x1F and 0o17 are hex and octal. .inf and .nan become null, and dates, times and 1_000
  // stay strings. Quotes and explicit tags override the resolution, so !!int "7" gives 7.
  const YamlScalarCase cases[] = {
      {"~", nullptr}, {"null", nullptr}, {"NULL", nullptr}, {"", nullptr},
      {"true", true}, {"False", false}, {"yes", "yes"}, {"on", "on"}, {"y", "y"},
      {"42", 42}, {"-17", -17}, {"+5", 5}, {"0x1F", 31}, {"0o17", 15}, {"017", 17},
      {"18446744073709551615", 18446744073709551615ull}, {"1e3", 1000.0}, {"1.5", 1.5},
      {"-.5", -0.5}, {".inf", nullptr}, {"-.Inf", nullptr}, {".nan", nullptr},
      {"2024-03-01", "2024-03-01"}, {"12:30", "12:30"}, {"1_000", "1_000"},
      {"\"42\"", "42"}, {"'true'", "true"}, {"!!str 42", "42"}, {"!!int \"7\"", 7},
      {"!!float 1", 1.0}, {"hello world", "hello world"}, {"0x", "0x"}, {"1.2.3", "1.2.3"},
  };
  for (const auto& c : cases) {
    auto r = yaml_front_matter_to_json(std::string("v: ") + c.yaml);
    ASSERT_TRUE(r.ok()) << c.yaml << ": " << content_error_to_string(r.error());
    EXPECT_EQ(r.value()["v"], c.expected) << c.yaml;
  }
  // A literal block keeps its trailing newline and stays a string even though its content is a
  // number.
  auto block = yaml_front_matter_to_json("v: |\n  42\n");
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block.value()["v"], "42\n");
  // Non-string keys become their texts.
  auto keys = yaml_front_matter_to_json("1: a\ntrue: b\n");
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys.value(), json::parse(R"({"1":"a","true":"b"})"));
}

TEST(FrontMatter, TomlValuesConvertToJson) {
  // TOML dates and times become objects holding their text under $__toml_private_datetime. inf and
  // nan become null, and inline and standard tables both nest as objects.
  auto r = toml_front_matter_to_json(
      "s = \"x\"\ni = -3\nf = 2.5\nb = true\ninf = inf\nnan = nan\narr = [1, \"a\"]\n"
      "d = 2024-03-05\nt = 07:32:00.5\nldt = 1979-05-27 07:32:00\nodt = 1979-05-27T00:32:00-07:00\n"
      "z = 1979-05-27T07:32:00Z\n[tab]\nk = { x = 1 }\n");
  ASSERT_TRUE(r.ok()) << content_error_to_string(r.error());
  const json expected = json::parse(R"({
    "s": "x", "i": -3, "f": 2.5, "b": true, "inf": null, "nan": null, "arr": [1, "a"],
    "d": {"$__toml_private_datetime": "2024-03-05"},
    "t": {"$__toml_private_datetime": "07:32:00.5"},
    "ldt": {"$__toml_private_datetime": "1979-05-27T07:32:00"},
    "odt": {"$__toml_private_datetime": "1979-05-27T00:32:00-07:00"},
    "z": {"$__toml_private_datetime": "1979-05-27T07:32:00Z"},
    "tab": {"k": {"x": 1}}
  })");
  EXPECT_EQ(r.value(), expected);
}

struct FieldCase {
  const char* name;
  const char* value_json;  // the front-matter object
  const char* expected_json;  // front_matter_to_json_value of the result
};

TEST(FrontMatter, TypeRulesOfEachField) {
  // A known field with the wrong type is either moved into extra or dropped, depending on the
  // field. draft is always written and defaults to false, and unknown keys such as tags go under
  // extra. weight keeps only the low 32 bits: 4294967297 is 2^32+1 and becomes 1, while 2147483648
  // becomes -2^31. A non-object input yields only the defaults.
  const FieldCase cases[] = {
      {"all fields taken",
       R"({"title":"T","description":"D","date":"2024-01-01","updated":"U","author":"A","cover":"c.png",
           "draft":true,"weight":3,"aliases":["/a/"],"expiry_date":"E","slug":"s","template":"x.html",
           "paginate_by":5,"tags":["t"]})",
       R"({"title":"T","description":"D","date":"2024-01-01","updated":"U","author":"A","cover":"c.png",
           "draft":true,"weight":3,"aliases":["/a/"],"expiry_date":"E","slug":"s","template":"x.html",
           "paginate_by":5,"extra":{"tags":["t"]}})"},
      {"draft as text stays in extra", R"({"draft":"yes"})", R"({"draft":false,"extra":{"draft":"yes"}})"},
      {"float weight is dropped", R"({"weight":1.5})", R"({"draft":false})"},
      {"negative weight is kept", R"({"weight":-4})", R"({"draft":false,"weight":-4})"},
      {"weight wraps to 32 bits", R"({"weight":4294967297})", R"({"draft":false,"weight":1})"},
      {"weight wraps negative", R"({"weight":2147483648})", R"({"draft":false,"weight":-2147483648})"},
      {"weight as text stays in extra", R"({"weight":"1"})", R"({"draft":false,"extra":{"weight":"1"}})"},
      {"negative paginate_by is dropped", R"({"paginate_by":-1})", R"({"draft":false})"},
      {"float paginate_by is dropped", R"({"paginate_by":2.0})", R"({"draft":false})"},
      {"paginate_by as text stays in extra", R"({"paginate_by":"5"})",
       R"({"draft":false,"extra":{"paginate_by":"5"}})"},
      {"single alias text is dropped", R"({"aliases":"/old/"})", R"({"draft":false})"},
      {"mixed aliases keep the texts", R"({"aliases":["/a/",1,"/b/",null]})", R"({"draft":false,"aliases":["/a/","/b/"]})"},
      {"number title stays in extra", R"({"title":7})", R"({"draft":false,"extra":{"title":7}})"},
      {"null title stays in extra", R"({"title":null})", R"({"draft":false,"extra":{"title":null}})"},
      {"toml datetime date stays in extra", R"({"date":{"$__toml_private_datetime":"2024-01-01"}})",
       R"({"draft":false,"extra":{"date":{"$__toml_private_datetime":"2024-01-01"}}})"},
      {"not an object", R"([1,2])", R"({"draft":false})"},
  };
  for (const auto& c : cases) {
    FrontMatter fm = front_matter_from_value(json::parse(c.value_json));
    auto out = front_matter_to_json_value(fm);
    ASSERT_TRUE(out.ok()) << c.name;
    EXPECT_EQ(out.value(), json::parse(c.expected_json)) << c.name;
  }
}

TEST(FrontMatter, DatesFromEachFormat) {
  // A native TOML date is not a string, so date stays unset, whereas the quoted form is taken as
  // is. YAML dates stay strings under the core schema, so the text is kept verbatim, time
  // included.
  EXPECT_FALSE(parse_ok("+++\ndate = 2024-01-02\n+++\n").front_matter.date);
  EXPECT_EQ(parse_ok("+++\ndate = \"2024-01-02\"\n+++\n").front_matter.date, "2024-01-02");
  EXPECT_EQ(parse_ok("---\ndate: 2024-01-02\n---\n").front_matter.date, "2024-01-02");
  EXPECT_EQ(parse_ok("---\ndate: 2024-01-02 10:00:00\n---\n").front_matter.date, "2024-01-02 10:00:00");
}

TEST(FrontMatter, FlatWritingLiftsExtraOverFields) {
  FrontMatter fm;
  fm.title = "A";
  fm.extra = JsonMap(json::parse(R"({"title":"B","tags":["x","y"]})"));
  // The flat writer places extra keys at the top level over fields of the same name, so the extra
  // title "B" replaces "A".
  auto flat = front_matter_to_flat_json(fm);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(flat.value(), json::parse(R"({"title":"B","tags":["x","y"],"draft":false})"));
  // The nested form is untouched and round-trips through the reader.
  auto nested = front_matter_to_json_value(fm);
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested.value()["extra"]["title"], "B");
  // Reading the flat form back returns the unknown key tags to extra.
  EXPECT_EQ(front_matter_from_value(flat.value()).extra.json()["tags"], json::parse(R"(["x","y"])"));
}

TEST(FrontMatter, CopiesShareExtraUntilEdited) {
  FrontMatter a = front_matter_from_value(json::parse(R"({"k":1})"));
  FrontMatter b = a;
  // edit() on the copy changes only b; a still reads 1, so the two compare unequal.
  b.extra.edit()["k"] = 2;
  EXPECT_EQ(a.extra.json()["k"], 1);
  EXPECT_EQ(b.extra.json()["k"], 2);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace pelmor
