// The value conventions shared by the site.kdl and theme.kdl readers, and KDL to JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "config/kdl_values.h"
#include "config/site_settings.h"
#include "kdl/parse.h"

namespace pelmor {
namespace {

// On a parse failure this records a failed expectation and returns no nodes, so the calling test
// goes on and reports its own mismatch.
std::vector<kdl::Node> nodes_of(std::string_view text) {
  auto r = kdl::parse_document(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value().nodes : std::vector<kdl::Node>{};
}

// Only the first node with the name is read, and only its first entry, whether that entry is an
// argument or a property. A string yields the value, even an empty one. A node with no entries, a
// null, another type or only a child block yields nothing.
TEST(KdlValues, StringValueIsTheFirstEntryOfTheFirstNode) {
  struct Case {
    const char* kdl;
    std::optional<std::string> expected;
  } cases[] = {
      {"title \"\"", ""},                      // an empty text counts
      {"title \"a\"\ntitle \"b\"", "a"},       // the first node wins
      {"title key=\"x\"", "x"},                // a property as first entry is the value
      {"title 1 \"text\"", std::nullopt},      // first entry of another type
      {"title", std::nullopt},
      {"other \"x\"", std::nullopt},
      {"title #null", std::nullopt},
      {"title { child \"x\" }", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(child_string_value(nodes_of(c.kdl), "title"), c.expected) << c.kdl;
}

// Accepts KDL booleans or the texts true and false in any letter case. Texts are not trimmed, and
// numbers or other words do not count.
TEST(KdlValues, BoolValueAcceptsBooleansAndTrueFalseTexts) {
  struct Case {
    const char* kdl;
    std::optional<bool> expected;
  } cases[] = {
      {"v #true", true},      {"v #false", false},     {"v \"TRUE\"", true},
      {"v \"False\"", false}, {"v \"yes\"", std::nullopt}, {"v 1", std::nullopt},
      {"v \" true\"", std::nullopt}, {"v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(child_bool_value(nodes_of(c.kdl), "v"), c.expected) << c.kdl;
}

// Integer entries cover the whole int64 range. A text may carry one leading sign followed by
// decimal digits only: no spaces, no empty text, no hex. Values out of range, floats and booleans
// yield nothing, and 2^63 is one past INT64_MAX.
TEST(KdlValues, IntegerValueReadsIntegersAndStrictDecimalTexts) {
  struct Case {
    const char* kdl;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"v 42", 42},
      {"v -9223372036854775808", INT64_MIN},
      {"v 9223372036854775807", INT64_MAX},
      {"v 9223372036854775808", std::nullopt},  // 2^63
      {"v \"+5\"", 5},
      {"v \"-0\"", 0},
      {"v \"-9223372036854775808\"", INT64_MIN},
      {"v \"9223372036854775808\"", std::nullopt},
      {"v \"5 \"", std::nullopt},
      {"v \"\"", std::nullopt},
      {"v \"+\"", std::nullopt},
      {"v \"+-5\"", std::nullopt},
      {"v \"0x10\"", std::nullopt},
      {"v 1.0", std::nullopt},
      {"v #true", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(child_integer_value(nodes_of(c.kdl), "v"), c.expected) << c.kdl;
}

// Every node becomes one key. A node with a child block becomes the object of its children, and
// its arguments and properties are dropped. Otherwise the node becomes its first entry, or null if
// it has none. A later node with the same name replaces an earlier one, and #inf and #nan become
// null.
TEST(KdlValues, ChildrenBecomeOneJsonObject) {
  struct Case {
    const char* kdl;
    const char* json;
  } cases[] = {
      {"s \"x\"\ni 3", R"({"i":3,"s":"x"})"},
      {"outer { a \"1\"; b \"2\" }", R"({"outer":{"a":"1","b":"2"}})"},
      {"empty", R"({"empty":null})"},
      {"many 1 2 3", R"({"many":1})"},
      {"k 1\nk 2", R"({"k":2})"},
      {"both 1 x=2 { inner #true }", R"({"both":{"inner":true}})"},
      {"blk {}", R"({"blk":{}})"},
      {"f 1.5\nn #null\nb #false\ninfinite #inf\nnotnum #nan", R"({"b":false,"f":1.5,"infinite":null,"n":null,"notnum":null})"},
      {"p key=\"v\"", R"({"p":"v"})"},
  };
  for (const auto& c : cases) {
    // Both sides are compared as JSON values, so key order in the expected text does not matter.
    EXPECT_EQ(kdl_children_to_json(nodes_of(c.kdl)), nlohmann::json::parse(c.json)) << c.kdl;
  }
}

// Integers beyond int64 in either direction become doubles. -0x8000_0000_0000_0001 is -(2^63+1),
// whose nearest double is -2^63, the same double the expected literal rounds to.
TEST(KdlValues, IntegersPast64BitsBecomeTheNearestDouble) {
  auto nodes = nodes_of("big 1180591620717411303424\nneg -0x8000_0000_0000_0001");  // 2^70
  auto j = kdl_children_to_json(nodes);
  ASSERT_TRUE(j["big"].is_number_float());
  EXPECT_EQ(j["big"].get<double>(), std::ldexp(1.0, 70));
  EXPECT_EQ(j["neg"].get<double>(), -9223372036854775809.0);
}

// No block gives an empty optional, while an empty block gives an empty object, so callers can
// tell the two apart.
TEST(KdlValues, NodeChildrenToJsonIsAbsentWithoutABlock) {
  auto nodes = nodes_of("a 1\nb {}\n");
  EXPECT_FALSE(node_children_to_json(nodes[0]).has_value());
  EXPECT_EQ(node_children_to_json(nodes[1]), nlohmann::json::object());
}

// The default language comes first, then the configured codes in order. A repeat is skipped only
// on an exact match, so `EN` stays next to `en`. With no languages configured, only the default
// remains.
TEST(SiteLanguages, DefaultFirstThenConfiguredWithoutRepeats) {
  SiteSettings s;
  s.default_language = "en";
  s.languages = {{"fr"}, {"en"}, {"fr"}, {"EN"}};
  EXPECT_EQ(list_site_languages(s), (std::vector<std::string>{"en", "fr", "EN"}));
  s.languages.clear();
  EXPECT_EQ(list_site_languages(s), (std::vector<std::string>{"en"}));
}

}  // namespace
}  // namespace pelmor
