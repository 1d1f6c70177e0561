// Hook dispatch over a PluginHost: which plugins take part and in what order, one plugin call
// (lock, write the input, call, read the output), the failure policy (warn and skip, or stop in
// strict mode), the chained and collecting dispatchers, and contributed filters, functions and
// shortcodes. Page rendering, the build and the site outputs fire their hooks through these.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/output_records.h"
#include "protocol/page_records.h"
#include "protocol/plugin_error.h"
#include "protocol/plugin_host.h"
#include "protocol/record_json.h"
#include "protocol/seo_records.h"
#include "protocol/site_records.h"

namespace pelmor::protocol {

// True when at least one plugin subscribes to `hook`; lets callers skip building its input.
bool has_hook_subscribers(const PluginHost& host, std::string_view hook);
// The priority of the plugin's first subscription named exactly `hook` (100 when it has none).
std::int32_t hook_priority(const PluginHost& host, std::size_t plugin, std::string_view hook);
// The subscribers of `hook`, each once, by ascending priority; ties keep load order.
std::vector<std::size_t> plugins_for_hook(const PluginHost& host, std::string_view hook);

// Calls the plugin's export named `hook` (the caller holds the plugin's lock); a runtime failure
// becomes "call hook `{}`: {}".
Result<std::string, PluginError> call_hook(PluginHost& host, std::size_t plugin, std::string_view hook,
                                           std::string_view input);

// The warning line for a skipped plugin: "warn: plugin `{}` {hook} failed, skipping: {}", or
// "treating as no opinion" for on_search_document.
std::string hook_failure_line(std::string_view plugin, std::string_view hook, const PluginError& error);

// The output of on_build_start and on_build_end: only JSON null is accepted.
struct NullOutput {};

}  // namespace pelmor::protocol

namespace pelmor::json {
template <>
struct Codec<protocol::NullOutput, void> {
  static bool read(JsonReader& r, protocol::NullOutput&) { return r.read_null(); }
  static void write(JsonWriter& w, const protocol::NullOutput&) { w.null(); }
};
}  // namespace pelmor::json

