// The seam between hook dispatch and whatever runs plugins: the loaded plugins in load order
// with their names, subscriptions, contributions and locks, one call of an export with bytes in
// and bytes out, and the strict flag. The WebAssembly host and the native test host implement it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/hook_table.h"
#include "protocol/page_records.h"
#include "protocol/warning_sink.h"

namespace pelmor::protocol {

struct Contribution {
  ContributionKind kind = ContributionKind::Filter;
  std::string name;
  bool operator==(const Contribution&) const = default;
};

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  virtual std::size_t plugin_count() const = 0;
  virtual std::string_view plugin_name(std::size_t plugin) const = 0;
  virtual const std::vector<HookSubscription>& hook_subscriptions(std::size_t plugin) const = 0;
  virtual const std::vector<Contribution>& contributions(std::size_t plugin) const = 0;
  // Held for the whole of one call into the plugin; never across plugins.
  virtual std::mutex& plugin_lock(std::size_t plugin) = 0;
  // Runs the plugin's export on `input` under its limits; the caller holds the plugin's lock.
  // The error is the runtime's own text ("plugin ran out of fuel", "timeout", a trap).
  virtual Result<std::string, std::string> call_export(std::size_t plugin, std::string_view export_name,
                                                       std::string_view input) = 0;
  // Strict mode: the first failing plugin ends a dispatch with its error.
  virtual bool strict() const = 0;
  virtual WarningSink& warnings() = 0;
};

// A plugin written in C++: its export calls go to `handler`.
struct NativePlugin {
  using Handler = std::function<Result<std::string, std::string>(std::string_view export_name, std::string_view input)>;
  std::string name;
  std::vector<HookSubscription> hooks;
  std::vector<Contribution> contributions;
  Handler handler;
};

// Runs NativePlugins behind the PluginHost seam, for tests and for hosts without WebAssembly.
class NativePluginHost : public PluginHost {
 public:
  explicit NativePluginHost(bool strict = false, WarningSink& warnings = stderr_warnings())
      : strict_(strict), warnings_(&warnings) {}

  // Appends a plugin; load order is the order of adding.
  void add(NativePlugin plugin);

  std::size_t plugin_count() const override { return plugins_.size(); }
  std::string_view plugin_name(std::size_t plugin) const override { return plugins_[plugin]->plugin.name; }
  const std::vector<HookSubscription>& hook_subscriptions(std::size_t plugin) const override {
    return plugins_[plugin]->plugin.hooks;
  }
  const std::vector<Contribution>& contributions(std::size_t plugin) const override {
    return plugins_[plugin]->plugin.contributions;
  }
  std::mutex& plugin_lock(std::size_t plugin) override { return plugins_[plugin]->lock; }
  Result<std::string, std::string> call_export(std::size_t plugin, std::string_view export_name,
                                               std::string_view input) override;
  bool strict() const override { return strict_; }
  WarningSink& warnings() override { return *warnings_; }

 private:
  struct Slot {
    NativePlugin plugin;
    std::mutex lock;
  };
  std::vector<std::unique_ptr<Slot>> plugins_;
  bool strict_;
  WarningSink* warnings_;
};

}  // namespace pelmor::protocol
