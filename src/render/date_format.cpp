/*
 * Parses a bracketed format description such as "[year]-[month]-[day]" into FormatItems and writes
 * a date-time value with it. parse_format_description splits the text into literal runs and
 * components, and parse_component and apply_modifier read each bracket's name and "key:value"
 * modifiers. format_date_time walks the items and returns nothing as soon as an item needs a time,
 * an offset or a valid date that the value lacks. format_now and format_date_text wrap these with
 * their own fallbacks: a fixed UTC layout and the unchanged input.
 */
#include "render/date_format.h"

#include <date/date.h>
#include <date/iso_week.h>

#include <array>
#include <utility>

#include "content/date_value.h"

namespace pelmor {

namespace {

using Kind = FormatItem::Kind;

struct ComponentName {
  std::string_view name;
  Kind kind;
};

// Matched exactly and case-sensitively against the first word of a bracket; the array size must
// equal the entry count.
constexpr std::array<ComponentName, 16> kComponents{{
    {"day", Kind::Day},
    {"month", Kind::Month},
    {"ordinal", Kind::Ordinal},
    {"weekday", Kind::Weekday},
    {"week_number", Kind::WeekNumber},
    {"year", Kind::Year},
    {"hour", Kind::Hour},
    {"minute", Kind::Minute},
    {"period", Kind::Period},
    {"second", Kind::Second},
    {"subsecond", Kind::Subsecond},
    {"offset_hour", Kind::OffsetHour},
    {"offset_minute", Kind::OffsetMinute},
    {"offset_second", Kind::OffsetSecond},
    {"unix_timestamp", Kind::UnixTimestamp},
    {"ignore", Kind::Ignore},
}};

// Only numeric components take a padding modifier; the weekday, period, subsecond, timestamp and
// ignore reject it.
bool has_padding(Kind k) {
  switch (k) {
    case Kind::Day: case Kind::Month: case Kind::Ordinal: case Kind::WeekNumber: case Kind::Year:
    case Kind::Hour: case Kind::Minute: case Kind::Second: case Kind::OffsetHour:
    case Kind::OffsetMinute: case Kind::OffsetSecond:
      return true;
    default:
      return false;
  }
}

bool is_bool_text(std::string_view v) { return v == "true" || v == "false"; }

// Applies one "name:value" modifier to `item`; false when the component does not take it.
bool apply_modifier(FormatItem& item, std::string_view key, std::string_view value) {
  const Kind k = item.kind;
  if (key == "padding" && has_padding(k)) {
    // Padding 0 means none; append_number then writes the digits without filling.
    if (value == "zero") item.padding = '0';
    else if (value == "space") item.padding = ' ';
    else if (value == "none") item.padding = 0;
    else return false;
    return true;
  }
  if (key == "case_sensitive" && (k == Kind::Month || k == Kind::Weekday || k == Kind::Period)) {
    // Only validated; nothing is stored on the item.
    return is_bool_text(value);  // matters only when parsing
  }
  if (key == "repr") {
    bool ok = false;
    switch (k) {
      case Kind::Month: ok = value == "numerical" || value == "long" || value == "short"; break;
      case Kind::Weekday: ok = value == "long" || value == "short" || value == "sunday" || value == "monday"; break;
      case Kind::WeekNumber: ok = value == "iso" || value == "sunday" || value == "monday"; break;
      case Kind::Year: ok = value == "full" || value == "last_two" || value == "century"; break;
      case Kind::Hour: ok = value == "24" || value == "12"; break;
      default: break;
    }
    // The accepted repr is kept as text. An item without one takes the default branch in
    // format_date_time: numeric month, long weekday, ISO week, full year and 24-hour clock.
    if (ok) item.repr = std::string(value);
    return ok;
  }
  if (key == "one_indexed" && k == Kind::Weekday && is_bool_text(value)) {
    item.one_indexed = value == "true";
    return true;
  }
  if (key == "base" && k == Kind::Year && (value == "calendar" || value == "iso_week")) {
    item.iso_base = value == "iso_week";
    return true;
  }
  // Accepted for either value, but nothing is stored, so it never changes the output.
  if (key == "range" && k == Kind::Year) return value == "standard" || value == "extended";
  if (key == "sign" && (k == Kind::Year || k == Kind::OffsetHour || k == Kind::UnixTimestamp)) {
    if (value != "automatic" && value != "mandatory") return false;
    item.sign_mandatory = value == "mandatory";
    return true;
  }
  if (key == "case" && k == Kind::Period && (value == "upper" || value == "lower")) {
    item.upper = value == "upper";
    return true;
  }
  if (key == "digits" && k == Kind::Subsecond) {
    if (value == "1+") { item.digits = 0; return true; }
    // A single digit from 1 to 9 fixes the width; "1+" (stored as 0) trims trailing zeros instead.
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '9') { item.digits = value[0] - '0'; return true; }
    return false;
  }
  if (key == "precision" && k == Kind::UnixTimestamp) {
    if (value != "second" && value != "millisecond" && value != "microsecond" && value != "nanosecond") return false;
    item.repr = std::string(value);
    return true;
  }
  if (key == "count" && k == Kind::Ignore) {
    // Only checked: 1 to 9 decimal digits and not exactly "0"; the number itself is not kept.
    if (value.empty() || value.size() > 9 || value == "0") return false;
    for (char c : value) if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The inside of one bracket: a component name and its modifiers, separated by white space.
std::optional<FormatItem> parse_component(std::string_view body) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Splits on space, tab, CR and LF, so "[ year ]" gives the single word "year" and extra spaces
  // between modifiers are fine.
  while (i < body.size()) {
    while (i < body.size() && is_space(body[i])) ++i;
    std::size_t start = i;
    while (i < body.size() && !is_space(body[i])) ++i;
    if (i > start) words.push_back(body.substr(start, i - start));
  }
  if (words.empty()) return std::nullopt;
  FormatItem item;
  bool known = false;
  for (const auto& c : kComponents) {
    if (c.name == words[0]) { item.kind = c.kind; known = true; break; }
  }
  if (!known) return std::nullopt;  // "optional" and "first" included: not available at run time
  bool has_count = false;
  for (std::size_t w = 1; w < words.size(); ++w) {
    auto colon = words[w].find(':');
    // A word without a colon rejects the whole bracket rather than being skipped.
    if (colon == std::string_view::npos) return std::nullopt;
    auto key = words[w].substr(0, colon);
    if (key == "count") has_count = true;
    if (!apply_modifier(item, key, words[w].substr(colon + 1))) return std::nullopt;
  }
  // "ignore" is valid only with a count, as in "[ignore count:2]".
  if (item.kind == Kind::Ignore && !has_count) return std::nullopt;
  return item;
}

void append_number(std::string& out, std::int64_t value, int width, char padding) {
  // Writes only the magnitude; callers that show a sign write it first. Width counts digits: 7 at
  // width 2 with '0' gives "07", while 123 stays "123".
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (padding != 0 && static_cast<int>(digits.size()) < width) out.append(width - digits.size(), padding);
  out += digits;
}

constexpr std::array<std::string_view, 12> kMonthNames{"January", "February", "March", "April", "May", "June",
                                                       "July", "August", "September", "October", "November",
                                                       "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames{"Sunday", "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};

}  // namespace

std::optional<FormatDescription> parse_format_description(std::string_view text) {
  FormatDescription out;
  std::string literal;
  std::size_t i = 0;
  // Turns the pending literal run into one Literal item; it runs before each component and at the
  // end, so text order is kept.
  auto flush = [&] {
    if (literal.empty()) return;
    FormatItem item;
    item.literal = std::move(literal);
    out.items.push_back(std::move(item));
    literal.clear();
  };
  while (i < text.size()) {
    char c = text[i];
    if (c != '[') {
      literal += c;
      ++i;
      continue;
    }
    // "[[" is the escape for a literal '['; a lone ']' outside a bracket is ordinary text.
    if (i + 1 < text.size() && text[i + 1] == '[') {
      literal += '[';
      i += 2;
      continue;
    }
    auto close = text.find(']', i + 1);
    // An unclosed bracket, an empty "[]" and a nested '[' each make the whole description fail.
    if (close == std::string_view::npos) return std::nullopt;
    auto body = text.substr(i + 1, close - i - 1);
    if (body.find('[') != std::string_view::npos) return std::nullopt;  // nested items
    auto item = parse_component(body);
    if (!item) return std::nullopt;
    flush();
    out.items.push_back(std::move(*item));
    i = close + 1;
  }
  flush();
  return out;
}

std::optional<std::string> format_date_time(const FormatDescription& description, const DateTimeValue& value) {
  using namespace date;
  const year_month_day ymd{year{value.year}, month{value.month}, day{value.day}};
  // Rejects impossible dates such as 30 February, which also keeps month - 1 within the 12 month
  // names.
  if (!ymd.ok()) return std::nullopt;
  const sys_days days{ymd};
  const weekday wd{days};
  const unsigned wd_sunday0 = wd.c_encoding();
  const iso_week::year_weeknum_weekday iso{days};
  const auto jan1 = sys_days{year{value.year} / January / 1};
  // 1 February gives 31, so the ordinal prints "032".
  const int yday = static_cast<int>((days - jan1).count());  // 0-based
  std::string out;
  for (const FormatItem& item : description.items) {
    switch (item.kind) {
      case Kind::Literal: out += item.literal; break;
      case Kind::Day: append_number(out, value.day, 2, item.padding); break;
      case Kind::Month:
        if (item.repr == "long") out += kMonthNames[value.month - 1];
        else if (item.repr == "short") out += kMonthNames[value.month - 1].substr(0, 3);
        else append_number(out, value.month, 2, item.padding);
        break;
      case Kind::Ordinal: append_number(out, yday + 1, 3, item.padding); break;
      case Kind::Weekday:
        if (item.repr.empty() || item.repr == "long") out += kWeekdayNames[wd_sunday0];
        else if (item.repr == "short") out += kWeekdayNames[wd_sunday0].substr(0, 3);
        else {
          // With "sunday" a Monday is 1; with "monday" it is 0. one_indexed adds 1 to either.
          unsigned n = item.repr == "sunday" ? wd_sunday0 : (wd_sunday0 + 6) % 7;
          out += std::to_string(n + (item.one_indexed ? 1 : 0));
        }
        break;
      case Kind::WeekNumber: {
        int week;
        // Days before the year's first Sunday or Monday fall in week 0. For 1 January 2024, a
        // Monday, "sunday" gives (0 + 7 - 1) / 7 = 0 and "monday" gives (0 + 7 - 0) / 7 = 1.
        if (item.repr == "sunday") week = (yday + 7 - static_cast<int>(wd_sunday0)) / 7;
        else if (item.repr == "monday") week = (yday + 7 - static_cast<int>((wd_sunday0 + 6) % 7)) / 7;
        else week = static_cast<int>(static_cast<unsigned>(iso.weeknum()));
        append_number(out, week, 2, item.padding);
        break;
      }
      case Kind::Year: {
        // The ISO week year can differ from the calendar year for days near the turn of the year.
        std::int64_t y = item.iso_base ? static_cast<int>(iso.year()) : value.year;
        bool negative = y < 0;
        if (negative) out += '-';
        else if (item.sign_mandatory) out += '+';
        std::int64_t a = negative ? -y : y;
        // The sign comes once, before the number: -44 with "last_two" gives "-44", 2024 with
        // "century" gives "20", and a full 987 with zero padding gives "0987".
        if (item.repr == "last_two") append_number(out, a % 100, 2, item.padding);
        else if (item.repr == "century") append_number(out, a / 100, 2, item.padding);
        else append_number(out, a, 4, item.padding);
        break;
      }
      case Kind::Hour: case Kind::Minute: case Kind::Second: case Kind::Period: case Kind::Subsecond: {
        // A value with no time of day makes the whole format fail, not just this item.
        if (!value.time_of_day) return std::nullopt;
        const auto tod = *value.time_of_day;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(tod).count();
        const int hour = static_cast<int>(secs / 3600), minute = static_cast<int>(secs / 60 % 60),
                  second = static_cast<int>(secs % 60);
        if (item.kind == Kind::Hour) {
          int h = hour;
          // The 12-hour form maps hour 0 to 12 and 13 to 1; the period shows AM for hours below
          // 12.
          if (item.repr == "12") h = hour % 12 == 0 ? 12 : hour % 12;
          append_number(out, h, 2, item.padding);
        } else if (item.kind == Kind::Minute) {
          append_number(out, minute, 2, item.padding);
        } else if (item.kind == Kind::Second) {
          append_number(out, second, 2, item.padding);
        } else if (item.kind == Kind::Period) {
          out += hour < 12 ? (item.upper ? "AM" : "am") : (item.upper ? "PM" : "pm");
        } else {
          // Nanoseconds within the second, padded to nine digits: 0.12 s is "120000000", which
          // gives "12" for "1+" and "120" for digits:3.
          const auto nanos = (tod - std::chrono::seconds(secs)).count();
          std::string d = std::to_string(nanos);
          d.insert(0, 9 - d.size(), '0');
          if (item.digits > 0) {
            d.resize(static_cast<std::size_t>(item.digits));
          } else {
            while (d.size() > 1 && d.back() == '0') d.pop_back();
          }
          out += d;
        }
        break;
      }
      case Kind::OffsetHour: case Kind::OffsetMinute: case Kind::OffsetSecond: {
        // Offsets are split from the absolute value: -5400 s gives hour "-01" and minute "30";
        // only the hour part carries the sign.
        if (!value.offset_seconds) return std::nullopt;
        const std::int32_t off = *value.offset_seconds;
        const std::int32_t a = off < 0 ? -off : off;
        if (item.kind == Kind::OffsetHour) {
          if (off < 0) out += '-';
          else if (item.sign_mandatory) out += '+';
          append_number(out, a / 3600, 2, item.padding);
        } else if (item.kind == Kind::OffsetMinute) {
          append_number(out, a / 60 % 60, 2, item.padding);
        } else {
          append_number(out, a % 60, 2, item.padding);
        }
        break;
      }
      case Kind::UnixTimestamp: {
        if (!value.time_of_day || !value.offset_seconds) return std::nullopt;
        // Turns local wall time into UTC by subtracting the offset: 01:00 on 1970-01-01 at +3600
        // gives 0.
        const auto utc = std::chrono::duration_cast<std::chrono::nanoseconds>(days.time_since_epoch()) +
                         *value.time_of_day - std::chrono::seconds(*value.offset_seconds);
        std::int64_t n = utc.count();
        // Any precision other than the three finer ones, including none, floors to whole seconds.
        if (item.repr == "millisecond") n /= 1000000;
        else if (item.repr == "microsecond") n /= 1000;
        else if (item.repr != "nanosecond") n = std::chrono::floor<std::chrono::seconds>(utc).count();
        if (n >= 0 && item.sign_mandatory) out += '+';
        out += std::to_string(n);
        break;
      }
      case Kind::Ignore:
        // An ignore item makes the whole format fail, since it has nothing to write.
        return std::nullopt;  // describes input to skip; nothing to write
    }
  }
  return out;
}

DateTimeValue utc_date_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Splits the instant at its UTC midnight: the day part gives the date and the remainder the time
  // of day, with offset zero.
  const auto ns = time_point_cast<nanoseconds>(time);
  const auto day_point = floor<days>(ns);
  const date::year_month_day ymd{date::sys_days{day_point.time_since_epoch()}};
  DateTimeValue v;
  v.year = static_cast<int>(ymd.year());
  v.month = static_cast<unsigned>(ymd.month());
  v.day = static_cast<unsigned>(ymd.day());
  v.time_of_day = ns - day_point;
  v.offset_seconds = 0;
  return v;
}

