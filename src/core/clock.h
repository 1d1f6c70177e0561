// The clock and the environment are injected, so that date-dependent visibility, feeds and
// anything read from environment variables can be tested deterministically.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point now() const override { return t_; }
  void set(std::chrono::system_clock::time_point t) { t_ = t; }

 private:
  std::chrono::system_clock::time_point t_;
};

// The process-wide real clock.
const Clock& system_clock();

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when unset.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// The process's real environment.
const Environment& process_environment();

// True when the variable is set to a non-empty value other than "0" (PELMOR_PLUGIN_STRICT,
// CLICOLOR_FORCE).
bool env_flag(const Environment& env, std::string_view name);

// $HOME, or nothing when unset or empty.
std::optional<std::filesystem::path> home_dir(const Environment& env);

}  // namespace pelmor
