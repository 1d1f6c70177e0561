/*
 * Tests the bracketed date format descriptions: parse_format_description turns the text into a
 * description or fails, and format_date_time writes a DateTimeValue with it, failing when a
 * component needs a part the value lacks. format_now ties the two together for a clock time and
 * falls back to a fixed default form when either step fails.
 */
#include "render/date_format.h"

#include <gtest/gtest.h>

#include <date/date.h>

namespace pelmor {
namespace {

using namespace std::chrono;

// 2024-03-05 (a Tuesday) 14:07:09.120 UTC.
system_clock::time_point sample_time() {
  return date::sys_days{date::year{2024} / 3 / 5} + hours(14) + minutes(7) + seconds(9) + milliseconds(120);
}

// From the sample: ordinal 065 is 31 + 29 (2024 is a leap year) + 5. Since 1 January 2024 is a
// Monday, the ISO and Monday weeks are both 10, while the Sunday count, which starts with the
// first Sunday on 7 January, gives 09. Tuesday is 2 both one-indexed from Monday and zero-indexed
// from Sunday. The plain subsecond drops trailing zeros, so 120 ms gives "12". "[[" writes a
// literal "[", and spaces inside brackets are ignored.
TEST(DateFormat, ComponentsAndModifiers) {
  struct {
    const char* format;
    const char* want;
  } rows[] = {
      {"[year]-[month]-[day]", "2024-03-05"},
      {"[day padding:space]|[day padding:none]|[month padding:none]", " 5|5|3"},
      {"[month repr:long] [month repr:short]", "March Mar"},
      {"[weekday] [weekday repr:short]", "Tuesday Tue"},
      {"[weekday repr:monday] [weekday repr:sunday one_indexed:false]", "2 2"},
      {"[ordinal]", "065"},
      {"[week_number] [week_number repr:sunday] [week_number repr:monday]", "10 09 10"},
      {"[year repr:last_two] [year repr:century] [year sign:mandatory]", "24 20 +2024"},
      {"[year base:iso_week]-W[week_number]", "2024-W10"},
      {"[hour]:[minute]:[second]", "14:07:09"},
      {"[hour repr:12] [period] [period case:lower]", "02 PM pm"},
      {"[subsecond] [subsecond digits:3] [subsecond digits:6]", "12 120 120000"},
      {"[offset_hour sign:mandatory]:[offset_minute]:[offset_second]", "+00:00:00"},
      {"[unix_timestamp] [unix_timestamp precision:millisecond]", "1709647629 1709647629120"},
      {"[[literal] [year]", "[literal] 2024"},
      {"no components", "no components"},
      {"[ year   repr:last_two ]", "24"},
  };
  for (const auto& row : rows) {
    auto description = parse_format_description(row.format);
    ASSERT_TRUE(description) << row.format;
    EXPECT_EQ(format_date_time(*description, utc_date_time(sample_time())), row.want) << row.format;
  }
}

// The rows cover an unclosed bracket, an empty or unknown component, a bad or missing modifier
// value, nested optional and first, an ignore without a count, a modifier the component does not
// take, and more than nine subsecond digits.
TEST(DateFormat, DescriptionsThatDoNotParse) {
  const char* bad[] = {
      "[year",
      "[]",
      "[century]",
      "[year repr:short]",
      "[day padding]",
      "[optional [year]]",
      "[first [year]]",
      "[ignore]",
      "[hour case:upper]",
      "[subsecond digits:10]",
  };
  for (const char* format : bad) EXPECT_FALSE(parse_format_description(format)) << format;
}

TEST(DateFormat, IsoWeekYearAtTheTurnOfTheYear) {
  auto d = parse_format_description("[year base:iso_week]-[week_number] [year]");
  ASSERT_TRUE(d);
  DateTimeValue v{2021, 1, 1, std::nullopt, std::nullopt};  // belongs to 2020-W53
  EXPECT_EQ(format_date_time(*d, v), "2020-53 2021");
}

// A value with only a date has no time or offset, so every time, offset and timestamp component
// fails, and an ignore component fails too.
TEST(DateFormat, DateOnlyValuesRefuseTimeAndOffset) {
  DateTimeValue v{2024, 3, 1, std::nullopt, std::nullopt};
  for (const char* format : {"[hour]", "[minute]", "[second]", "[period]", "[subsecond]", "[offset_hour]",
                             "[offset_minute]", "[unix_timestamp]", "[ignore count:2]"}) {
    auto d = parse_format_description(format);
    ASSERT_TRUE(d) << format;
    EXPECT_FALSE(format_date_time(*d, v)) << format;
  }
}

// The default form is used when the description does not parse and when it parses but cannot be
// written, as with the ignore component.
TEST(DateFormat, NowFallsBackToTheDefaultForm) {
  struct {
    const char* format;
    const char* want;
  } rows[] = {
      {"", "2024-03-05T14:07:09Z"},
      {"[year]", "2024"},
      {"[year", "2024-03-05T14:07:09Z"},
      {"[optional [year]]", "2024-03-05T14:07:09Z"},
      {"[ignore count:1]", "2024-03-05T14:07:09Z"},
      {"[hour]h", "14h"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_now(sample_time(), row.format), row.want) << row.format;
  // The default form is always 20 characters: 10 for the date, "T", 8 for the time and "Z", with
  // no subseconds.
  EXPECT_EQ(format_now(sample_time(), "").size(), 20u);
}

}  // namespace
}  // namespace pelmor
