/*
 * Checks the template filters that register_filters adds (base64 in both directions,
 * regex_replace, markdown, slugify, date, filesize), and calls regex_replace_text and
 * transliterate_to_ascii directly. Each table row renders a one-expression template through
 * render_text, which turns an engine failure into an "ERROR: " string, so successes and failures
 * are compared the same way. Several filters answer bad input with an empty string or the
 * unchanged input rather than an error. The rows record which inputs fail and which quietly
 * degrade.
 */
#include "render/library_filters.h"

#include <gtest/gtest.h>

#include "library_test_support.h"
#include "render/transliterate.h"

namespace pelmor {
namespace {

using testing_support::render_text;

class Filters : public ::testing::Test {
 protected:
  // Filters are registered in the constructor, so each test gets a fresh environment with them
  // installed.
  Filters() { register_filters(env_); }
  // The context defaults to an empty map, because these templates only use literals.
  std::string render(const std::string& source, const jinja::Value& ctx = jinja::Value(jinja::Map())) {
    return render_text(env_, source, ctx);
  }
  jinja::Environment env_;
};

using Row = testing_support::TemplateRow;

// The encoder pads to four characters: 'ab' is 16 bits, giving three characters plus one '='. The
// decoder drops space, tab, newline, carriage return and form feed, but not vertical tab. Each
// padded group decodes on its own, so 'YQ==YWI=' gives "a" then "ab". Bad length, bad characters,
// three '=' or a non-UTF-8 result give "" rather than an error. Only input that is neither a
// string nor none fails.
TEST_F(Filters, Base64) {
  std::vector<Row> rows = {
      {"three bytes", "{{ 'abc' | base64_encode }}", "YWJj"},
      {"two bytes pad once", "{{ 'ab' | base64_encode }}", "YWI="},
      {"one byte pads twice", "{{ 'a' | base64_encode }}", "YQ=="},
      {"empty", "{{ '' | base64_encode }}", ""},
      {"none is empty", "{{ none | base64_encode }}", ""},
      {"utf-8 bytes", "{{ 'é' | base64_encode }}", "w6k="},
      {"space dropped", "{{ 'YW Jj' | base64_decode }}", "abc"},
      {"white space of all kinds", "{{ 'Y\\tW\\nJ\\rj\\f' | base64_decode }}", "abc"},
      {"vertical tab is kept and breaks", "{{ 'YW\\x0bJj' | base64_decode }}", ""},
      {"length not multiple of 4", "{{ 'YWJ' | base64_decode }}", ""},
      {"padded group then more", "{{ 'YQ==YWI=' | base64_decode }}", "aab"},
      {"fourth char not examined after =", "{{ 'YQ=x' | base64_decode }}", "a"},
      {"three = is invalid", "{{ 'Y===' | base64_decode }}", ""},
      {"bad character", "{{ 'YW*j' | base64_decode }}", ""},
      {"not utf-8", "{{ '//4=' | base64_decode }}", ""},
      {"round trip", "{{ 'Grüße' | base64_encode | base64_decode }}", "Grüße"},
      {"non-string input fails", "{{ 42 | base64_encode }}", "ERROR: expected a string, got 42"},
      {"list input fails", "{{ [1] | base64_decode }}", "ERROR: expected a string, got [1]"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// Replacement syntax is $n, ${n}, $name, ${name} and $$ for a literal dollar. Groups that did not
// match or do not exist insert nothing. After $ the longest name is taken, so "$1x" names the
// unknown group "1x" and inserts nothing. An empty match right after a match is skipped: 'baaa'
// with a* yields "-" before b, then "aaa" becomes "-", and nothing more is added at the end.
// Classes and boundaries are Unicode-aware.
TEST_F(Filters, RegexReplace) {
  std::vector<Row> rows = {
      {"every match", "{{ 'a1b22' | regex_replace('[0-9]+', '#') }}", "a#b#"},
      {"numbered groups swap", "{{ 'a1b2c3' | regex_replace('(\\\\w)(\\\\d)', '$2$1') }}", "1a2b3c"},
      {"braced group", "{{ 'ab' | regex_replace('(a)', '${1}0') }}", "a0b"},
      {"named group", "{{ 'x=1' | regex_replace('(?P<k>\\\\w)=(?P<v>\\\\d)', '$v=$k') }}", "1=x"},
      {"braced named group", "{{ 'x=1' | regex_replace('(?P<k>x)', '[${k}]') }}", "[x]=1"},
      {"dollar dollar", "{{ 'a' | regex_replace('a', '$$1') }}", "$1"},
      {"group that did not take part", "{{ 'b' | regex_replace('(a)|b', '[$1]') }}", "[]"},
      {"unknown group is empty", "{{ 'a' | regex_replace('a', '<$9$nope>') }}", "<>"},
      {"longest name after $", "{{ 'a' | regex_replace('(a)', '$1x') }}", ""},
      {"lone dollar stays", "{{ 'a' | regex_replace('a', 'cost $') }}", "cost $"},
      {"whole match", "{{ 'ab' | regex_replace('b', '<$0>') }}", "a<b>"},
      {"no replacement deletes", "{{ 'a1b2' | regex_replace('\\\\d') }}", "ab"},
      {"empty pattern everywhere", "{{ 'ab' | regex_replace('', '-') }}", "-a-b-"},
      {"absent pattern is empty", "{{ 'ab' | regex_replace(none, '-') }}", "-a-b-"},
      {"empty after match not repeated", "{{ 'baaa' | regex_replace('a*', '-') }}", "-b-"},
      {"unicode \\\\w", "{{ 'naïve café' | regex_replace('\\\\w+', 'X') }}", "X X"},
      {"unicode \\\\d", "{{ 'n٣2' | regex_replace('\\\\d', '#') }}", "n##"},
      {"unicode \\\\s", "{{ 'a\u00a0b' | regex_replace('\\\\s', '_') }}", "a_b"},
      {"unicode \\\\W", "{{ 'é-è' | regex_replace('\\\\W', '') }}", "éè"},
      {"unicode \\\\b", "{{ 'café cafés' | regex_replace('\\\\bcafé\\\\b', 'X') }}", "X cafés"},
      {"\\\\B inside a word", "{{ 'été' | regex_replace('\\\\Bt\\\\B', 'T') }}", "éTé"},
      {"groups after a boundary keep numbers", "{{ 'ab' | regex_replace('\\\\b(a)(b)', '$2$1') }}", "ba"},
      {"class members", "{{ 'a-é_1' | regex_replace('[\\\\w]', '.') }}", ".-..."},
      {"quoted text untouched", "{{ 'a\\\\d' | regex_replace('\\\\Q\\\\d\\\\E', 'D') }}", "aD"},
      {"anchors", "{{ 'aaa' | regex_replace('^a', 'b') }}", "baa"},
      {"bad pattern", "{{ 'x' | regex_replace('(', '') }}", "ERROR: invalid regex `(`: missing ): ("},
      {"pattern not a string", "{{ 'x' | regex_replace(1, '') }}", "ERROR: expected a string argument at position 1, got 1"},
      {"replacement not a string", "{{ 'x' | regex_replace('x', [1]) }}",
       "ERROR: expected a string argument at position 2, got [1]"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// The second round repeats the same patterns. Any pattern kept from the first round must give the
// same output, and an invalid one must fail again with the same message.
TEST(RegexReplace, AKeptPatternBehavesLikeAFreshOne) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(regex_replace_text("été 1", "\\b\\w", "<$0>").value_or("?"), "<é>té <1>") << round;
    EXPECT_EQ(regex_replace_text("x2", "\\b\\w", "<$0>").value_or("?"), "<x>2") << round;
    auto bad = regex_replace_text("x", "a{2,1}", "");
    ASSERT_FALSE(bad.ok()) << round;
    EXPECT_TRUE(bad.error().message().starts_with("invalid regex `a{2,1}`: ")) << bad.error().message();
  }
}

// Under render_text's name t.txt the output is not escaped. The same expression in m.html is
// escaped, so markdown output must pass through `safe` to stay HTML.
TEST_F(Filters, MarkdownIsPlainTextUntilMarkedSafe) {
  EXPECT_EQ(render("{{ '*hi*' | markdown }}"), "<p><em>hi</em></p>\n");
  env_.add_template("m.html", "{{ '*hi*' | markdown }}|{{ '*hi*' | markdown | safe }}");
  auto out = env_.render("m.html", jinja::Value(jinja::Map()));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(*out, "&lt;p&gt;&lt;em&gt;hi&lt;/em&gt;&lt;/p&gt;\n|<p><em>hi</em></p>\n");
  EXPECT_EQ(render("{{ 3 | markdown }}"), "ERROR: expected a string, got 3");
}

// Transliteration is on by default. `false` keeps the letters, only lower-cased. Among text flags
// only 'true' turns it on. A character with no transliteration acts as a word separator, and none
// gives "".
TEST_F(Filters, Slugify) {
  std::vector<Row> rows = {
      {"ascii", "{{ 'Hello, World!' | slugify }}", "hello-world"},
      {"accents transliterated", "{{ 'Crème Brûlée' | slugify }}", "creme-brulee"},
      {"flag false keeps letters", "{{ 'Crème Brûlée' | slugify(false) }}", "crème-brûlée"},
      {"text flag true", "{{ 'Ünïcode' | slugify('true') }}", "unicode"},
      {"other text flags are false", "{{ 'Ünïcode' | slugify('yes') }}", "ünïcode"},
      {"cjk", "{{ '北京' | slugify }}", "bei-jing"},
      {"no transliteration splits words", "{{ 'ab\u0378cd' | slugify }}", "ab-cd"},
      {"greek", "{{ 'Αθήνα' | slugify }}", "athena"},
      {"none", "{{ none | slugify }}", ""},
      {"number fails", "{{ 1 | slugify }}", "ERROR: expected a string, got 1"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// Each mapped character carries a trailing space. A space is dropped at the end of the text or
// before another space, and kept before a letter.
TEST(Transliteration, LeadingAsciiUnknownAndTrailingSpaces) {
  struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"plain", "plain"},
      {"北京", "Bei Jing"},        // the last one loses its space
      {"北 京", "Bei Jing"},       // "Bei " before " ": one space
      {"北x", "Bei x"},            // kept before a letter
      {"x\u0378y", "x[?]y"},
      {"😀", "[?]"},               // beyond the table
      {"a\xff", "a"},             // invalid UTF-8 reads as U+FFFD, which the table drops
      {"Ærøskøbing", "AEroskobing"},
  };
  for (const auto& row : rows) EXPECT_EQ(transliterate_to_ascii(row.in), row.want) << row.in;
}

// Format components are written in brackets. When the input does not parse, or the format is bad
// or asks for something the value lacks, the input text comes back unchanged. An empty format
// gives "". Only non-string arguments raise an error.
TEST_F(Filters, Date) {
  std::vector<Row> rows = {
      {"default format", "{{ '2024-03-01' | date }}", "2024-03-01"},
      {"custom format", "{{ '2024-03-01' | date('[day].[month].[year]') }}", "01.03.2024"},
      {"date-time input", "{{ '2024-03-01 10:20:30' | date('[year]') }}", "2024"},
      {"time component fails", "{{ '2024-03-01T10:20:30' | date('[hour]') }}", "2024-03-01T10:20:30"},
      {"offset component fails", "{{ '2024-03-01' | date('[offset_hour]') }}", "2024-03-01"},
      {"not a date", "{{ 'yesterday' | date }}", "yesterday"},
      {"zone suffix is not a date", "{{ '2024-03-01T10:20:30Z' | date }}", "2024-03-01T10:20:30Z"},
      {"empty format", "{{ '2024-03-01' | date('') }}", ""},
      {"bad format", "{{ '2024-03-01' | date('[year') }}", "2024-03-01"},
      {"names", "{{ '2024-03-01' | date('[weekday], [month repr:long] [day padding:none]') }}", "Friday, March 1"},
      {"none input", "{{ none | date }}", ""},
      {"format not a string", "{{ '2024-03-01' | date(5) }}", "ERROR: expected a string argument at position 1, got 5"},
      {"input not a string", "{{ 5 | date }}", "ERROR: expected a string, got 5"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// Sizes are divided by 1024 up to TiB, with one decimal from KiB on: 1536 / 1024 = 1.5 KiB.
// Strings count only as an optional '+' followed by digits that fit. Negatives, floats, unit
// suffixes, overflow and none all give "0 B". 2^50 stays at 1024.0 TiB, since there is no larger
// unit.
TEST_F(Filters, Filesize) {
  std::vector<Row> rows = {
      {"zero", "{{ 0 | filesize }}", "0 B"},
      {"below 1024", "{{ 1023 | filesize }}", "1023 B"},
      {"kib", "{{ 1024 | filesize }}", "1.0 KiB"},
      {"one and a half", "{{ 1536 | filesize }}", "1.5 KiB"},
      {"mib", "{{ 1048576 | filesize }}", "1.0 MiB"},
      {"negative", "{{ -5 | filesize }}", "0 B"},
      {"plus sign text", "{{ '+2048' | filesize }}", "2.0 KiB"},
      {"digits text", "{{ '512' | filesize }}", "512 B"},
      {"unit text", "{{ '12kb' | filesize }}", "0 B"},
      {"lone sign", "{{ '+' | filesize }}", "0 B"},
      {"too big text", "{{ '99999999999999999999' | filesize }}", "0 B"},
      {"none", "{{ none | filesize }}", "0 B"},
      {"float", "{{ 2048.0 | filesize }}", "0 B"},
      {"stays in TiB", "{{ 1125899906842624 | filesize }}", "1024.0 TiB"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

}  // namespace
}  // namespace pelmor
