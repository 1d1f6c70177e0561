/*
 * Checks the fixed hook table, the parsing of a plugin manifest's hooks block from KDL into
 * HookSubscription lists, and the text forms of PluginError. parse reads the KDL, finds the plugin
 * node and returns the hook result together with the warnings captured during parsing, so each
 * case compares both.
 */
#include <gtest/gtest.h>

#include "kdl/parse.h"
#include "protocol/hook_table.h"

namespace pelmor::protocol {
namespace {

// Parse result plus the warning lines emitted while producing it.
struct Parsed {
  Result<std::vector<HookSubscription>, PluginError> hooks;
  std::vector<std::string> warnings;
};

Parsed parse(std::string_view kdl_text) {
  auto doc = kdl::parse_document(kdl_text);
  EXPECT_TRUE(doc.ok()) << kdl_text;
  CapturedWarnings warnings;
  auto hooks = parse_manifest_hooks(*kdl::find_node(doc.value().nodes, "plugin"), warnings);
  return {std::move(hooks), warnings.lines()};
}

TEST(HookTable, FixedOrderAndLookup) {
  // The table holds 18 hooks in fixed order, and the indices checked are positions in kHooks.
  EXPECT_EQ(kHooks.size(), 18u);
  EXPECT_EQ(kHooks[0].name, "on_build_start");
  EXPECT_EQ(kHooks[10].name, "on_seo");
  EXPECT_EQ(kHooks[17].name, "on_body_inject");
  EXPECT_EQ(hook_index("on_feed"), 14u);
  // Lookup is case-sensitive, so a wrongly cased name finds nothing.
  EXPECT_FALSE(hook_index("On_Seo"));
}

TEST(HookTable, ManifestHooksBlock) {
  using Subs = std::vector<HookSubscription>;
  // Each case gives a name, the KDL text, the expected subscriptions and the expected warning
  // lines.
  struct Case {
    const char* name;
    const char* kdl;
    Subs expected;
    std::vector<std::string> warnings;
  } cases[] = {
      {"no hooks node", "plugin { name \"p\" }", {}, {}},
      {"hooks without block", "plugin { hooks }", {}, {}},
      {"no plugin block", "plugin", {}, {}},
      {"dashes and string priority", "plugin { hooks { on-markdown-html priority=\"5\" } }", {{"on_markdown_html", 5}}, {}},
      {"unusable priorities", "plugin { hooks { on_seo priority=2.5; on_feed priority=x; on_sitemap; on_asset priority=-3 } }",
       {{"on_seo", 100}, {"on_feed", 100}, {"on_sitemap", 100}, {"on_asset", -3}}, {}},
      {"out of range priority", "plugin { hooks { on_seo priority=4294967296 } }", {{"on_seo", 100}}, {}},
      {"last priority property wins", "plugin { hooks { on_seo priority=1 priority=7 } }", {{"on_seo", 7}}, {}},
      {"unknown and wrongly cased names kept", "plugin { hooks { On_Seo; - } }", {{"On_Seo", 100}, {"_", 100}},
       {"[plugins] warning: plugin declares unknown hook `On_Seo` (ignored)",
        "[plugins] warning: plugin declares unknown hook `_` (ignored)"}},
      {"repeats kept in order", "plugin { hooks { on_feed priority=50; on_feed priority=1 } }",
       {{"on_feed", 50}, {"on_feed", 1}}, {}},
      {"first hooks node only", "plugin { hooks { on_seo }; hooks { on_feed } }", {{"on_seo", 100}}, {}},
  };
  // The cases show these rules. A missing, fractional, non-numeric or too-large priority falls
  // back to 100, while a numeric string or a negative integer is used. Dashes become underscores.
  // Unknown names are kept but warned about. Repeats and order are kept. Only the first hooks node
  // is read.
  for (const auto& c : cases) {
    auto parsed = parse(c.kdl);
    ASSERT_TRUE(parsed.hooks.ok()) << c.name << ": " << parsed.hooks.error().display();
    EXPECT_EQ(*parsed.hooks, c.expected) << c.name;
    EXPECT_EQ(parsed.warnings, c.warnings) << c.name;
  }
}

// An empty name fails the whole manifest, even after a valid hook.
TEST(HookTable, EmptyHookNameRejectsManifest) {
  auto parsed = parse("plugin { hooks { on_seo; \"\" priority=1 } }");
  ASSERT_FALSE(parsed.hooks.ok());
  EXPECT_EQ(parsed.hooks.error().display(), "manifest error: manifest hook node has empty name");
  // Kind is Manifest, so callers can tell it apart from call failures.
  EXPECT_EQ(parsed.hooks.error().kind, PluginErrorKind::Manifest);
}

TEST(PluginErrorText, DisplayAndDebugForms) {
  // Each kind has a display prefix and a debug form that wraps the quoted message in the kind's
  // name.
  struct Case {
    PluginError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {PluginError::io("denied"), "io error: denied", "Io(\"denied\")"},
      {PluginError::kdl("bad"), "manifest KDL parse error: bad", "Kdl(\"bad\")"},
      {PluginError::json("eof"), "plugin JSON error: eof", "Json(\"eof\")"},
      {PluginError::wasm("trap"), "wasm plugin error: trap", "Wasm(\"trap\")"},
      {PluginError::manifest("manifest missing `name`"), "manifest error: manifest missing `name`", "Manifest(\"manifest missing `name`\")"},
      {PluginError::message("call hook `on_seo`: timeout"), "plugin error: call hook `on_seo`: timeout", "Message(\"call hook `on_seo`: timeout\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace pelmor::protocol
