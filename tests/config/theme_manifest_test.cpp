// Reading theme.kdl, the engine-version check and the merge of parameter defaults.
#include <gtest/gtest.h>

#include <sstream>

#include "config/theme_manifest.h"
#include "test_dir.h"

namespace pelmor {
namespace {

using testing::TempDir;

// Bundles the load result with everything written to the warning stream, so tests can check both.
struct Loaded {
  Result<ThemeManifest, ConfigError> result;
  std::string warnings;
};

// Writes kdl to theme.kdl inside dir and reads it back through a captured warning stream; each
// call replaces the earlier file, so one TempDir can serve many cases.
Loaded load(const TempDir& dir, const std::string& kdl) {
  dir.write("theme.kdl", kdl);
  std::ostringstream warnings;
  auto r = load_theme_manifest(dir.path(), warnings);
  return {std::move(r), warnings.str()};
}

TEST(ThemeManifest, ReadsEveryField) {
  TempDir dir;
  // The input mixes valid and odd entries: a second top-level `other` node, an integer license,
  // enums with stray spaces or only commas, an integer enum, a quoted layout name with an
  // argument, and requires entries with a wrong-case kind, a missing name or an integer name.
  auto [r, warnings] = load(dir,
      "theme {\n  name \"docs\"\n  version \"1.2.0\"\n  engine-version \"0.1\"\n  engine_version \"9.9\"\n"
      "  author \"A\"\n  description \"D\"\n  homepage \"https://h\"\n  license 5\n"
      "  params {\n    accent default=\"blue\" enum=\"light, dark ,auto\"\n    plain\n"
      "    blank enum=\" , ,\"\n    count default=3 enum=7\n    flag default=#true\n    none default=#null\n  }\n"
      "  layouts { page; \"section\" 1; page }\n"
      "  requires { filter \"markdown\"; global-function \"now\"; global \"g\"; shortcode \"note\"; plugin \"seo\"\n"
      "    Filter \"x\"; plugin; global_fn 3 }\n"
      "}\nother { name \"no\" }\n");
  // display() is only evaluated for the message when the load failed.
  ASSERT_TRUE(r.ok()) << r.error().display();
  const ThemeManifest& m = r.value();
  EXPECT_EQ(m.name, "docs");
  EXPECT_EQ(m.version, "1.2.0");
  EXPECT_EQ(m.engine_version, "0.1");  // engine-version wins over engine_version
  EXPECT_EQ(m.author, "A");
  EXPECT_EQ(m.description, "D");
  EXPECT_EQ(m.homepage, "https://h");
  // license is given as the integer 5 rather than a string, so the field stays unset.
  EXPECT_FALSE(m.license);
  ASSERT_EQ(m.params.size(), 6u);
  EXPECT_EQ(m.params[0].name, "accent");
  EXPECT_EQ(m.params[0].default_value, nlohmann::json("blue"));
  // The enum text is split on commas and each part trimmed, so " dark " becomes "dark".
  EXPECT_EQ(m.params[0].enum_values, (std::vector<std::string>{"light", "dark", "auto"}));
  // `plain` has neither property, so both optionals stay empty.
  EXPECT_FALSE(m.params[1].default_value || m.params[1].enum_values);
  // An enum made only of commas and spaces still yields a list, just an empty one.
  ASSERT_TRUE(m.params[2].enum_values);
  EXPECT_TRUE(m.params[2].enum_values->empty());
  EXPECT_EQ(m.params[3].default_value, nlohmann::json(3));
  EXPECT_FALSE(m.params[3].enum_values);  // an integer enum is no list
  EXPECT_EQ(m.params[4].default_value, nlohmann::json(true));
  ASSERT_TRUE(m.params[5].default_value);  // #null is a present default
  EXPECT_TRUE(m.params[5].default_value->is_null());
  // Layouts keep document order and duplicates; the quoted "section" counts the same as a bare
  // name, and its argument 1 plays no part.
  EXPECT_EQ(m.layouts, (std::vector<std::string>{"page", "section", "page"}));
  // Five of the eight requires entries survive. Both `global-function` and `global` map to
  // GlobalFunction, while `Filter` is skipped because kinds are case-sensitive.
  ASSERT_EQ(m.requires_.size(), 5u);
  EXPECT_EQ(m.requires_[1].kind, RequirementKind::GlobalFunction);
  EXPECT_EQ(m.requires_[2].kind, RequirementKind::GlobalFunction);
  EXPECT_EQ(m.requires_[3].kind, RequirementKind::Shortcode);
  EXPECT_EQ(m.requires_[4].kind, RequirementKind::Plugin);
  EXPECT_EQ(m.requires_[4].name, "seo");
  // Each skipped entry adds one warning line, in document order.
  EXPECT_EQ(warnings,
            "warn: theme `requires`: unknown kind `Filter` (expected filter/shortcode/plugin), skipping\n"
            "warn: theme `requires`: `plugin` entry is missing a name string, skipping\n"
            "warn: theme `requires`: `global_fn` entry is missing a name string, skipping\n");
}

// Every case rewrites the same theme.kdl, and each message is prefixed with the full file path.
// The second case shows that the first `theme` node is used even though it has no children. An
// integer version or a float engine-version counts as missing, and a parse failure is wrapped as
// "failed to parse".
TEST(ThemeManifest, ErrorsNameThePath) {
  TempDir dir;
  const std::string p = (dir.path() / "theme.kdl").string();
  struct Case {
    const char* kdl;
    std::string message;
  } cases[] = {
      {"name \"x\"", p + ": missing top-level `theme { ... }` block"},
      {"theme \"x\"\ntheme { name \"y\" }", p + ": empty `theme {}` block"},
      {"theme {}", p + ": theme missing `name`"},
      {"theme { name \"x\" }", p + ": theme missing `version`"},
      {"theme { name \"x\"; version 1 }", p + ": theme missing `version`"},
      {"theme { name \"x\"; version \"1\" }", p + ": theme missing `engine-version`"},
      {"theme { name \"x\"; version \"1\"; engine-version 0.1 }", p + ": theme missing `engine-version`"},
      {"theme { name \"x\" ", "failed to parse " + p + ": Failed to parse KDL document"},
  };
  for (const auto& c : cases) {
    auto [r, warnings] = load(dir, c.kdl);
    ASSERT_FALSE(r.ok()) << c.kdl;
    EXPECT_EQ(r.error().kind, ConfigErrorKind::Message);
    EXPECT_EQ(r.error().text, c.message) << c.kdl;
  }
  // A fresh directory has no theme.kdl, so the read fails with the system error text. This call
  // uses the overload without a warning stream.
  TempDir empty;
  auto missing = load_theme_manifest(empty.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text,
            "failed to read " + (empty.path() / "theme.kdl").string() + ": No such file or directory");
}

// Major and minor are compared as texts against "0" and "1", and any later parts are ignored. So
// ".1" passes because an empty major reads as "0", while "00.1" and "0.01" fail on text mismatch,
// and "0." fails because the empty minor reads as "0".
TEST(ThemeEngineVersion, MajorAndMinorCompareAsTexts) {
  for (const char* ok : {"0.1", "0.1.0", "0.1.9", "0.1.7.3", ".1"}) {
    EXPECT_TRUE(check_theme_engine_version(ok).ok()) << ok;
  }
  for (const char* bad : {"0.2", "1.1", "", "0", "00.1", "0.01", "0."}) {
    auto r = check_theme_engine_version(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text, std::string("theme engine-version `") + bad +
                                  "` is incompatible with host engine `0.1` (need 0.1.x); use `pelmor theme "
                                  "install` (M6) to obtain a matching theme");
  }
  using P = std::pair<std::string, std::string>;
  // A missing or empty part becomes "0"; ".4.5" keeps only the first two parts.
  EXPECT_EQ(split_engine_version(""), (P{"0", "0"}));
  EXPECT_EQ(split_engine_version("3"), (P{"3", "0"}));
  EXPECT_EQ(split_engine_version("3."), (P{"3", "0"}));
  EXPECT_EQ(split_engine_version(".4.5"), (P{"0", "4"}));
}

// Scalars already in dest win, as with a staying 5, nested objects merge key by key so d is added
// next to c, and keys present only in the defaults, such as e, are copied over.
TEST(MergeParamsDefaults, SiteValuesWinAndObjectsMergeDeep) {
  auto dest = nlohmann::json::parse(R"({"a":5,"b":{"c":9}})");
  ASSERT_TRUE(merge_params_defaults(dest, nlohmann::json::parse(R"({"a":1,"b":{"c":2,"d":3},"e":[1]})")).ok());
  EXPECT_EQ(dest, nlohmann::json::parse(R"({"a":5,"b":{"c":9,"d":3},"e":[1]})"));

  // A default scalar meeting a site object is an error rather than being skipped.
  dest = nlohmann::json::parse(R"({"b":{"c":9}})");
  auto r = merge_params_defaults(dest, nlohmann::json::parse(R"({"b":1})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "params conflict at `b`: cannot merge table with scalar");

  // The conflict names the inner key alone; members merged before it stay.
  dest = nlohmann::json::parse(R"({"outer":{"x":{}},"z":1})");
  // Keys are visited in order: a is added, then inside outer w is added before x (object against
  // scalar 3) fails. z is left as it was, and no earlier change is rolled back.
  r = merge_params_defaults(dest, nlohmann::json::parse(R"({"a":1,"outer":{"w":2,"x":3}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "params conflict at `x`: cannot merge table with scalar");
  EXPECT_EQ(dest, nlohmann::json::parse(R"({"a":1,"outer":{"w":2,"x":{}},"z":1})"));
}

}  // namespace
}  // namespace pelmor
