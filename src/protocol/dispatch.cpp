/*
 * Dispatches plugin hooks over a PluginHost. Subscribers of a hook are found by scanning each
 * plugin's subscriptions and ordered by priority. Calls go through call_hook, which turns runtime
 * errors into PluginError. The typed dispatchers wrap the chained and collecting templates for
 * each hook. Contributed filters, global functions and shortcodes are resolved by kind and name in
 * load order, the first plugin winning.
 */
#include "protocol/dispatch.h"

#include <algorithm>

namespace pelmor::protocol {

bool has_hook_subscribers(const PluginHost& host, std::string_view hook) {
  for (std::size_t p = 0; p < host.plugin_count(); ++p) {
    for (const auto& sub : host.hook_subscriptions(p)) {
      if (sub.name == hook) return true;
    }
  }
  return false;
}

std::int32_t hook_priority(const PluginHost& host, std::size_t plugin, std::string_view hook) {
  for (const auto& sub : host.hook_subscriptions(plugin)) {
    if (sub.name == hook) return sub.priority;
  }
  return kDefaultHookPriority;
}

std::vector<std::size_t> plugins_for_hook(const PluginHost& host, std::string_view hook) {
  struct Entry {
    std::size_t plugin;
    std::int32_t priority;
  };
  std::vector<Entry> entries;
  // The break keeps a plugin once even if it subscribes twice, with its first subscription's
  // priority.
  for (std::size_t p = 0; p < host.plugin_count(); ++p) {
    for (const auto& sub : host.hook_subscriptions(p)) {
      if (sub.name == hook) {
        entries.push_back({p, sub.priority});
        break;
      }
    }
  }
  // Lower values run first and stable_sort keeps load order on ties: priorities 100, 10, 100 for
  // plugins 0, 1, 2 give 1, 0, 2.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
  std::vector<std::size_t> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.plugin);
  return out;
}

Result<std::string, PluginError> call_hook(PluginHost& host, std::size_t plugin, std::string_view hook,
                                           std::string_view input) {
  // No lock is taken here; call_plugin_with holds the plugin's lock around this call.
  auto out = host.call_export(plugin, hook, input);
  if (!out.ok()) return fail(PluginError::message("call hook `" + std::string(hook) + "`: " + out.error()));
  return std::move(out).value();
}

std::string hook_failure_line(std::string_view plugin, std::string_view hook, const PluginError& error) {
  std::string line = "warn: plugin `" + std::string(plugin) + "` " + std::string(hook);
  // Only on_search_document says "no opinion", because write_search asks the next plugin after
  // such a failure.
  line += hook == "on_search_document" ? " failed, treating as no opinion: " : " failed, skipping: ";
  return line + error.display();
}

namespace detail {

PluginError deserialize_error(std::string_view hook, const Error& error) {
  return PluginError::message("deserialize hook `" + std::string(hook) + "` output: " + error.message());
}

bool stop_after_failure(PluginHost& host, std::size_t plugin, std::string_view hook, const PluginError& error) {
  // Strict mode warns nothing here; the caller returns the error instead.
  if (host.strict()) return true;
  host.warnings().warn(hook_failure_line(host.plugin_name(plugin), hook, error));
  return false;
}

}  // namespace detail

Result<SeoMeta, PluginError> dispatch_on_seo(PluginHost& host, SeoInput input) {
  // Page and config are the same for every plugin; only `current` moves on.
  return dispatch_chained<SeoMeta>(
      host, "on_seo", std::move(input.current),
      [&](json::JsonWriter& w, const SeoMeta& current) {
        // Every call writes the same object shape: page, config, then the running SeoMeta as
        // current.
        w.begin_object();
        w.key("page");
        json::Codec<PageView>::write(w, input.page);
        w.key("config");
        json::Codec<SiteConfig>::write(w, input.config);
        w.key("current");
        json::Codec<SeoMeta>::write(w, current);
        w.end_object();
      },
      [](SeoMeta& current, SeoMeta out) { current = std::move(out); });
}

namespace {
Result<std::vector<InjectTag>, PluginError> dispatch_inject(PluginHost& host, std::string_view hook,
                                                            const InjectContext& context) {
  // In strict mode a failure returns the error and no tags; otherwise a failed plugin's tags are
  // simply missing.
  auto lists = dispatch_collecting<std::vector<InjectTag>>(host, hook, context);
  if (!lists.ok()) return fail(std::move(lists).error());
  std::vector<InjectTag> tags;
  // Flattened in plugin order, each plugin's tags in its own order.
  for (auto& list : *lists) {
    for (auto& tag : list) tags.push_back(std::move(tag));
  }
  return tags;
}
}  // namespace

