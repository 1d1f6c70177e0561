// Format descriptions in bracket syntax ("[year]-[month]-[day]", "[hour repr:12] [period]"),
// parsed at run time and applied to a date with an optional time of day and UTC offset. The
// `now` function and the `date` filter of the template library format through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor {

// One component in brackets with its modifiers already checked; literal text otherwise.
struct FormatItem {
  enum class Kind {
    Literal, Day, Month, Ordinal, Weekday, WeekNumber, Year, Hour, Minute, Period, Second,
    Subsecond, OffsetHour, OffsetMinute, OffsetSecond, UnixTimestamp, Ignore,
  };
  Kind kind = Kind::Literal;
  std::string literal;
  char padding = '0';      // '0', ' ' or 0 for none
  std::string repr;        // the component's representation; empty means its default
  bool one_indexed = true;
  bool iso_base = false;   // year base:iso_week
  bool sign_mandatory = false;
  bool upper = true;       // period case
  int digits = 0;          // subsecond digits; 0 means "1+"
};

struct FormatDescription {
  std::vector<FormatItem> items;
};

// The description, or nothing when it does not parse: an unclosed or empty bracket, an unknown
// component or modifier, or an optional/first item. "[[" is a literal "[".
std::optional<FormatDescription> parse_format_description(std::string_view text);

// What a description is applied to; the time of day and the offset may be unknown.
struct DateTimeValue {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::optional<std::chrono::nanoseconds> time_of_day;
  std::optional<std::int32_t> offset_seconds;
};

// The formatted text, or nothing when the description needs a time of day or an offset the
// value lacks (or uses the parse-only `ignore`).
std::optional<std::string> format_date_time(const FormatDescription& description, const DateTimeValue& value);

// `time` in UTC as a DateTimeValue.
DateTimeValue utc_date_time(std::chrono::system_clock::time_point time);

// `now`'s text: `time` with `format` when it is given, parses and formats; else the default
// form "YYYY-MM-DDTHH:MM:SSZ".
std::string format_now(std::chrono::system_clock::time_point time, std::string_view format);

// The `date` filter's text: the calendar date of `input` with `format`, or `input` unchanged
// when it is no date or the format cannot be used.
std::string format_date_text(std::string_view input, std::string_view format);

}  // namespace pelmor
