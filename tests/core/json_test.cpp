/*
 * Tests the JSON layer beneath the record code. parse_json and JsonReader turn text into
 * nlohmann::json values, or into errors tagged with line and column. write_json_value,
 * write_json_string, format_f32 and JsonWriter produce compact or two-space pretty text. Parsed
 * values are checked through the writer's compact form, so reader and writer are tested together,
 * and a final round trip ties them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace pelmor::json {
namespace {

struct ParseCase {
  const char* name;
  std::string text;
  std::string expected;  // compact form of the value, or the error text
  bool ok;
};

TEST(JsonReader, ValuesAndErrorsCarryTheirPosition) {
  const ParseCase cases[] = {
      {"object", R"( {"b": [1, -2, 2.5, true, null], "a": "x"} )", R"({"a":"x","b":[1,-2,2.5,true,null]})", true},
      {"repeated key keeps last", R"({"k":1,"k":2})", R"({"k":2})", true},
      {"nested repeated key", R"({"o":{"k":1,"k":{"z":0}}})", R"({"o":{"k":{"z":0}}})", true},
      {"escapes", R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x98\x80\"", true},
      {"big integer becomes float", "18446744073709551616", "18446744073709551616.0", true},
      {"int64 min", "-9223372036854775808", "-9223372036854775808", true},
      {"empty input", "", "EOF while parsing a value at line 1 column 0", false},
      {"only space", "  \n ", "EOF while parsing a value at line 2 column 1", false},
      {"trailing text", "{}x", "trailing characters at line 1 column 3", false},
      {"two values", "1 2", "trailing characters at line 1 column 3", false},
      {"unterminated object", "{\"a\":1", "EOF while parsing an object at line 1 column 6", false},
      {"unterminated list", "[1,\n2", "EOF while parsing a list at line 2 column 1", false},
      {"unterminated string", "\"abc", "EOF while parsing a string at line 1 column 4", false},
      {"trailing comma", "[1,]", "trailing comma at line 1 column 4", false},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6", false},
      {"non-string key", "{1:2}", "key must be a string at line 1 column 2", false},
      {"bad literal", "nul", "EOF while parsing a value at line 1 column 3", false},
      {"wrong literal", "tru e", "expected ident at line 1 column 4", false},
      {"leading zero", "01", "invalid number at line 1 column 2", false},
      {"bare minus", "-x", "invalid number at line 1 column 2", false},
      {"fraction without digits", "1.e5", "invalid number at line 1 column 3", false},
      {"huge float", "1e400", "number out of range at line 1 column 5", false},
      {"raw control char", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", false},
      {"bad escape", R"("\x")", "invalid escape at line 1 column 3", false},
      {"lone surrogate", R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 7", false},
      {"invalid utf8", "\"\xff\"", "invalid unicode code point at line 1 column 2", false},
      {"unexpected byte", "@", "expected value at line 1 column 1", false},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4", false},
  };
  for (const auto& c : cases) {
    auto result = parse_json(c.text);
    // Shows the parsed value or the message, so a mismatch reports what actually came back.
    ASSERT_EQ(result.ok(), c.ok) << c.name << ": " << (result.ok() ? result->dump() : result.error().message());
    if (c.ok) EXPECT_EQ(write_json_value(*result), c.expected) << c.name;
    else EXPECT_EQ(result.error().message(), c.expected) << c.name;
  }
}

TEST(JsonReader, TinyFloatUnderflowsToZero) {
  auto result = parse_json("1e-400");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->get<double>(), 0.0);
}

// 128 nested arrays parse; the 129th '[' fails at column 129. A million '{' must hit that limit
// rather than exhaust the stack, and skip_value enforces the limit too, failing on 200 levels.
TEST(JsonReader, DepthLimitIs128Levels) {
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string deep = std::string(129, '[') + std::string(129, ']');
  auto result = parse_json(deep);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "recursion limit exceeded at line 1 column 129");
  // Hostile depth fails quickly, without exhausting the stack.
  std::string hostile(1'000'000, '{');
  EXPECT_FALSE(parse_json(hostile).ok());
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  JsonReader skipper(nested);
  EXPECT_FALSE(skipper.skip_value());
}

// read_string names the type it found. Scalars report the column after the token; arrays and maps
// report their opening byte.
TEST(JsonReader, InvalidTypeNamesWhatWasFound) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected a string at line 1 column 2"},
      {"2.0", "invalid type: floating point `2.0`, expected a string at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 1"},
      {"{}", "invalid type: map, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.text);
    std::string s;
    EXPECT_FALSE(reader.read_string(s));
    EXPECT_EQ(reader.error().message(), c.expected);
  }
}

TEST(JsonWriter, EscapesStringsAsDefined) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f/<", "\"\x7f/<\""},
      {"\xC3\xA9\xE2\x9C\x93", "\"\xC3\xA9\xE2\x9C\x93\""},
      {"a\xffz", "\"a\xEF\xBF\xBDz\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json_string(c.text), c.expected) << c.text;
}

// format_f32 gives the shortest digits that read back to the same float. Whole values keep ".0",
// and exponents have no plus sign or padding. The stof check proves each string round-trips, and
// the writer emits infinity and NaN as null.
TEST(JsonWriter, FloatsInShortestRoundTripForm) {
  struct Case {
    float value;
    const char* expected;
  } cases[] = {
      {1.0f, "1.0"}, {0.1f, "0.1"}, {0.5f, "0.5"}, {-2.0f, "-2.0"}, {1e20f, "1e20"},
      {1.5e-7f, "1.5e-7"}, {3.4028235e38f, "3.4028235e38"}, {16777216.0f, "16777216.0"}, {0.3f, "0.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f32(c.value), c.expected);
    float back = std::stof(format_f32(c.value));
    EXPECT_EQ(back, c.value);
  }
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  w.float32(std::numeric_limits<float>::infinity());
  w.float32(std::nanf(""));
  w.float64(0.1);
  w.end_array();
  EXPECT_EQ(out, "[null,null,0.1]");
}

// Keys are sorted by raw bytes, in nested objects too: "B" (0x42) before "a" (0x61), "Z" before
// "z", and the two-byte "é" (0xC3…) last.
TEST(JsonWriter, FreeFormObjectsSortedByBytes) {
  nlohmann::json v = nlohmann::json::object();
  v["b"] = 1;
  v["a"] = nlohmann::json::array({nlohmann::json::object({{"z", 1}, {"\xC3\xA9", 2}, {"Z", 3}})});
  v["B"] = nullptr;
  EXPECT_EQ(write_json_value(v), "{\"B\":null,\"a\":[{\"Z\":3,\"z\":1,\"\xC3\xA9\":2}],\"b\":1}");
}

TEST(JsonWriter, PrettyUsesTwoSpaceIndents) {
  auto v = nlohmann::json::parse(R"({"a":[1,{}],"b":{},"c":[]})");
  // Empty containers stay on one line as {} and []; only non-empty ones are broken across lines.
  EXPECT_EQ(write_json_value(v, true), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {},\n  \"c\": []\n}");
}

TEST(JsonWriter, WriteThenReadKeepsValue) {
  // The uint64 maximum stays an integer through the round trip, unlike 2^64 above.
  auto v = nlohmann::json::parse(R"({"s":"\u0001\"é","n":[0,-1,18446744073709551615,1.25e-9],"o":{"x":null}})");
  auto back = parse_json(write_json_value(v));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace pelmor::json
