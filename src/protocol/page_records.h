// Records of the Markdown, template, asset, contribution and build hooks, and the results of the
// host functions: MarkdownInput/Output, TocItem, TemplateContext/Output, Asset,
// ContributionCall/Result, BuildContext, BuildResult, TaxonomyTerm, FileMeta, ImageVariant.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/record_forward.h"
#include "protocol/site_records.h"

namespace pelmor::protocol {

struct MarkdownInput {
  std::string source;
  std::string page_path;
  SiteConfig config;
  bool operator==(const MarkdownInput&) const = default;
};

struct TocItem {
  // Starts at 0; it is unsigned, so a negative level cannot be held.
  std::uint32_t level = 0;
  std::string id;
  std::string text;
  bool operator==(const TocItem&) const = default;
};

struct MarkdownOutput {
  std::string html;
  std::vector<TocItem> toc;
  std::optional<std::string> summary;
  bool operator==(const MarkdownOutput&) const = default;
};

struct TemplateContext {
  PageView page;
  SiteConfig config;
  // Starts as an empty JSON object, matching its FreeObject tag in the descriptor.
  nlohmann::json vars = nlohmann::json::object();
  bool operator==(const TemplateContext&) const = default;
};

// The declaration order lines up with the names page, section, taxonomy, feed, other.
enum class OutputKind { Page, Section, Taxonomy, Feed, Other };

struct TemplateOutput {
  std::string html;
  std::string url;
  // Page when nothing sets it; its descriptor field carries Presence::Default.
  OutputKind kind = OutputKind::Page;
  bool operator==(const TemplateOutput&) const = default;
};

enum class AssetKind { Css, Js, Image, Other };

struct Asset {
  // Starts as Other; asset_kind_for_path gives the kind for a path.
  AssetKind kind = AssetKind::Other;
  std::string path;
  // Held as unsigned bytes rather than text.
  std::vector<std::uint8_t> content;
  SiteConfig config;
  bool operator==(const Asset&) const = default;
};

// The kind of a copied static file from its extension, compared in lower case.
AssetKind asset_kind_for_path(std::string_view path);

// Same order as the names filter, global_function, shortcode.
enum class ContributionKind { Filter, GlobalFunction, Shortcode };
// "Filter", "GlobalFunction", "Shortcode": the names messages use.
std::string_view debug_name(ContributionKind kind);

struct ContributionCall {
  ContributionKind kind = ContributionKind::Filter;
  std::string name;
  // Any JSON value; a default-built call holds null here, not an object, unlike the vars and extra
  // members.
  nlohmann::json args;
  std::optional<std::string> body;
};

struct ContributionResult {
  // Null when default-built, as with ContributionCall::args.
  nlohmann::json value;
  bool operator==(const ContributionResult&) const = default;
};

// A single enumerator, named "build" in its kind table.
enum class BuildMode { Build };

struct BuildContext {
  SiteConfig config;
  std::string root;
  BuildMode mode = BuildMode::Build;
};

struct BuildResult {
  std::uint32_t pages = 0;
  std::uint64_t duration_ms = 0;
  std::vector<std::string> errors;
};

struct TaxonomyTerm {
  std::string name;
  std::string slug;
  std::vector<std::string> pages;
  // Starts as an empty JSON object.
  nlohmann::json extra = nlohmann::json::object();
};

struct FileMeta {
  std::uint64_t size = 0;
  // Signed 64-bit, unlike the unsigned size.
  std::int64_t modified = 0;
  bool is_dir = false;
};

struct ImageVariant {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string url;
  std::string path;
};

// Each record below has a json_record_descriptor overload, and each enum a json_kind_info
// overload, in page_records.cpp.
PELMOR_JSON_RECORD(MarkdownInput);
PELMOR_JSON_RECORD(TocItem);
PELMOR_JSON_RECORD(MarkdownOutput);
PELMOR_JSON_RECORD(TemplateContext);
PELMOR_JSON_RECORD(TemplateOutput);
PELMOR_JSON_RECORD(Asset);
PELMOR_JSON_RECORD(ContributionCall);
PELMOR_JSON_RECORD(ContributionResult);
PELMOR_JSON_RECORD(BuildContext);
PELMOR_JSON_RECORD(BuildResult);
PELMOR_JSON_RECORD(TaxonomyTerm);
PELMOR_JSON_RECORD(FileMeta);
PELMOR_JSON_RECORD(ImageVariant);
PELMOR_JSON_KIND(OutputKind);
PELMOR_JSON_KIND(AssetKind);
PELMOR_JSON_KIND(ContributionKind);
PELMOR_JSON_KIND(BuildMode);

// Parses JSON text into a list of TocItem; the Result holds either the list or the error.
Result<std::vector<TocItem>> deserialize_toc_item_list(std::string_view text);

}  // namespace pelmor::protocol
