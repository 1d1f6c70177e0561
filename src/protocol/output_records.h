// Records of the site-output hooks: the sitemap (SitemapInput/Entry/Output and its image, video
// and alternate parts), feeds (FeedInfo, FeedEntry, Enclosure, FeedInput/Output) and the search
// index (SearchDocument, SearchDocInput, SearchIndexInput/Output).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/record_forward.h"
#include "protocol/site_records.h"

namespace pelmor::protocol {

// One page as listed in SitemapInput::pages; url is the only text member that is not optional, and
// draft starts false.
struct PageSummary {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> date;
  bool draft = false;
  std::optional<std::string> section;
};

struct SitemapImage {
  std::string loc;
  std::optional<std::string> caption;
  std::optional<std::string> title;
  bool operator==(const SitemapImage&) const = default;
};

struct SitemapVideo {
  std::string thumbnail_loc;
  std::string title;
  std::string description;
  std::optional<std::string> content_loc;
  bool operator==(const SitemapVideo&) const = default;
};

struct SitemapAlternate {
  std::string hreflang;
  std::string url;
  bool operator==(const SitemapAlternate&) const = default;
};

struct SitemapEntry {
  std::string url;
  std::optional<std::string> lastmod;
  std::optional<std::string> changefreq;
  // Optional, so an entry with no priority stays distinct from one with 0.0.
  std::optional<float> priority;
  std::vector<SitemapImage> images;
  std::vector<SitemapVideo> videos;
  std::vector<SitemapAlternate> alternates;
  // Starts as an empty JSON object rather than null, so a default-built entry holds {} and
  // operator== compares that too.
  nlohmann::json extra = nlohmann::json::object();
  bool operator==(const SitemapEntry&) const = default;
};

struct SitemapInput {
  std::vector<SitemapEntry> entries;
  SiteConfig config;
  std::vector<PageSummary> pages;
};

struct SitemapOutput {
  std::vector<SitemapEntry> entries;
  bool operator==(const SitemapOutput&) const = default;
};

struct FeedInfo {
  std::string name;
  std::string url;
  std::string lang;
};

struct Enclosure {
  std::string url;
  // Optional and unsigned 64-bit, so a missing length differs from a length of 0.
  std::optional<std::uint64_t> length;
  std::optional<std::string> mime_type;
  bool operator==(const Enclosure&) const = default;
};

struct FeedEntry {
  std::string title;
  std::string url;
  std::string summary;
  std::string content;
  // A plain string, not optional, while published and updated are optional.
  std::string date;
  std::optional<std::string> author;
  std::vector<std::string> categories;
  // Like SitemapEntry::extra, this starts as an empty JSON object.
  nlohmann::json extra = nlohmann::json::object();
  std::optional<std::string> guid;
  std::optional<std::string> published;
  std::optional<std::string> updated;
  std::optional<Enclosure> enclosure;
  std::optional<std::string> permalink;
  bool operator==(const FeedEntry&) const = default;
};

// Input for one feed entry: a page view, the feed's FeedInfo and the site config.
struct FeedEntryInput {
  PageView page;
  FeedInfo feed;
  SiteConfig config;
};

// Carries the built entries, each a FeedEntry, together with the feed's FeedInfo and the site
// config.
struct FeedInput {
  FeedInfo feed;
  std::vector<FeedEntry> entries;
  SiteConfig config;
};

struct FeedOutput {
  std::vector<FeedEntry> entries;
  bool operator==(const FeedOutput&) const = default;
};

struct SearchDocument {
  std::string url;
  std::string title;
  std::string body;
  std::string lang;
  std::string excerpt;
  // Starts as an empty JSON object, matching its FreeObject tag in the descriptor.
  nlohmann::json fields = nlohmann::json::object();
  // 1.0f when nothing sets it; the descriptor marks it Presence::Default.
  float boost = 1.0f;
  bool operator==(const SearchDocument&) const = default;
};

struct SearchDocInput {
  PageView page;
  SiteConfig config;
  // Empty in a default-built input; when set, it holds a whole SearchDocument.
  std::optional<SearchDocument> current;
};

struct SearchIndexInput {
  std::vector<SearchDocument> documents;
  SiteConfig config;
};

struct SearchIndexOutput {
  std::vector<SearchDocument> documents;
  bool operator==(const SearchIndexOutput&) const = default;
};

// Each record named below has a json_record_descriptor overload in output_records.cpp.
PELMOR_JSON_RECORD(PageSummary);
PELMOR_JSON_RECORD(SitemapImage);
PELMOR_JSON_RECORD(SitemapVideo);
PELMOR_JSON_RECORD(SitemapAlternate);
PELMOR_JSON_RECORD(SitemapEntry);
PELMOR_JSON_RECORD(SitemapInput);
PELMOR_JSON_RECORD(SitemapOutput);
PELMOR_JSON_RECORD(FeedInfo);
PELMOR_JSON_RECORD(Enclosure);
PELMOR_JSON_RECORD(FeedEntry);
PELMOR_JSON_RECORD(FeedEntryInput);
PELMOR_JSON_RECORD(FeedInput);
PELMOR_JSON_RECORD(FeedOutput);
PELMOR_JSON_RECORD(SearchDocument);
PELMOR_JSON_RECORD(SearchDocInput);
PELMOR_JSON_RECORD(SearchIndexInput);
PELMOR_JSON_RECORD(SearchIndexOutput);

}  // namespace pelmor::protocol
