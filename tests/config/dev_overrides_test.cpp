// The dev server's overrides: their JSON form, the reader's refusals and the sidecar file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "config/dev_overrides.h"
#include "core/paths.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

using testing::TempDir;

// Field order does not matter and unknown fields are ignored. For None, `name` is never read, not
// even its type, so `"name":5` is accepted. Only Set takes the name.
TEST(ThemeOverrideJson, ReadsEachVariant) {
  struct Case {
    const char* json;
    ThemeOverride expected;
  } cases[] = {
      {R"({"kind":"FromConfig"})", ThemeOverride::from_config()},
      {R"({"kind":"None","name":"ignored"})", ThemeOverride::none()},
      {R"({"name":"dark","kind":"Set"})", ThemeOverride::set("dark")},
      {R"({"kind":"Set","name":"dark","extra":[1,2]})", ThemeOverride::set("dark")},
      {R"({"kind":"None","name":5})", ThemeOverride::none()},
  };
  for (const auto& c : cases) {
    auto r = read_theme_override(c.json);
    // gtest evaluates the streamed message only when the assertion fails, so r.error() is never
    // reached for a successful result.
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.expected) << c.json;
  }
  // The value form reads an already-parsed JSON object, with the same result as the text form.
  auto from_value = read_theme_override_value(nlohmann::json{{"kind", "Set"}, {"name", "docs"}});
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(from_value.value(), ThemeOverride::set("docs"));
}

// `kind` is case-sensitive, so `set` is an unknown variant. A repeated key, a non-object top level
// and text after the object are also refused. Only the start of each message is compared.
TEST(ThemeOverrideJson, RefusalsNameTheProblem) {
  struct Case {
    const char* json;
    const char* message_start;
  } cases[] = {
      {R"({"kind":"set","name":"x"})", "unknown variant `set`, expected one of `FromConfig`, `None`, `Set`"},
      {R"({"kind":"Set"})", "missing field `name`"},
      {R"({"name":"x"})", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected a string"},
      {R"({"kind":"Set","name":7})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"None","kind":"Set"})", "duplicate field `kind`"},
      {R"(["Set"])", "invalid type: sequence"},
      {R"({"kind":"None"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = read_theme_override(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message().rfind(c.message_start, 0), 0u) << c.json << ": " << r.error().message();
  }
}

// `kind` is written before `name`, and the variants without a name write no `name` field at all.
TEST(ThemeOverrideJson, WritesKindFirst) {
  EXPECT_EQ(write_theme_override(ThemeOverride::set("dark")), R"({"kind":"Set","name":"dark"})");
  EXPECT_EQ(write_theme_override(ThemeOverride::none()), R"({"kind":"None"})");
  EXPECT_EQ(write_theme_override(ThemeOverride::from_config()), R"({"kind":"FromConfig"})");
}

// Indentation is two spaces and there is no final newline. The top-level keys keep the order
// theme, params, show_drafts, while keys inside params come out sorted: alpha is written before
// zeta although zeta was inserted first.
TEST(DevOverridesJson, PrettyFormWithoutFinalNewline) {
  DevOverrides o;
  o.theme = ThemeOverride::set("docs");
  o.show_drafts = true;
  EXPECT_EQ(write_dev_overrides(o),
            "{\n  \"theme\": {\n    \"kind\": \"Set\",\n    \"name\": \"docs\"\n  },\n  \"params\": {},\n"
            "  \"show_drafts\": true\n}");
  o.theme = ThemeOverride::from_config();
  o.params = nlohmann::json{{"zeta", 1}, {"alpha", {{"b", true}}}};
  o.show_drafts = false;
  EXPECT_EQ(write_dev_overrides(o),
            "{\n  \"theme\": {\n    \"kind\": \"FromConfig\"\n  },\n  \"params\": {\n    \"alpha\": {\n"
            "      \"b\": true\n    },\n    \"zeta\": 1\n  },\n  \"show_drafts\": false\n}");
  // Theme and params survive a write followed by a read.
  auto back = read_dev_overrides(write_dev_overrides(o));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().theme, o.theme);
  EXPECT_EQ(back.value().params, o.params);
}

TEST(DevOverridesJson, ReaderRules) {
  // The unknown `other` key is ignored, and a missing show_drafts is accepted.
  auto r = read_dev_overrides(R"({"params":{"a":1},"theme":{"kind":"None"},"other":null})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().theme, ThemeOverride::none());
  EXPECT_FALSE(r.value().show_drafts);  // absent reads as false
  EXPECT_EQ(r.value().params, nlohmann::json({{"a", 1}}));

  // `theme` and `params` are required, `params` must be an object, `show_drafts` must be a
  // boolean, and input cut off before the closing brace reports end of input.
  struct Case {
    const char* json;
    const char* message_start;
  } cases[] = {
      {R"({"theme":{"kind":"None"}})", "missing field `params`"},
      {R"({"params":{}})", "missing field `theme`"},
      {R"({"theme":{"kind":"None"},"params":{},"params":{}})", "duplicate field `params`"},
      {R"({"theme":{"kind":"None"},"params":[]})", "invalid type: sequence, expected a map"},
      {R"({"theme":{"kind":"None"},"params":{},"show_drafts":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"([{"kind":"None"},{},false])", "invalid type: sequence"},
      {R"({"theme":{"kind":"None"},"params":{})", "EOF"},
  };
  for (const auto& c : cases) {
    auto bad = read_dev_overrides(c.json);
    ASSERT_FALSE(bad.ok()) << c.json;
    EXPECT_EQ(bad.error().message().rfind(c.message_start, 0), 0u) << c.json << ": " << bad.error().message();
  }
}

TEST(DevOverridesFile, PathSaveAndLoad) {
  // The file lives under the site's `.pelmor` directory.
  EXPECT_EQ(dev_overrides_path("/srv/site"), fs::path("/srv/site/.pelmor/dev-overrides.json"));

  TempDir dir;
  // A site without the file loads successfully as an empty optional, not as an error.
  auto none = load_dev_overrides(dir.path());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  DevOverrides o;
  o.theme = ThemeOverride::set("docs");
  o.params = nlohmann::json{{"accent", "red"}};
  ASSERT_TRUE(save_dev_overrides(dir.path(), o).ok());
  auto text = read_file(dev_overrides_path(dir.path()));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), write_dev_overrides(o));
  // Save leaves no `.tmp` file next to the result, and the saved text equals write_dev_overrides
  // exactly.
  EXPECT_FALSE(fs::exists(dir.path() / ".pelmor" / "dev-overrides.json.tmp"));

  auto loaded = load_dev_overrides(dir.path());
  ASSERT_TRUE(loaded.ok() && loaded.value().has_value());
  EXPECT_EQ(loaded.value()->theme, o.theme);
  EXPECT_EQ(loaded.value()->params, o.params);

  dir.write(".pelmor/dev-overrides.json", "{broken");
  // A file that exists but cannot be parsed is an error rather than being treated as absent.
  EXPECT_FALSE(load_dev_overrides(dir.path()).ok());
}

// With `.pelmor` being a regular file, the file cannot be written beneath it, so save reports
// failure.
TEST(DevOverridesFile, SaveFailsWhenStateDirIsAFile) {
  TempDir dir;
  dir.write(".pelmor", "not a directory");
  auto r = save_dev_overrides(dir.path(), DevOverrides{});
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace pelmor
