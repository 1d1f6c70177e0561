// Conversion between nlohmann::json and template values. Kept apart from the engine's main
// header so that only callers that hold JSON pay for its header.
#pragma once

#include <nlohmann/json.hpp>

#include "jinja/value.h"

namespace jinja {

// JSON to a template value: null to none, objects to maps in the JSON object's order.
template <class Json>
Value from_json(const Json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value::none();
    case nlohmann::json::value_t::boolean: return Value(j.template get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto u = j.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
      return Value(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return Value(j.template get<double>());
    case nlohmann::json::value_t::string: return Value(j.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      List items;
      items.reserve(j.size());
      for (const auto& e : j) items.push_back(from_json(e));
      return Value(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      Map m;
      m.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) m.set(it.key(), from_json(it.value()));
      return Value(std::move(m));
    }
    case nlohmann::json::value_t::binary: {
      const auto& bin = j.get_binary();
      return Value(std::string(bin.begin(), bin.end()));
    }
    default: return Value();
  }
}

// A template value to JSON: none and undefined to null, callables and objects to null.
nlohmann::json to_json(const Value& value);

}  // namespace jinja
