// TOML front matter to JSON with toml++. Dates and times keep their TOML text under the key
// "$__toml_private_datetime", so a bare TOML date is not mistaken for a text value.
#include <toml++/toml.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "content/front_matter.h"

namespace pelmor {
namespace {

using json = nlohmann::json;

constexpr const char* kDatetimeKey = "$__toml_private_datetime";

// The fields are widened to unsigned for the %u conversions, and the year is zero-padded to four
// digits, so year 5 prints as "0005".
std::string date_text(const toml::date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(d.year), unsigned(d.month), unsigned(d.day));
  return buf;
}

std::string time_text(const toml::time& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  std::string out = buf;
  // The fraction is printed as nine nanosecond digits with trailing zeros stripped: 500000000 ns
  // gives ".5" and 120000 ns gives ".00012".
  if (t.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, "%09u", unsigned(t.nanosecond));
    std::string frac = buf;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out;
}

std::string offset_text(const toml::time_offset& o) {
  // A zero offset always prints as "Z", so "+00:00" in the source comes back as "Z".
  if (o.minutes == 0) return "Z";
  // The sign is taken first and the magnitude is split into hours and minutes: -330 gives
  // "-05:30".
  int m = o.minutes < 0 ? -o.minutes : o.minutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", o.minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

json datetime_object(std::string text) { return json{{kDatetimeKey, std::move(text)}}; }

json to_json(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: {
      json obj = json::object();
      for (const auto& [key, value] : *node.as_table()) obj[std::string(key.str())] = to_json(value);
      return obj;
    }
    case toml::node_type::array: {
      json arr = json::array();
      for (const auto& value : *node.as_array()) arr.push_back(to_json(value));
      return arr;
    }
    case toml::node_type::string: return node.as_string()->get();
    // TOML integers are signed 64-bit, so they become signed JSON integers.
    case toml::node_type::integer: return node.as_integer()->get();
    case toml::node_type::floating_point: {
      double v = node.as_floating_point()->get();
      // JSON cannot hold inf or nan, so a non-finite float becomes null.
      if (!std::isfinite(v)) return nullptr;
      return v;
    }
    case toml::node_type::boolean: return node.as_boolean()->get();
    case toml::node_type::date: return datetime_object(date_text(node.as_date()->get()));
    case toml::node_type::time: return datetime_object(time_text(node.as_time()->get()));
    case toml::node_type::date_time: {
      const auto& dt = node.as_date_time()->get();
      std::string text = date_text(dt.date) + "T" + time_text(dt.time);
      if (dt.offset) text += offset_text(*dt.offset);
      return datetime_object(std::move(text));
    }
    // A none node, like any type not returned above, yields null.
    case toml::node_type::none: break;
  }
  return nullptr;
}

}  // namespace

ContentResult<json> toml_front_matter_to_json(std::string_view text, std::size_t first_line) {
  try {
    toml::table table = toml::parse(text);
    return to_json(table);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    std::ostringstream msg;
    msg << e.description() << " at line " << (where.line + first_line - 1) << ", column " << where.column;
    return fail(ContentError{ContentErrorKind::Toml, msg.str(), {}});
  } catch (const std::exception& e) {
    // Any other exception, such as an allocation failure, is reported as a TOML error with its own
    // message.
    return fail(ContentError{ContentErrorKind::Toml, e.what(), {}});
  }
}

}  // namespace pelmor
