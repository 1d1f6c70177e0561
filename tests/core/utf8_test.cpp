/*
 * Checks the UTF-8 helpers against tables of inputs. It covers validity and lossy repair of good
 * and broken byte sequences, encode and decode round trips, and code-point counting.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace pelmor::utf8 {
namespace {

struct Case {
  const char* name;
  std::string input;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidationAndLossyDecoding) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // In the expected lossy strings, each byte of a rejected sequence becomes one replacement. The
  // two-, three- and four-byte rejected cases therefore give two, three and four replacements,
  // while a truncated sequence gives only one.
  const Case cases[] = {
      {"ascii", "plain", true, "plain"},
      {"multibyte", "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80", true, "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", false, "a" + r + "b"},
      {"overlong slash", "\xC0\xAF", false, r + r},
      {"surrogate", "\xED\xA0\x80", false, r + r + r},
      {"past max", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"truncated at end", "ab\xE2\x9C", false, "ab" + r},
      {"truncated before ascii", "\xE2\x9C" "x", false, r + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid(c.input), c.valid);
    EXPECT_EQ(to_lossy(c.input), c.lossy);
  }
}

TEST(Utf8, EncodeRoundTrips) {
  for (char32_t cp : {U'a', U'\u00e9', U'\u2713', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    append(s, cp);
    std::size_t pos = 0;
    EXPECT_EQ(decode_next(s, pos), cp);
    EXPECT_EQ(pos, s.size());
  }
  std::string s;
  // A surrogate value cannot be encoded, so append writes the replacement character instead.
  append(s, 0xD800);
  EXPECT_EQ(s, "\xEF\xBF\xBD");
  // Counts code points, not bytes: these seven bytes give 3.
  EXPECT_EQ(length("h\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
}  // namespace pelmor::utf8
