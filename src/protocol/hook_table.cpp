/*
 * Matches hook names against the fixed kHooks table and turns a plugin manifest's `hooks` block
 * into subscriptions. parse_manifest_hooks walks each child node, rewrites dashes to underscores,
 * uses hook_index only to decide whether to warn, and reads each priority through usable_priority,
 * falling back to kDefaultHookPriority.
 */
#include "protocol/hook_table.h"

#include <charconv>

#include "kdl/document.h"

namespace pelmor::protocol {

std::optional<std::size_t> hook_index(std::string_view name) {
  for (std::size_t i = 0; i < kHooks.size(); ++i) {
    if (kHooks[i].name == name) return i;
  }
  return std::nullopt;
}

namespace {

// An integer property, or a string holding one ("5", "+5", "-3"); anything else is not usable.
std::optional<std::int32_t> usable_priority(const kdl::Value& value) {
  if (value.is_integer()) {
    if (value.integer < INT32_MIN || value.integer > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value.integer);
  }
  if (value.is_string()) {
    std::string_view text = value.text;
    // from_chars takes a leading '-' but not '+', so one '+' is dropped here; "++5" and a lone "+"
    // are still rejected by the next check.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return std::nullopt;
    std::int32_t out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must parse and fit in 32 bits: "5.0", " 5" and "3000000000" each give none.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<HookSubscription>, PluginError> parse_manifest_hooks(const kdl::Node& plugin,
                                                                        WarningSink& warnings) {
  std::vector<HookSubscription> out;
  if (!plugin.children) return out;
  const kdl::Node* hooks = kdl::find_node(*plugin.children, "hooks");
  if (!hooks || !hooks->children) return out;
  for (const kdl::Node& node : *hooks->children) {
    std::string name = node.name;
    for (char& c : name) {
      if (c == '-') c = '_';
    }
    if (name.empty()) return fail(PluginError::manifest("manifest hook node has empty name"));
    if (!hook_index(name)) warnings.warn("[plugins] warning: plugin declares unknown hook `" + name + "` (ignored)");
    HookSubscription sub{std::move(name), kDefaultHookPriority};
    // A missing priority and an unusable one ("abc", out of range) both end as 100, with no
    // warning.
    if (const kdl::Value* p = node.property("priority")) sub.priority = usable_priority(*p).value_or(kDefaultHookPriority);
    out.push_back(std::move(sub));
  }
  return out;
}

}  // namespace pelmor::protocol
