/*
 * Parses front-matter date text with a position cursor. read_date takes the fixed YYYY-MM-DD shape
 * and checks it against the real calendar through the date library. read_time checks an optional
 * HH:MM:SS, and parse_date_value accepts the result only when nothing follows it. The file also
 * formats dates back to text and reads today's UTC date from a Clock.
 */
#include "content/date_value.h"

#include <date/date.h>

#include <cstdio>

#include "content/text_trim.h"

namespace pelmor {
namespace {

// Reads exactly `n` ASCII digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, int n, int& out) {
  // Fails without moving `pos`, so a short or non-digit run leaves the cursor where it was; `n` is
  // at most 4 here, so `v` cannot overflow.
  if (pos + static_cast<std::size_t>(n) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(n);
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::optional<CalendarDate> read_date(std::string_view s, std::size_t& pos) {
  int y = 0, m = 0, d = 0;
  if (!read_digits(s, pos, 4, y) || !expect(s, pos, '-') || !read_digits(s, pos, 2, m) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, d)) {
    return std::nullopt;
  }
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                           date::day{static_cast<unsigned>(d)}};
  // ok() rejects impossible days: 2023-02-29 passes the digit checks but fails here, while
  // 2024-02-29 is accepted.
  if (!ymd.ok()) return std::nullopt;
  return CalendarDate{y, static_cast<uint32_t>(m), static_cast<uint32_t>(d)};
}

bool read_time(std::string_view s, std::size_t& pos) {
  int h = 0, mi = 0, se = 0;
  if (!read_digits(s, pos, 2, h) || !expect(s, pos, ':') || !read_digits(s, pos, 2, mi) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, se)) {
    return false;
  }
  // Leap seconds are not accepted: 23:59:60 fails.
  return h <= 23 && mi <= 59 && se <= 59;
}

}  // namespace

std::optional<CalendarDate> parse_date_value(std::string_view text) {
  std::string_view s = trim_white_space(text);
  std::size_t pos = 0;
  auto date = read_date(s, pos);
  if (!date) return std::nullopt;
  if (pos == s.size()) return date;
  // Forms 2 and 3 share the date; only the separator differs.
  if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
  ++pos;
  // `pos` must reach the end, so any trailing text such as a fraction or a zone
  // ("2024-03-01T10:20:30Z") rejects the whole value.
  if (!read_time(s, pos) || pos != s.size()) return std::nullopt;
  return date;
}

CalendarDate today_utc_date(const Clock& clock) {
  auto days = date::floor<date::days>(clock.now());
  date::year_month_day ymd{days};
  return CalendarDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day())};
}

std::string format_date(const CalendarDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

}  // namespace pelmor
