// Record descriptors: a record's JSON form as a table of fields (name, presence, codec), read and
// written by one generic routine, so no record is parsed by hand. Included only by the files that
// define records; plain headers see JsonReader/JsonWriter through their own light headers.
//
// A type gets its JSON form from Codec<T>: built in for strings, booleans, integers (range
// checked), floats, optionals (null = absent), vectors and string-keyed maps; for a record by an
// ADL-found `json_record_descriptor(const R*)`; for a kind (enum) by `json_kind_info(const E*)`.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

namespace pelmor::json {

template <class T, class Enable = void>
struct Codec;

enum class Presence {
  Required,  // missing is "missing field `x`"
  Optional,  // missing or null leaves it absent (the member is a std::optional)
  Default,   // missing keeps the record's default; null is refused
};

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  bool (*read)(JsonReader&, R&);
  void (*write)(JsonWriter&, const R&);
};

template <class R>
struct RecordDescriptor {
  std::string_view name;  // as in "struct SiteConfig with 6 elements"
  std::vector<Field<R>> fields;
  bool array_form = true;  // also readable as an array of field values in field order
  bool pretty = false;     // written with two-space indents instead of compactly
};

// Names of a kind (an enum without data), in declaration order.
struct KindInfo {
  std::string_view type_name;
  const std::string_view* names;
  std::size_t count;
};

namespace detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

// One field of a record: `field<&SiteConfig::title>("title", Presence::Required)`; a codec other
// than the member type's own may be named (`field<&PageView::extra, FreeObject>(...)`).
template <auto Member, class C = Codec<typename detail::MemberOf<decltype(Member)>::type>>
Field<typename detail::MemberOf<decltype(Member)>::record> field(std::string_view name,
                                                                 Presence presence) {
  using R = typename detail::MemberOf<decltype(Member)>::record;
  return Field<R>{name, presence, [](JsonReader& r, R& rec) { return C::read(r, rec.*Member); },
                  [](JsonWriter& w, const R& rec) { C::write(w, rec.*Member); }};
}

// Reads one record from the object form (unknown members skipped, a repeated field refused) or,
// when the descriptor allows, from the array form. `out` starts from R{}, which holds the defaults.
template <class R>
bool read_record(JsonReader& reader, R& out, const RecordDescriptor<R>& desc) {
  out = R{};
  JsonKind kind;
  if (!reader.peek_kind(kind)) return false;
  const std::size_t n = desc.fields.size();
  if (kind == JsonKind::Object) {
    std::vector<bool> seen(n, false);
    if (!reader.begin_object()) return false;
    bool has;
    std::string key;
    while (reader.next_key(has, key) && has) {
      std::size_t i = 0;
      while (i < n && desc.fields[i].name != key) ++i;
      if (i == n) {
        if (!reader.skip_value()) return false;
        continue;
      }
      if (seen[i]) return reader.fail("duplicate field `" + key + "`");
      seen[i] = true;
      if (!desc.fields[i].read(reader, out)) return false;
    }
    if (reader.failed()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && desc.fields[i].presence == Presence::Required)
        return reader.fail("missing field `" + std::string(desc.fields[i].name) + "`");
    }
    return true;
  }
  if (kind == JsonKind::Array && desc.array_form) {
    if (!reader.begin_array()) return false;
    std::size_t count = 0;
    bool has;
    while (reader.next_element(has) && has) {
      if (count < n) {
        if (!desc.fields[count].read(reader, out)) return false;
      } else if (!reader.skip_value()) {
        return false;
      }
      ++count;
    }
    if (reader.failed()) return false;
    bool short_required = false;
    for (std::size_t i = count; i < n; ++i) short_required |= desc.fields[i].presence == Presence::Required;
    if (count > n || short_required) {
      return reader.fail("invalid length " + std::to_string(count) + ", expected struct " +
                         std::string(desc.name) + " with " + std::to_string(n) + " elements");
    }
    return true;
  }
  return reader.fail_invalid_type("struct " + std::string(desc.name));
}

// Writes every field, in declaration order; absent optionals as null.
template <class R>
void write_record(JsonWriter& writer, const R& rec, const RecordDescriptor<R>& desc) {
  writer.begin_object();
  for (const auto& f : desc.fields) {
    writer.key(f.name);
    f.write(writer, rec);
  }
  writer.end_object();
}

template <class T>
concept DescribedRecord = requires(const T* p) { json_record_descriptor(p); };
template <class T>
concept DescribedKind = std::is_enum_v<T> && requires(const T* p) { json_kind_info(p); };

