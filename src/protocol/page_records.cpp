/*
 * Defines the JSON descriptors for the Markdown, template, asset, contribution, build and
 * host-result records, and KindInfo name tables for their four enums. It also holds two helpers:
 * asset_kind_for_path, which classifies a file by its extension, and debug_name for contribution
 * kinds. Each descriptor and name table is a function-local static, built once and returned by
 * reference, and the pointer argument only picks the overload. Free-form JSON members are tagged
 * FreeObject or AnyValue.
 */
#include "protocol/page_records.h"

#include <array>

#include "protocol/record_json.h"

namespace pelmor::protocol {

using json::AnyValue;
using json::FreeObject;
using json::KindInfo;
using json::Presence;
using json::RecordDescriptor;
using json::field;

const RecordDescriptor<MarkdownInput>& json_record_descriptor(const MarkdownInput*) {
  // source and page_path are required; config carries Presence::Default.
  static const RecordDescriptor<MarkdownInput> d{
      "MarkdownInput",
      {field<&MarkdownInput::source>("source", Presence::Required),
       field<&MarkdownInput::page_path>("page_path", Presence::Required),
       field<&MarkdownInput::config>("config", Presence::Default)}};
  return d;
}

const RecordDescriptor<TocItem>& json_record_descriptor(const TocItem*) {
  // level, id and text are all required, although level also has a starting value of 0 in the
  // struct.
  static const RecordDescriptor<TocItem> d{
      "TocItem",
      {field<&TocItem::level>("level", Presence::Required), field<&TocItem::id>("id", Presence::Required),
       field<&TocItem::text>("text", Presence::Required)}};
  return d;
}

const RecordDescriptor<MarkdownOutput>& json_record_descriptor(const MarkdownOutput*) {
  static const RecordDescriptor<MarkdownOutput> d{
      "MarkdownOutput",
      {field<&MarkdownOutput::html>("html", Presence::Required),
       field<&MarkdownOutput::toc>("toc", Presence::Default),
       field<&MarkdownOutput::summary>("summary", Presence::Optional)}};
  return d;
}

const RecordDescriptor<TemplateContext>& json_record_descriptor(const TemplateContext*) {
  static const RecordDescriptor<TemplateContext> d{
      "TemplateContext",
      {field<&TemplateContext::page>("page", Presence::Required),
       field<&TemplateContext::config>("config", Presence::Default),
       field<&TemplateContext::vars, FreeObject>("vars", Presence::Default)}};
  return d;
}

const KindInfo& json_kind_info(const OutputKind*) {
  // One lower-case name per enumerator, in declaration order: Page is "page" and Other is "other".
  static constexpr std::array<std::string_view, 5> names{"page", "section", "taxonomy", "feed", "other"};
  static const KindInfo info{"OutputKind", names.data(), names.size()};
  return info;
}

const RecordDescriptor<TemplateOutput>& json_record_descriptor(const TemplateOutput*) {
  // html and url are required; kind carries Presence::Default, with Page as the struct's starting
  // value.
  static const RecordDescriptor<TemplateOutput> d{
      "TemplateOutput",
      {field<&TemplateOutput::html>("html", Presence::Required),
       field<&TemplateOutput::url>("url", Presence::Required),
       field<&TemplateOutput::kind>("kind", Presence::Default)}};
  return d;
}

const KindInfo& json_kind_info(const AssetKind*) {
  static constexpr std::array<std::string_view, 4> names{"css", "js", "image", "other"};
  static const KindInfo info{"AssetKind", names.data(), names.size()};
  return info;
}

const RecordDescriptor<Asset>& json_record_descriptor(const Asset*) {
  // All fields but config are required, kind included, whereas TemplateOutput::kind carries
  // Presence::Default.
  static const RecordDescriptor<Asset> d{
      "Asset",
      {field<&Asset::kind>("kind", Presence::Required), field<&Asset::path>("path", Presence::Required),
       field<&Asset::content>("content", Presence::Required), field<&Asset::config>("config", Presence::Default)}};
  return d;
}

AssetKind asset_kind_for_path(std::string_view path) {
  // Only '/' splits directories, so the extension comes from the last segment: "img.v2/logo"
  // yields the name "logo", which has no dot.
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  // No dot, or a dot only at the start, means no extension: ".htaccess" and "Makefile" are both
  // Other.
  if (dot == std::string_view::npos || dot == 0) return AssetKind::Other;
  // Everything after the last dot: "site.min.css" gives "css" and "archive.tar.gz" gives "gz"; a
  // trailing dot gives "", which falls through to Other.
  std::string ext(name.substr(dot + 1));
  // ASCII-only lowering: "Logo.PNG" gives "png", which maps to Image.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "css") return AssetKind::Css;
  if (ext == "js") return AssetKind::Js;
  for (const char* image : {"png", "jpg", "jpeg", "gif", "svg", "webp"}) {
    if (ext == image) return AssetKind::Image;
  }
  return AssetKind::Other;
}

const KindInfo& json_kind_info(const ContributionKind*) {
  // The KindInfo names are snake case, while debug_name gives the CamelCase forms.
  static constexpr std::array<std::string_view, 3> names{"filter", "global_function", "shortcode"};
  static const KindInfo info{"ContributionKind", names.data(), names.size()};
  return info;
}

std::string_view debug_name(ContributionKind kind) {
  switch (kind) {
    case ContributionKind::Filter: return "Filter";
    case ContributionKind::GlobalFunction: return "GlobalFunction";
    case ContributionKind::Shortcode: return "Shortcode";
  }
  // Reached only by a value outside the three enumerators, which then reads as "Filter".
  return "Filter";
}

const RecordDescriptor<ContributionCall>& json_record_descriptor(const ContributionCall*) {
  // args is tagged AnyValue and is required; body is the only optional field.
  static const RecordDescriptor<ContributionCall> d{
      "ContributionCall",
      {field<&ContributionCall::kind>("kind", Presence::Required),
       field<&ContributionCall::name>("name", Presence::Required),
       field<&ContributionCall::args, AnyValue>("args", Presence::Required),
       field<&ContributionCall::body>("body", Presence::Optional)}};
  return d;
}

const RecordDescriptor<ContributionResult>& json_record_descriptor(const ContributionResult*) {
  static const RecordDescriptor<ContributionResult> d{
      "ContributionResult", {field<&ContributionResult::value, AnyValue>("value", Presence::Required)}};
  return d;
}

const KindInfo& json_kind_info(const BuildMode*) {
  // A single name, "build", for BuildMode's one enumerator.
  static constexpr std::array<std::string_view, 1> names{"build"};
  static const KindInfo info{"BuildMode", names.data(), names.size()};
  return info;
}

const RecordDescriptor<BuildContext>& json_record_descriptor(const BuildContext*) {
  static const RecordDescriptor<BuildContext> d{
      "BuildContext",
      {field<&BuildContext::config>("config", Presence::Required),
       field<&BuildContext::root>("root", Presence::Required),
       field<&BuildContext::mode>("mode", Presence::Required)}};
  return d;
}

const RecordDescriptor<BuildResult>& json_record_descriptor(const BuildResult*) {
  static const RecordDescriptor<BuildResult> d{
      "BuildResult",
      {field<&BuildResult::pages>("pages", Presence::Required),
       field<&BuildResult::duration_ms>("duration_ms", Presence::Required),
       field<&BuildResult::errors>("errors", Presence::Required)}};
  return d;
}

const RecordDescriptor<TaxonomyTerm>& json_record_descriptor(const TaxonomyTerm*) {
  // Unlike the other extra members, which carry a default mark, TaxonomyTerm::extra is required.
  static const RecordDescriptor<TaxonomyTerm> d{
      "TaxonomyTerm",
      {field<&TaxonomyTerm::name>("name", Presence::Required), field<&TaxonomyTerm::slug>("slug", Presence::Required),
       field<&TaxonomyTerm::pages>("pages", Presence::Required),
       field<&TaxonomyTerm::extra, FreeObject>("extra", Presence::Required)}};
  return d;
}

const RecordDescriptor<FileMeta>& json_record_descriptor(const FileMeta*) {
  static const RecordDescriptor<FileMeta> d{
      "FileMeta",
      {field<&FileMeta::size>("size", Presence::Required), field<&FileMeta::modified>("modified", Presence::Required),
       field<&FileMeta::is_dir>("is_dir", Presence::Required)}};
  return d;
}

const RecordDescriptor<ImageVariant>& json_record_descriptor(const ImageVariant*) {
  static const RecordDescriptor<ImageVariant> d{
      "ImageVariant",
      {field<&ImageVariant::width>("width", Presence::Required),
       field<&ImageVariant::height>("height", Presence::Required),
       field<&ImageVariant::url>("url", Presence::Required), field<&ImageVariant::path>("path", Presence::Required)}};
  return d;
}

Result<std::vector<TocItem>> deserialize_toc_item_list(std::string_view text) {
  // A thin wrapper that returns whatever read_record_json<std::vector<TocItem>> gives for the
  // text.
  return read_record_json<std::vector<TocItem>>(text);
}

}  // namespace pelmor::protocol