Result<std::vector<InjectTag>, PluginError> dispatch_on_head_inject(PluginHost& host, const InjectContext& context) {
  return dispatch_inject(host, "on_head_inject", context);
}

Result<std::vector<InjectTag>, PluginError> dispatch_on_body_inject(PluginHost& host, const InjectContext& context) {
  return dispatch_inject(host, "on_body_inject", context);
}

Result<Asset, PluginError> dispatch_on_asset(PluginHost& host, Asset asset) {
  return dispatch_chained<Asset>(
      host, "on_asset", std::move(asset), [](json::JsonWriter& w, const Asset& a) { json::Codec<Asset>::write(w, a); },
      [](Asset& running, Asset out) { running = std::move(out); });
}

Result<void, PluginError> dispatch_on_build_end(PluginHost& host, const BuildResult& result) {
  // The null answers are discarded; only a strict-mode error is passed on.
  auto outs = dispatch_collecting<NullOutput>(host, "on_build_end", result);
  if (!outs.ok()) return fail(std::move(outs).error());
  return {};
}

Result<std::vector<VirtualPage>, PluginError> dispatch_on_content_discover(PluginHost& host, DiscoveryInput input) {
  auto state = dispatch_chained<DiscoveryOutput>(
      host, "on_content_discover", std::move(input),
      [](json::JsonWriter& w, const DiscoveryInput& in) { json::Codec<DiscoveryInput>::write(w, in); },
      [](DiscoveryInput& running, DiscoveryOutput out) {
        // A plugin returns what it received followed by its own pages; only those are new.
        std::size_t sent = running.virtual_pages.size();
        running.entries = std::move(out.entries);
        // With 2 pages already collected and a plugin returning 5, pages 3 to 5 are appended;
        // returning fewer than sent adds nothing and removes nothing.
        for (std::size_t i = sent; i < out.virtual_pages.size(); ++i)
          running.virtual_pages.push_back(std::move(out.virtual_pages[i]));
      });
  if (!state.ok()) return fail(std::move(state).error());
  // The entries after the last plugin are dropped; only the virtual pages are returned.
  return std::move(state->virtual_pages);
}

std::vector<ContributedName> collect_contributions(const PluginHost& host, ContributionKind kind,
                                                   std::string_view label, WarningSink& warnings) {
  std::vector<ContributedName> out;
  for (std::size_t p = 0; p < host.plugin_count(); ++p) {
    for (const auto& c : host.contributions(p)) {
      if (c.kind != kind) continue;
      // Searches the names kept so far, so a name repeated within one plugin's own contributions
      // also warns.
      bool taken = std::any_of(out.begin(), out.end(), [&](const ContributedName& n) { return n.name == c.name; });
      if (taken) {
        warnings.warn("[plugins] warning: contribution `" + std::string(label) + "` `" + c.name +
                      "` declared by multiple plugins; first loaded wins");
        continue;
      }
      out.push_back({c.name, p});
    }
  }
  return out;
}

std::vector<ContributedName> collect_contributions(PluginHost& host, ContributionKind kind, std::string_view label) {
  return collect_contributions(host, kind, label, host.warnings());
}

std::vector<ContributedName> collect_filter_contributions(PluginHost& host) {
  return collect_contributions(host, ContributionKind::Filter, "filter");
}

std::vector<ContributedName> collect_global_fn_contributions(PluginHost& host) {
  return collect_contributions(host, ContributionKind::GlobalFunction, "global-fn");
}

std::vector<ContributedName> collect_shortcode_contributions(PluginHost& host) {
  return collect_contributions(host, ContributionKind::Shortcode, "shortcode");
}

Result<nlohmann::json, PluginError> call_contribution(PluginHost& host, const ContributionCall& call) {
  for (std::size_t p = 0; p < host.plugin_count(); ++p) {
    for (const auto& c : host.contributions(p)) {
      // Kind and name together pick the plugin; the first match is called, and its failure is
      // returned without trying another plugin.
      if (c.kind != call.kind || c.name != call.name) continue;
      auto result = call_plugin<ContributionResult>(host, p, kContributeExport, call);
      if (!result.ok()) return fail(std::move(result).error());
      return std::move(result->value);
    }
  }
  return fail(PluginError::message("no plugin contributes " + std::string(debug_name(call.kind)) + " `" + call.name + "`"));
}

}  // namespace pelmor::protocol
