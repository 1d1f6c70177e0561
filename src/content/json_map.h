// A JSON object held behind a shared pointer, so that records such as FrontMatter can carry
// free-form maps without every includer paying for nlohmann/json.hpp, and so that the many
// copies of a page (sections, term lists, snapshots) share one map instead of cloning it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pelmor {

class JsonMap {
 public:
  JsonMap() = default;
  // Takes `object`; a value that is not an object gives an empty map.
  explicit JsonMap(nlohmann::json object);

  // The object (an empty object when nothing was ever stored).
  const nlohmann::json& json() const;
  // A writable object, unshared first if another copy holds it.
  nlohmann::json& edit();

  bool empty() const;
  std::size_t size() const;
  // The value under `key`, or null when absent.
  const nlohmann::json* find(std::string_view key) const;

  friend bool operator==(const JsonMap& a, const JsonMap& b);

 private:
  std::shared_ptr<nlohmann::json> value_;
};

}  // namespace pelmor
