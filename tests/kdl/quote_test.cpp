// Quoted strings written by pelmor read back through our own reader as the very same text.
#include <gtest/gtest.h>

#include <string>

#include "kdl/parse.h"
#include "kdl/quote.h"

namespace {

TEST(KdlQuote, EscapesWhatCannotStandLiterally) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain", "mytheme", "\"mytheme\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"nul", std::string("a\0b", 3), "\"a\\u{0}b\""},
      {"C1 control and next line", "\xC2\x85\xC2\x9F", "\"\\u{85}\\u{9f}\""},
      {"separators and marks", "\xE2\x80\xA8\xE2\x80\x8E\xE2\x81\xA6\xEF\xBB\xBF",
       "\"\\u{2028}\\u{200e}\\u{2066}\\u{feff}\""},
      {"ordinary non-ASCII stays", "th\xC3\xA8me \xE2\x80\x94 \xF0\x9F\x8C\x8A", "\"th\xC3\xA8me \xE2\x80\x94 \xF0\x9F\x8C\x8A\""},
      {"slash and hash stay", "a/b#c", "\"a/b#c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kdl::quote_string(c.text), c.quoted);
    // The quoted text is parsed as the only argument of a theme node, so text that broke out of
    // the quotes would add entries or nodes.
    auto doc = kdl::parse_document("theme " + kdl::quote_string(c.text) + "\n");
    ASSERT_TRUE(doc.ok()) << doc.error().describe();
    ASSERT_EQ(doc.value().nodes.size(), 1u);
    ASSERT_EQ(doc.value().nodes[0].entries.size(), 1u);
    EXPECT_EQ(doc.value().nodes[0].entries[0].value.text, c.text);
  }
}

}  // namespace
