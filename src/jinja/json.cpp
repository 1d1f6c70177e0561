/*
 * Converts template values to nlohmann::json recursively, with undefined, none and objects
 * becoming null.
 */
#include "jinja/json.h"

namespace jinja {

namespace {
nlohmann::json convert(const Value& v, int depth) {
  // Cuts deep nesting: in a list nested 600 deep, the value at depth 513 becomes null and nothing
  // below it is visited.
  if (depth > 512) return nullptr;
  switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
    case Value::Kind::Object: return nullptr;
    case Value::Kind::Bool: return v.as_bool();
    case Value::Kind::Int: return v.as_int();
    case Value::Kind::Float: return v.as_float();
    case Value::Kind::String: return v.as_string();
    case Value::Kind::List: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : v.as_list()) a.push_back(convert(e, depth + 1));
      return a;
    }
    case Value::Kind::Map: {
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, e] : v.as_map()) o[k] = convert(e, depth + 1);
      return o;
    }
  }
  return nullptr;
}
}  // namespace

nlohmann::json to_json(const Value& value) { return convert(value, 0); }

}  // namespace jinja
