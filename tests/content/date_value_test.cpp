/*
 * Tests parse_date_value against a table of accepted and rejected texts, today_utc_date read from
 * an injected FixedClock, and the zero padding of format_date. A date is accepted alone or
 * followed by a time joined with T or a single space, and it must name a real calendar day.
 */
#include "content/date_value.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmor {
namespace {

struct DateCase {
  const char* input;
  // nullopt means the input must be rejected.
  std::optional<CalendarDate> expected;
};

TEST(DateValue, AcceptsThreeFormsWithRealDatesOnly) {
  // Surrounding whitespace is trimmed, but single-digit fields, missing seconds, zones, fractions,
  // two spaces and hour 24 are refused. Leap years follow the century rule, so 2000-02-29 passes
  // while 1900-02-29 fails.
  const DateCase cases[] = {
      {"2024-03-01", CalendarDate{2024, 3, 1}},
      {"  2024-03-01 \t", CalendarDate{2024, 3, 1}},
      {"2024-03-01T10:20:30", CalendarDate{2024, 3, 1}},
      {"2024-03-01 10:20:30", CalendarDate{2024, 3, 1}},
      {"2024-02-29", CalendarDate{2024, 2, 29}},
      {"2000-02-29", CalendarDate{2000, 2, 29}},
      {"2024-12-31T23:59:59", CalendarDate{2024, 12, 31}},
      {"2024-3-1", std::nullopt},
      {"2024-03-01T10:20", std::nullopt},
      {"2024-03-01T10:20:30Z", std::nullopt},
      {"2024-03-01T10:20:30+02:00", std::nullopt},
      {"2024-03-01T10:20:30.5", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-03-01T24:00:00", std::nullopt},
      {"2024-03-01T23:60:00", std::nullopt},
      {"2024-03-01T23:00:60", std::nullopt},
      {"2024-03-01  10:20:30", std::nullopt},
      {"2024-03-01x", std::nullopt},
      {"24-03-01", std::nullopt},
      {"+2024-03-01", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_date_value(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(DateValue, TodayComesFromTheInjectedClockInUtc) {
  using namespace std::chrono;
  // 2024-03-01T23:59:59Z and one second later.
  FixedClock clock(sys_days{year{2024} / 3 / 1} + hours{23} + minutes{59} + seconds{59});
  // 23:59:59 UTC is still March 1. The set call moves the same clock to midnight on March 2.
  EXPECT_EQ(today_utc_date(clock), (CalendarDate{2024, 3, 1}));
  clock.set(sys_days{year{2024} / 3 / 2});
  EXPECT_EQ(today_utc_date(clock), (CalendarDate{2024, 3, 2}));
  // The year is padded to four digits, so 987 prints as 0987.
  EXPECT_EQ(format_date(CalendarDate{987, 1, 2}), "0987-01-02");
}

}  // namespace
}  // namespace pelmor
