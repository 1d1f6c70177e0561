/*
 * Provides the real clock and environment as function-local statics shared across the process.
 * Also defines the map-backed environment for tests and two small readers built on Environment.
 */
#include "core/clock.h"

#include <cstdlib>

namespace pelmor {

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  std::string key(name);
  // getenv needs a NUL-terminated name, hence the copy out of the view.
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

const Environment& process_environment() {
  static const ProcessEnvironment env;
  return env;
}

bool env_flag(const Environment& env, std::string_view name) {
  auto v = env.get(name);
  // Both "0" and "" read as off, while any other value, such as "false", reads as on.
  return v && !v->empty() && *v != "0";
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
  auto v = env.get("HOME");
  if (!v || v->empty()) return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace pelmor
