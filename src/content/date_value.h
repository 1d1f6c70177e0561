// Calendar dates as authors write them in front matter and date filters: "2024-03-01",
// "2024-03-01T10:20:30" or "2024-03-01 10:20:30". The time of day is checked, then dropped.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace pelmor {

struct CalendarDate {
  int32_t year = 1970;
  uint32_t month = 1;  // 1..12
  uint32_t day = 1;    // 1..31
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// The date of `text` (white space at both ends ignored), or nothing when the whole text is not
// one of the three forms with a real calendar date and, where given, a valid time of day.
std::optional<CalendarDate> parse_date_value(std::string_view text);

// Today's date in UTC by `clock`.
CalendarDate today_utc_date(const Clock& clock = system_clock());

// "YYYY-MM-DD".
std::string format_date(const CalendarDate& date);

}  // namespace pelmor
