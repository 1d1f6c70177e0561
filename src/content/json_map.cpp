/*
 * Implements JsonMap as a copy-on-write handle. Copies share one heap object, an empty map holds
 * no pointer at all, and edit() clones the object before handing out a writable reference whenever
 * another copy still shares it.
 */
#include "content/json_map.h"

#include <nlohmann/json.hpp>

namespace pelmor {
namespace {
const nlohmann::json& empty_object() {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  return kEmpty;
}
}  // namespace

JsonMap::JsonMap(nlohmann::json object) {
  // An empty object is never allocated, so JsonMap(json::object()) behaves exactly like a default
  // JsonMap.
  if (object.is_object() && !object.empty()) {
    value_ = std::make_shared<nlohmann::json>(std::move(object));
  }
}

const nlohmann::json& JsonMap::json() const { return value_ ? *value_ : empty_object(); }

nlohmann::json& JsonMap::edit() {
  if (!value_) {
    value_ = std::make_shared<nlohmann::json>(nlohmann::json::object());
  } else if (value_.use_count() > 1) {
    // Cloning here leaves the other copies that share the object unchanged by the caller's edits.
    value_ = std::make_shared<nlohmann::json>(*value_);
  }
  return *value_;
}

bool JsonMap::empty() const { return !value_ || value_->empty(); }

std::size_t JsonMap::size() const { return value_ ? value_->size() : 0; }

const nlohmann::json* JsonMap::find(std::string_view key) const {
  if (!value_) return nullptr;
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

bool operator==(const JsonMap& a, const JsonMap& b) {
  if (a.value_ == b.value_) return true;
  return a.json() == b.json();
}

}  // namespace pelmor
