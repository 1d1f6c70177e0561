/*
 * Tests reading and writing structs through RecordDescriptor tables, found by overloads of
 * json_record_descriptor, and enum names through json_kind_info. A record reads from a JSON object
 * by member name or from an array by field position, and writes as an object with its fields in
 * descriptor order. Presence decides what an absent member does: Required fails, Optional gives
 * nullopt, Default keeps the struct's initial value. Failures report the fault with its line and
 * column in fixed wording, and the cases below pin that wording exactly.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/json_record.h"

namespace demo {

using pelmor::json::Presence;
using pelmor::json::field;

enum class Shade { Light, Dark, Mid };
// The name order matches the enumerators Light, Dark, Mid. Reading accepts only these exact
// strings ("Dark" fails) and writing emits them.
inline const pelmor::json::KindInfo& json_kind_info(const Shade*) {
  static constexpr std::array<std::string_view, 3> names{"light", "dark", "mid"};
  static const pelmor::json::KindInfo info{"Shade", names.data(), names.size()};
  return info;
}

struct Item {
  std::string name;
  std::optional<std::uint32_t> size;
  bool operator==(const Item&) const = default;
};

struct Sample {
  std::string title;
  std::optional<std::string> note;
  // 7 is what a read without "count" yields and what a write emits for an unset count.
  std::uint32_t count = 7;
  std::vector<Item> items;
  // extra is read as a FreeObject: any JSON object is kept as is, a repeated key keeps its last
  // value, and a non-object is rejected.
  nlohmann::json extra = nlohmann::json::object();
  Shade shade = Shade::Light;
  float weight = 1.0f;
  bool operator==(const Sample&) const = default;
};

inline const pelmor::json::RecordDescriptor<Item>& json_record_descriptor(const Item*) {
  static const pelmor::json::RecordDescriptor<Item> d{
      "Item", {field<&Item::name>("name", Presence::Required), field<&Item::size>("size", Presence::Optional)}};
  return d;
}

inline const pelmor::json::RecordDescriptor<Sample>& json_record_descriptor(const Sample*) {
  static const pelmor::json::RecordDescriptor<Sample> d{
      "Sample",
      {field<&Sample::title>("title", Presence::Required), field<&Sample::note>("note", Presence::Optional),
       field<&Sample::count>("count", Presence::Default), field<&Sample::items>("items", Presence::Default),
       field<&Sample::extra, pelmor::json::FreeObject>("extra", Presence::Default),
       field<&Sample::shade>("shade", Presence::Default), field<&Sample::weight>("weight", Presence::Default)}};
  return d;
}

struct Pretty {
  std::string a;
  std::vector<std::uint32_t> b;
};
inline const pelmor::json::RecordDescriptor<Pretty>& json_record_descriptor(const Pretty*) {
  static const pelmor::json::RecordDescriptor<Pretty> d{
      "Pretty", {field<&Pretty::a>("a", Presence::Required), field<&Pretty::b>("b", Presence::Default)}, false, true};
  return d;
}

}  // namespace demo

namespace pelmor::json {
namespace {

using demo::Sample;
using demo::Shade;

// A Sample with only the title set, every other field at its default.
Sample sample(std::string title) {
  Sample s;
  s.title = std::move(title);
  return s;
}

TEST(JsonRecord, ReadsObjectAndArrayFormsOrNamesTheFault) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Sample> expected;
    std::string error;
  };
  Sample full = sample("T");
  full.note = "n";
  full.count = 3;
  full.items = {{"i", 4}, {"j", std::nullopt}};
  full.extra = nlohmann::json{{"a", 2}, {"b", 1}};
  full.shade = Shade::Dark;
  full.weight = 0.5f;
  Sample dark = sample("t");
  dark.shade = Shade::Dark;
  // Other accepted forms: unknown members are skipped, a kind may be a one-member object like
  // {"dark":null}, and an integer is accepted for the float weight. Integer checks: -1 and
  // 4294967296 (one past the u32 maximum) fail as values, while 2.0 and 1e2 fail as floating
  // point. Arrays may be short, ["t"] fills the rest by default, but 0 elements fails and 8
  // exceeds the 7 fields. A repeated declared field fails, unlike repeated keys inside extra.
  const Case cases[] = {
      {"only required", R"({"title":"t"})", sample("t"), ""},
      {"full object", R"({"weight":0.5,"shade":"dark","extra":{"b":1,"a":2},"items":[{"name":"i","size":4},["j"]],"count":3,"note":"n","title":"T"})", full, ""},
      {"unknown members skipped", R"({"zzz":[1,{"a":[]}],"title":"t","q":null})", sample("t"), ""},
      {"null optional", R"({"title":"t","note":null})", sample("t"), ""},
      {"extra repeated key last wins", R"({"title":"T","note":"n","count":3,"items":[["i",4],{"name":"j"}],"extra":{"b":1,"a":1,"a":2},"shade":"dark","weight":0.5})", full, ""},
      {"kind as one-member object", R"({"title":"t","shade":{"dark":null}})", dark, ""},
      {"array form short", R"(["t"])", sample("t"), ""},
      {"array form full", R"(["T","n",3,[["i",4],["j",null]],{"a":2,"b":1},"dark",0.5])", full, ""},
      {"integer weight", R"({"title":"t","weight":1})", sample("t"), ""},
      {"missing required", R"({"note":"x"})", std::nullopt, "missing field `title` at line 1 column 12"},
      {"duplicate field", R"({"title":"a","title":"b"})", std::nullopt, "duplicate field `title` at line 1 column 21"},
      {"null for default field", R"({"title":"t","count":null})", std::nullopt, "invalid type: null, expected u32 at line 1 column 25"},
      {"null for required", R"({"title":null})", std::nullopt, "invalid type: null, expected a string at line 1 column 13"},
      {"negative integer", R"({"title":"t","count":-1})", std::nullopt, "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {"too large integer", R"({"title":"t","count":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {"fractional integer", R"({"title":"t","count":2.0})", std::nullopt, "invalid type: floating point `2.0`, expected u32 at line 1 column 24"},
      {"exponent integer", R"({"title":"t","count":1e2})", std::nullopt, "invalid type: floating point `100.0`, expected u32 at line 1 column 24"},
      {"unknown kind", R"({"title":"t","shade":"Dark"})", std::nullopt, "unknown variant `Dark`, expected one of `light`, `dark`, `mid` at line 1 column 27"},
      {"kind of wrong type", R"({"title":"t","shade":1})", std::nullopt, "invalid type: integer `1`, expected enum Shade at line 1 column 22"},
      {"extra not an object", R"({"title":"t","extra":[]})", std::nullopt, "invalid type: sequence, expected a map at line 1 column 22"},
      {"nested missing field", R"({"title":"t","items":[{"size":1}]})", std::nullopt, "missing field `name` at line 1 column 32"},
      {"array form empty", R"([])", std::nullopt, "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
      {"array form surplus", R"(["t",null,1,[],{},"light",1,"x"])", std::nullopt, "invalid length 8, expected struct Sample with 7 elements at line 1 column 32"},
      {"not a record", R"("t")", std::nullopt, "invalid type: string \"t\", expected struct Sample at line 1 column 3"},
      {"trailing text", R"({"title":"t"} x)", std::nullopt, "trailing characters at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto result = read_json_text<Sample>(c.text);
    if (c.expected) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message();
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message(), c.error) << c.name;
    }
  }
}

TEST(JsonRecord, WritesEveryFieldInDeclarationOrder) {
  // Every field is written even when unset (note and size as null). extra's keys come out sorted,
  // and 0.1f is written in its shortest form, 0.1. Reading the text back gives an equal Sample.
  Sample s = sample("t\n");
  s.extra = nlohmann::json{{"b", 1}, {"a", nlohmann::json::object()}};
  s.items = {{"x", std::nullopt}};
  s.weight = 0.1f;
  EXPECT_EQ(write_json_text(s),
            R"({"title":"t\n","note":null,"count":7,"items":[{"name":"x","size":null}],"extra":{"a":{},"b":1},"shade":"light","weight":0.1})");
  auto back = read_json_text<Sample>(write_json_text(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST(JsonRecord, NullExtraIsWrittenAsEmptyObject) {
  Sample s = sample("t");
  // A null extra is written as {}, so the output still reads back as an object.
  s.extra = nullptr;
  EXPECT_NE(write_json_text(s).find(R"("extra":{})"), std::string::npos);
}

TEST(JsonRecord, PrettyRecordAndDisabledArrayForm) {
  demo::Pretty p{"x", {1, 2}};
  EXPECT_EQ(write_json_text(p), "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2\n  ]\n}");
  auto result = read_json_text<demo::Pretty>(R"(["x"])");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "invalid type: sequence, expected struct Pretty at line 1 column 1");
}

TEST(JsonRecord, FloatFieldTakesNearestValueAndWritesNullWhenInfinite) {
  // 1e300 is beyond float range, yet the read succeeds with infinity; the writer then emits null
  // for it.
  auto result = read_json_text<Sample>(R"({"title":"t","weight":1e300})");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(std::isinf(result->weight));
  EXPECT_NE(write_json_text(*result).find(R"("weight":null)"), std::string::npos);
}

}  // namespace
}  // namespace pelmor::json
