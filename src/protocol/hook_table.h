// The 18 hooks in their fixed order with the records they carry, and a plugin manifest's
// `hooks` block read into subscriptions (name and priority).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/plugin_error.h"
#include "protocol/warning_sink.h"

namespace kdl {
struct Node;
}

namespace pelmor::protocol {

struct HookInfo {
  std::string_view name;    // also the name of the plugin export called
  std::string_view input;   // record sent
  std::string_view output;  // record read back ("null" when nothing is taken)
};

inline constexpr std::array<HookInfo, 18> kHooks{{
    {"on_build_start", "BuildContext", "null"},
    {"on_build_end", "BuildResult", "null"},
    {"on_config", "SiteConfig", "SiteConfig"},
    {"on_content_discover", "DiscoveryInput", "DiscoveryOutput"},
    {"on_page_parse", "ParsedPage", "ParsedPage"},
    {"on_markdown", "MarkdownInput", "MarkdownInput"},
    {"on_markdown_html", "MarkdownOutput", "MarkdownOutput"},
    {"on_template_context", "TemplateContext", "TemplateContext"},
    {"on_template_output", "TemplateOutput", "TemplateOutput"},
    {"on_asset", "Asset", "Asset"},
    {"on_seo", "SeoInput", "SeoMeta"},
    {"on_sitemap", "SitemapInput", "SitemapOutput"},
    {"on_search_document", "SearchDocInput", "SearchDocument or null"},
    {"on_feed_entry", "FeedEntryInput", "FeedEntry"},
    {"on_feed", "FeedInput", "FeedOutput"},
    {"on_search_index", "SearchIndexInput", "SearchIndexOutput"},
    {"on_head_inject", "InjectContext", "list of InjectTag"},
    {"on_body_inject", "InjectContext", "list of InjectTag"},
}};

// The export that serves contributed filters, functions and shortcodes.
inline constexpr std::string_view kContributeExport = "contribute";

// The hook's position in the table, compared exactly (case included); none when unknown.
std::optional<std::size_t> hook_index(std::string_view name);

inline constexpr std::int32_t kDefaultHookPriority = 100;

struct HookSubscription {
  std::string name;  // after "-" became "_"
  std::int32_t priority = kDefaultHookPriority;
  bool operator==(const HookSubscription&) const = default;
};

// Reads the first `hooks` child of the manifest's `plugin` node, in order. Unknown hook names are
// warned about and kept; an empty name rejects the manifest ("manifest hook node has empty name").
Result<std::vector<HookSubscription>, PluginError> parse_manifest_hooks(const kdl::Node& plugin,
                                                                        WarningSink& warnings = stderr_warnings());

}  // namespace pelmor::protocol