namespace pelmor::protocol {

namespace detail {
// Writes the input through `write_input`, calls the export and returns the raw output.
template <class WriteInput>
Result<std::string, PluginError> call_with_writer(PluginHost& host, std::size_t plugin, std::string_view hook,
                                                  std::string_view export_name, WriteInput&& write_input) {
  std::string input;
  input.reserve(128);
  json::JsonWriter writer(input);
  write_input(writer);
  return call_hook(host, plugin, export_name.empty() ? hook : export_name, input);
}

PluginError deserialize_error(std::string_view hook, const Error& error);
// Applies the failure policy: true when the dispatch must stop (strict), else the line is warned.
bool stop_after_failure(PluginHost& host, std::size_t plugin, std::string_view hook, const PluginError& error);
}  // namespace detail

// One plugin call of the protocol: under the plugin's lock, writes the input, calls the export
// named `hook` (or `export_name`) and reads the output as Out, or fails with
// "deserialize hook `{}` output: {}".
template <class Out, class WriteInput>
Result<Out, PluginError> call_plugin_with(PluginHost& host, std::size_t plugin, std::string_view hook,
                                          WriteInput&& write_input, std::string_view export_name = {}) {
  std::lock_guard lock(host.plugin_lock(plugin));
  auto raw = detail::call_with_writer(host, plugin, hook, export_name, write_input);
  if (!raw.ok()) return fail(std::move(raw).error());
  auto out = read_record_json<Out>(*raw);
  if (!out.ok()) return fail(detail::deserialize_error(hook, out.error()));
  return std::move(out).value();
}

template <class Out, class In>
Result<Out, PluginError> call_plugin(PluginHost& host, std::size_t plugin, std::string_view hook, const In& input,
                                     std::string_view export_name = {}) {
  return call_plugin_with<Out>(
      host, plugin, hook, [&](json::JsonWriter& w) { json::Codec<In>::write(w, input); }, export_name);
}

// Chained dispatch: each subscriber in order gets the input `write_input` makes from the running
// state; its output (read as Out) is folded in by `take`. A failing plugin leaves the state as it
// was and is warned about; in strict mode its error ends the dispatch.
template <class Out, class State, class WriteInput, class Take>
Result<State, PluginError> dispatch_chained(PluginHost& host, std::string_view hook, State state,
                                            WriteInput write_input, Take take) {
  for (std::size_t plugin : plugins_for_hook(host, hook)) {
    auto out = call_plugin_with<Out>(host, plugin, hook, [&](json::JsonWriter& w) { write_input(w, state); });
    if (out.ok()) {
      take(state, std::move(out).value());
    } else if (detail::stop_after_failure(host, plugin, hook, out.error())) {
      return fail(std::move(out).error());
    }
  }
  return state;
}

// Collecting dispatch: every subscriber gets the same input; the outputs come back in call order,
// failed plugins left out (warned), or the first error in strict mode.
template <class Out, class In>
Result<std::vector<Out>, PluginError> dispatch_collecting(PluginHost& host, std::string_view hook, const In& input) {
  std::vector<Out> outputs;
  for (std::size_t plugin : plugins_for_hook(host, hook)) {
    auto out = call_plugin<Out>(host, plugin, hook, input);
    if (out.ok()) {
      outputs.push_back(std::move(out).value());
    } else if (detail::stop_after_failure(host, plugin, hook, out.error())) {
      return fail(std::move(out).error());
    }
  }
  return outputs;
}

// on_seo: each plugin gets the previous plugin's SeoMeta as `current`; the last one returned wins
// whole. With no subscriber, the input's `current`.
Result<SeoMeta, PluginError> dispatch_on_seo(PluginHost& host, SeoInput input);
// on_head_inject / on_body_inject: every plugin gets the same context; all tags, in plugin order.
Result<std::vector<InjectTag>, PluginError> dispatch_on_head_inject(PluginHost& host, const InjectContext& context);
Result<std::vector<InjectTag>, PluginError> dispatch_on_body_inject(PluginHost& host, const InjectContext& context);
// on_asset: chained; each returned Asset replaces the running one whole.
Result<Asset, PluginError> dispatch_on_asset(PluginHost& host, Asset asset);
// on_build_end: every plugin gets the same BuildResult and must answer null.
Result<void, PluginError> dispatch_on_build_end(PluginHost& host, const BuildResult& result);
// on_content_discover: entries pass from plugin to plugin; of each output's virtual pages those
// beyond the number sent are appended. Returns the collected virtual pages.
Result<std::vector<VirtualPage>, PluginError> dispatch_on_content_discover(PluginHost& host, DiscoveryInput input);

struct ContributedName {
  std::string name;
  std::size_t plugin = 0;
  bool operator==(const ContributedName&) const = default;
};

// The names contributed with `kind`, over plugins in load order and contributions in manifest
// order; a repeated name warns "[plugins] warning: contribution `{label}` `{name}` declared by
// multiple plugins; first loaded wins" and the first stays.
std::vector<ContributedName> collect_contributions(const PluginHost& host, ContributionKind kind,
                                                   std::string_view label, WarningSink& warnings);
std::vector<ContributedName> collect_contributions(PluginHost& host, ContributionKind kind, std::string_view label);
std::vector<ContributedName> collect_filter_contributions(PluginHost& host);      // label "filter"
std::vector<ContributedName> collect_global_fn_contributions(PluginHost& host);   // label "global-fn"
std::vector<ContributedName> collect_shortcode_contributions(PluginHost& host);   // label "shortcode"

// Calls the first plugin in load order contributing the call's kind and name through its
// `contribute` export; returns the result's `value`. Failures are returned, never warned:
// "no plugin contributes {Kind} `{name}`" or the texts of one plugin call.
Result<nlohmann::json, PluginError> call_contribution(PluginHost& host, const ContributionCall& call);

}  // namespace pelmor::protocol
