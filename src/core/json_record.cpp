/*
 * Holds the out-of-line parts of the JSON codecs that record descriptors use. Kinds are read by
 * name, integers are checked against their type's range, floats are read from any JSON number, and
 * free-form objects are read and written. Every reader inspects the next value with peek_kind
 * before reading it, and reports failures through the reader, so the first recorded error is what
 * callers see.
 */
#include "core/json_record.h"

namespace pelmor::json {

// A kind is accepted as `"name"` or as a one-member object `{"name": null}`. On a match, index is
// the name's position in info.names; an unknown name fails and lists the allowed names.
bool read_kind(JsonReader& reader, const KindInfo& info, std::size_t& index) {
  auto lookup = [&](const std::string& name) {
    for (std::size_t i = 0; i < info.count; ++i) {
      if (info.names[i] == name) {
        index = i;
        return true;
      }
    }
    return reader.fail("unknown variant `" + name + "`, expected " + describe_names(info.names, info.count));
  };
  JsonKind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind == JsonKind::String) {
    std::string name;
    return reader.read_string(name) && lookup(name);
  }
  if (kind == JsonKind::Object) {
    if (!reader.begin_object()) return false;
    bool has;
    std::string name;
    if (!reader.next_key(has, name)) return false;
    if (!has) return reader.fail("invalid value: empty map, expected enum " + std::string(info.type_name));
    // The member's value must be null: `{"a": 1}` fails in read_null after the name lookup
    // succeeds.
    if (!lookup(name) || !reader.read_null()) return false;
    std::string extra;
    if (!reader.next_key(has, extra)) return false;
    if (has) return reader.fail("invalid value: map with more than one member, expected enum " + std::string(info.type_name));
    return true;
  }
  return reader.fail_invalid_type("enum " + std::string(info.type_name));
}

// A Signed number is always negative, so it is checked only against min, and an Unsigned one only
// against max. For u8, `256` is Unsigned 256 > 255 and fails, and `-1` is Signed -1 < 0 and fails.
bool read_integer(JsonReader& reader, std::int64_t min, std::uint64_t max, std::string_view type_name,
                  JsonNumber& out) {
  JsonKind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind != JsonKind::Number) return reader.fail_invalid_type(type_name);
  if (!reader.read_number(out)) return false;
  std::string expected(type_name);
  switch (out.kind) {
    case JsonNumber::Kind::Unsigned:
      if (out.u > max) return reader.fail("invalid value: integer `" + std::string(out.text) + "`, expected " + expected);
      return true;
    case JsonNumber::Kind::Signed:
      if (out.i < min) return reader.fail("invalid value: integer `" + std::string(out.text) + "`, expected " + expected);
      return true;
    case JsonNumber::Kind::Float:
      if (out.integer_literal) {
        // "-0" and integers past 64 bits.
        if (out.f == 0) {
          out.kind = JsonNumber::Kind::Unsigned;
          out.u = 0;
          return true;
        }
        return reader.fail("invalid value: integer `" + std::string(out.text) + "`, expected " + expected);
      }
      return reader.fail("invalid type: floating point `" + format_f64(out.f) + "`, expected " + expected);
  }
  return false;
}

namespace {
// Each numeric kind is widened to double, so integers above 2^53 may round.
bool read_any_number(JsonReader& r, double& v, std::string_view expected) {
  JsonKind kind;
  if (!r.peek_kind(kind)) return false;
  if (kind != JsonKind::Number) return r.fail_invalid_type(expected);
  JsonNumber n;
  if (!r.read_number(n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: v = static_cast<double>(n.u); break;
    case JsonNumber::Kind::Signed: v = static_cast<double>(n.i); break;
    case JsonNumber::Kind::Float: v = n.f; break;
  }
  return true;
}
}  // namespace

bool Codec<float>::read(JsonReader& r, float& v) {
  double d = 0;
  if (!read_any_number(r, d, "f32")) return false;
  // Past the rounding boundary of the largest float the nearest value is infinity; the cast
  // itself would be undefined there.
  constexpr double kBoundary = 3.4028235677973366e38;
  if (d >= kBoundary) v = std::numeric_limits<float>::infinity();
  else if (d <= -kBoundary) v = -std::numeric_limits<float>::infinity();
  else v = static_cast<float>(d);
  return true;
}

bool Codec<double>::read(JsonReader& r, double& v) { return read_any_number(r, v, "f64"); }

bool FreeObject::read(JsonReader& r, nlohmann::json& v) {
  JsonKind kind;
  if (!r.peek_kind(kind)) return false;
  // The kind is checked first because read_value alone would accept any kind.
  if (kind != JsonKind::Object) return r.fail_invalid_type("a map");
  return r.read_value(v);
}

void FreeObject::write(JsonWriter& w, const nlohmann::json& v) {
  // A non-object value is written as `{}`, so the output is always an object.
  if (v.is_object()) return w.value(v);
  w.begin_object();
  w.end_object();
}

}  // namespace pelmor::json
