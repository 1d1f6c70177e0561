// rss.xml and atom.xml per site language: the 20 newest pages, rewritable entry by entry
// (`on_feed_entry`) and as a whole (`on_feed`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "outputs/output_context.h"
#include "outputs/output_pages.h"
#include "protocol/output_records.h"

namespace pelmor::outputs {

struct FeedItem {
  std::string title;
  std::string url;
  std::string summary;
  std::string date;
  std::string id;
  std::string content;
  std::vector<std::string> categories;
  std::optional<std::string> author;
  std::optional<std::string> published;
  std::optional<std::string> updated;
  std::optional<std::string> permalink;
  std::optional<protocol::Enclosure> enclosure;
};

inline constexpr std::size_t kFeedLimit = 20;

FeedItem page_to_feed_entry(const SiteSettings& settings, const OutputPage& page);
// The newest items of `pages` (listing records skipped), de-duplicated by URL, at most 20.
std::vector<FeedItem> collect_feed_items(const SiteSettings& settings, const std::vector<OutputPage>& pages);
// The template value of an item.
nlohmann::json feed_item_to_json(const FeedItem& item);

Result<void, SiteError> write_feeds(const OutputContext& ctx, const std::vector<OutputPage>& pages);

}  // namespace pelmor::outputs
