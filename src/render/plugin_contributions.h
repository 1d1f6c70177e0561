// Template filters and functions contributed by plugins: an adapter per contributed name that
// turns the call's arguments into a ContributionCall, runs the plugin's `contribute` export and
// hands its JSON result back as a template value. Registered before every built-in, so a
// built-in of the same name replaces a contribution.
#pragma once

#include <memory>
#include <string>

#include "jinja/environment.h"
#include "protocol/plugin_host.h"

namespace pelmor {

// The filter adapter for `name`: the filtered value is the first element of `args`. Fails the
// render with the plugin error's display text.
jinja::Function plugin_filter_adapter(std::string name, std::shared_ptr<protocol::PluginHost> host);

// The global function adapter for `name`, failing like plugin_filter_adapter.
jinja::Function plugin_global_fn_adapter(std::string name, std::shared_ptr<protocol::PluginHost> host);

// One adapter per contributed filter, then one per contributed global function (a name
// contributed twice warns and the first loaded plugin keeps it). Nothing without a host.
void register_contributions(jinja::Environment& env, std::shared_ptr<protocol::PluginHost> host);

}  // namespace pelmor
