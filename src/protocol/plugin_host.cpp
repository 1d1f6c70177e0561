#include "protocol/plugin_host.h"

#include <exception>

namespace pelmor::protocol {

void NativePluginHost::add(NativePlugin plugin) {
  auto slot = std::make_unique<Slot>();
  slot->plugin = std::move(plugin);
  plugins_.push_back(std::move(slot));
}

Result<std::string, std::string> NativePluginHost::call_export(std::size_t plugin, std::string_view export_name,
                                                               std::string_view input) {
  const auto& handler = plugins_[plugin]->plugin.handler;
  if (!handler) return fail(std::string("missing export `") + std::string(export_name) + "`");
  // A native plugin that throws behaves like a trapping module: a failed call, nothing more.
  try {
    return handler(export_name, input);
  } catch (const std::exception& e) {
    return fail(std::string("trap: ") + e.what());
  } catch (...) {
    return fail(std::string("trap"));
  }
}

}  // namespace pelmor::protocol
