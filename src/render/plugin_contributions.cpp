/*
 * Wraps plugin-contributed filters and global functions as template callables. Each adapter
 * captures the contribution kind, the name and a shared pointer to the host, so the host lives as
 * long as any registered function. At call time the positional arguments are converted to JSON,
 * sent through call_contribution, and the JSON result is converted back. register_contributions
 * asks the host for each kind's contributions and adds one adapter per name.
 */
#include "render/plugin_contributions.h"

#include <nlohmann/json.hpp>

#include "jinja/json.h"
#include "protocol/dispatch.h"
#include "render/template_library_args.h"

namespace pelmor {

namespace {

jinja::Function contribution_adapter(protocol::ContributionKind kind, std::string name,
                                     std::shared_ptr<protocol::PluginHost> host) {
  return [kind, name = std::move(name), host = std::move(host)](const jinja::CallArgs& args)
             -> jinja::Result<jinja::Value> {
    nlohmann::json list = nlohmann::json::array();
    // Only args.positional is forwarded, in order, as a JSON array.
    for (const jinja::Value& v : args.positional) list.push_back(jinja::to_json(v));
    protocol::ContributionCall call{kind, name, std::move(list), std::nullopt};
    auto result = protocol::call_contribution(*host, call);
    // A plugin failure becomes a template library error carrying the error's display text.
    if (!result.ok()) return library_error(result.error().display());
    return jinja::from_json(*result);
  };
}

}  // namespace

jinja::Function plugin_filter_adapter(std::string name, std::shared_ptr<protocol::PluginHost> host) {
  return contribution_adapter(protocol::ContributionKind::Filter, std::move(name), std::move(host));
}

jinja::Function plugin_global_fn_adapter(std::string name, std::shared_ptr<protocol::PluginHost> host) {
  return contribution_adapter(protocol::ContributionKind::GlobalFunction, std::move(name), std::move(host));
}

void register_contributions(jinja::Environment& env, std::shared_ptr<protocol::PluginHost> host) {
  // A null host registers nothing, leaving the environment unchanged.
  if (!host) return;
  for (const auto& c : protocol::collect_filter_contributions(*host)) {
    env.add_filter(c.name, plugin_filter_adapter(c.name, host));
  }
  for (const auto& c : protocol::collect_global_fn_contributions(*host)) {
    env.add_function(c.name, plugin_global_fn_adapter(c.name, host));
  }
}

}  // namespace pelmor
