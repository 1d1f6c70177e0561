/*
 * Tests to_slug: letters and numbers, in the Unicode sense, are kept and lowercased with full case
 * mapping, so a result can grow longer. Each run of anything else, including underscores, dots,
 * emoji, virama signs and invalid bytes, becomes one dash, and dashes are trimmed at both ends.
 */
#include "content/slug.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

struct SlugCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Slug, TableOfTexts) {
  const SlugCase cases[] = {
      {"ascii punctuation", "Hello, World!", "hello-world"},
      {"accents and blank runs", "  Déjà vu  ", "déjà-vu"},
      {"underscore is a separator", "_index", "index"},
      {"dash runs collapse", "--a--b--", "a-b"},
      {"cjk and kana", "日本語 テキスト", "日本語-テキスト"},
      {"nothing alphanumeric", "!!!", ""},
      {"empty", "", ""},
      {"superscript and fraction are numeric", "x² ½", "x²-½"},
      {"roman numeral letter number lowercases", "Ⅻ", "ⅻ"},
      {"full lower-case mapping grows", "İstanbul", "i\xCC\x87stanbul"},
      {"lone capital sigma", "ΣΑΣ", "σασ"},
      {"cyrillic", "Привет Мир", "привет-мир"},
      {"arabic digits are numeric", "٣ apples", "٣-apples"},
      {"emoji separate", "a🙂b", "a-b"},
      {"dots and slashes", "post.de/x", "post-de-x"},
      {"invalid utf-8 is a separator", std::string("a\xff\xfe" "b"), "a-b"},
      {"combining mark alone is not a letter", "a\xCC\x81", "a"},
      {"vowel sign is alphabetic, virama is not", "हिन्दी", "हिन-दी"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_slug(c.input), c.expected) << c.name;
  }
}

// Whatever the mix of separators, a non-empty slug never starts or ends with a dash and never
// holds two in a row.
TEST(Slug, NeverLeadingTrailingOrDoubleDash) {
  const char* inputs[] = {"-x-", " a  b ", "..a..", "a - - b", "☃a☃☃b☃"};
  for (const char* in : inputs) {
    std::string s = to_slug(in);
    ASSERT_FALSE(s.empty()) << in;
    EXPECT_NE(s.front(), '-') << in;
    EXPECT_NE(s.back(), '-') << in;
    EXPECT_EQ(s.find("--"), std::string::npos) << in;
  }
}

}  // namespace
}  // namespace pelmor