std::string format_now(std::chrono::system_clock::time_point time, std::string_view format) {
  const DateTimeValue value = utc_date_time(time);
  // An empty, unparsable or unwritable format falls back to the fixed UTC layout, for example
  // "2024-03-05T14:07:09Z".
  if (!format.empty()) {
    if (auto description = parse_format_description(format)) {
      if (auto text = format_date_time(*description, value)) return std::move(*text);
    }
  }
  // Parsed once. The dereferences hold because this literal parses and utc_date_time always sets a
  // valid date, a time and an offset.
  static const FormatDescription fallback = *parse_format_description("[year]-[month]-[day]T[hour]:[minute]:[second]Z");
  return *format_date_time(fallback, value);
}

std::string format_date_text(std::string_view input, std::string_view format) {
  auto date = parse_date_value(input);
  // Each failure returns the input unchanged rather than an error.
  if (!date) return std::string(input);
  auto description = parse_format_description(format);
  if (!description) return std::string(input);
  // Only date fields are set, so any time, offset or timestamp component makes the format fail and
  // keeps the input. "[day].[month]" turns a date read as 5 March 2024 into "05.03".
  DateTimeValue value;
  value.year = date->year;
  value.month = date->month;
  value.day = date->day;
  auto text = format_date_time(*description, value);
  if (!text) return std::string(input);
  return std::move(*text);
}

}  // namespace pelmor