// Records (through their descriptor) and kinds (through their names).
template <class T>
struct Codec<T, std::enable_if_t<DescribedRecord<T>>> {
  static bool read(JsonReader& r, T& v) { return read_record(r, v, json_record_descriptor(static_cast<const T*>(nullptr))); }
  static void write(JsonWriter& w, const T& v) { write_record(w, v, json_record_descriptor(static_cast<const T*>(nullptr))); }
};

// A kind is its name as a string; `{"name": null}` is accepted as well.
bool read_kind(JsonReader& reader, const KindInfo& info, std::size_t& index);

template <class T>
struct Codec<T, std::enable_if_t<DescribedKind<T>>> {
  static bool read(JsonReader& r, T& v) {
    std::size_t index = 0;
    if (!read_kind(r, json_kind_info(static_cast<const T*>(nullptr)), index)) return false;
    v = static_cast<T>(index);
    return true;
  }
  static void write(JsonWriter& w, const T& v) {
    w.string(json_kind_info(static_cast<const T*>(nullptr)).names[static_cast<std::size_t>(v)]);
  }
};

template <>
struct Codec<std::string> {
  static bool read(JsonReader& r, std::string& v) { return r.read_string(v); }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read(JsonReader& r, bool& v) { return r.read_bool(v); }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

// Reads an integer literal of type I; fractions, exponents and out-of-range values are refused.
bool read_integer(JsonReader& reader, std::int64_t min, std::uint64_t max, std::string_view type_name,
                  JsonNumber& out);

template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
struct Codec<I> {
  static constexpr std::string_view type_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else return "i64";
  }
  static bool read(JsonReader& r, I& v) {
    JsonNumber n;
    if (!read_integer(r, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                      static_cast<std::uint64_t>(std::numeric_limits<I>::max()), type_name(), n))
      return false;
    v = n.kind == JsonNumber::Kind::Unsigned ? static_cast<I>(n.u) : static_cast<I>(n.i);
    return true;
  }
  static void write(JsonWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) w.signed_integer(v);
    else w.unsigned_integer(v);
  }
};

// Any JSON number, converted to the nearest 32-bit value; written in shortest form, null when not finite.
template <>
struct Codec<float> {
  static bool read(JsonReader& r, float& v);
  static void write(JsonWriter& w, float v) { w.float32(v); }
};

template <>
struct Codec<double> {
  static bool read(JsonReader& r, double& v);
  static void write(JsonWriter& w, double v) { w.float64(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(JsonReader& r, std::optional<T>& v) {
    JsonKind kind;
    if (!r.peek_kind(kind)) return false;
    if (kind == JsonKind::Null) {
      v.reset();
      return r.read_null();
    }
    return Codec<T>::read(r, v.emplace());
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(JsonReader& r, std::vector<T>& v) {
    v.clear();
    if (!r.begin_array()) return false;
    bool has;
    while (r.next_element(has) && has) {
      if (!Codec<T>::read(r, v.emplace_back())) return false;
    }
    return !r.failed();
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// A string-keyed map; a repeated key keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
  static bool read(JsonReader& r, std::map<std::string, V>& v) {
    v.clear();
    if (!r.begin_object()) return false;
    bool has;
    std::string key;
    while (r.next_key(has, key) && has) {
      V item{};
      if (!Codec<V>::read(r, item)) return false;
      v.insert_or_assign(key, std::move(item));
    }
    return !r.failed();
  }
  static void write(JsonWriter& w, const std::map<std::string, V>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(k);
      Codec<V>::write(w, item);
    }
    w.end_object();
  }
};

// Any JSON value, kept as read (repeated keys inside keep their last value).
struct AnyValue {
  static bool read(JsonReader& r, nlohmann::json& v) { return r.read_value(v); }
  static void write(JsonWriter& w, const nlohmann::json& v) { w.value(v); }
};
template <>
struct Codec<nlohmann::json> : AnyValue {};

// A free-form object: must be an object; the last of repeated keys wins; written sorted.
struct FreeObject {
  static bool read(JsonReader& r, nlohmann::json& v);
  static void write(JsonWriter& w, const nlohmann::json& v);
};

// Reads `text` as exactly one T; the error names the position.
template <class T, class C = Codec<T>>
Result<T> read_json_text(std::string_view text) {
  JsonReader reader(text);
  T value{};
  if (!C::read(reader, value) || !reader.finish()) return fail(reader.error());
  return value;
}

// Writes `value` as JSON text; a record defined pretty-printed comes out pretty.
template <class T, class C = Codec<T>>
std::string write_json_text(const T& value) {
  bool pretty = false;
  if constexpr (DescribedRecord<T>) pretty = json_record_descriptor(static_cast<const T*>(nullptr)).pretty;
  std::string out;
  out.reserve(128);
  JsonWriter writer(out, pretty);
  C::write(writer, value);
  return out;
}

}  // namespace pelmor::json
