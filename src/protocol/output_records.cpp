/*
 * Defines the JSON descriptors for the sitemap, feed and search-index records, one
 * json_record_descriptor overload per type. The overload is chosen by an unnamed pointer argument
 * that is never read, so a null pointer of the right type is enough. Each descriptor is a
 * function-local static, built on the first call and then returned by reference. It pairs each
 * JSON key with a member pointer and a presence mark. Members holding nlohmann::json pass
 * FreeObject as a second template argument.
 */
#include "protocol/output_records.h"

#include "protocol/record_json.h"

namespace pelmor::protocol {

using json::FreeObject;
using json::Presence;
using json::RecordDescriptor;
using json::field;

// Short aliases that keep each field list compact; kReq, kOpt and kDef stand for the three
// Presence values used throughout.
constexpr Presence kReq = Presence::Required;
constexpr Presence kOpt = Presence::Optional;
constexpr Presence kDef = Presence::Default;

const RecordDescriptor<PageSummary>& json_record_descriptor(const PageSummary*) {
  // JSON keys are the member names unchanged; only url is required, draft carries kDef and the
  // three remaining strings are optional.
  static const RecordDescriptor<PageSummary> d{
      "PageSummary",
      {field<&PageSummary::url>("url", kReq), field<&PageSummary::title>("title", kOpt),
       field<&PageSummary::date>("date", kOpt), field<&PageSummary::draft>("draft", kDef),
       field<&PageSummary::section>("section", kOpt)}};
  return d;
}

const RecordDescriptor<SitemapImage>& json_record_descriptor(const SitemapImage*) {
  static const RecordDescriptor<SitemapImage> d{
      "SitemapImage",
      {field<&SitemapImage::loc>("loc", kReq), field<&SitemapImage::caption>("caption", kOpt),
       field<&SitemapImage::title>("title", kOpt)}};
  return d;
}

const RecordDescriptor<SitemapVideo>& json_record_descriptor(const SitemapVideo*) {
  // Unlike SitemapImage, a video needs thumbnail_loc, title and description; only content_loc may
  // be left out.
  static const RecordDescriptor<SitemapVideo> d{
      "SitemapVideo",
      {field<&SitemapVideo::thumbnail_loc>("thumbnail_loc", kReq), field<&SitemapVideo::title>("title", kReq),
       field<&SitemapVideo::description>("description", kReq),
       field<&SitemapVideo::content_loc>("content_loc", kOpt)}};
  return d;
}

const RecordDescriptor<SitemapAlternate>& json_record_descriptor(const SitemapAlternate*) {
  static const RecordDescriptor<SitemapAlternate> d{
      "SitemapAlternate",
      {field<&SitemapAlternate::hreflang>("hreflang", kReq), field<&SitemapAlternate::url>("url", kReq)}};
  return d;
}

const RecordDescriptor<SitemapEntry>& json_record_descriptor(const SitemapEntry*) {
  // Only url is required. The three lists and extra carry kDef, while lastmod, changefreq and
  // priority are kOpt, matching their std::optional members.
  static const RecordDescriptor<SitemapEntry> d{
      "SitemapEntry",
      {field<&SitemapEntry::url>("url", kReq), field<&SitemapEntry::lastmod>("lastmod", kOpt),
       field<&SitemapEntry::changefreq>("changefreq", kOpt), field<&SitemapEntry::priority>("priority", kOpt),
       field<&SitemapEntry::images>("images", kDef), field<&SitemapEntry::videos>("videos", kDef),
       field<&SitemapEntry::alternates>("alternates", kDef),
       field<&SitemapEntry::extra, FreeObject>("extra", kDef)}};
  return d;
}

const RecordDescriptor<SitemapInput>& json_record_descriptor(const SitemapInput*) {
  // Every part of this input is required: the entries, the site config and the page summaries.
  static const RecordDescriptor<SitemapInput> d{
      "SitemapInput",
      {field<&SitemapInput::entries>("entries", kReq), field<&SitemapInput::config>("config", kReq),
       field<&SitemapInput::pages>("pages", kReq)}};
  return d;
}

const RecordDescriptor<SitemapOutput>& json_record_descriptor(const SitemapOutput*) {
  // Here entries is required, whereas FeedOutput and SearchIndexOutput mark their lists kDef.
  static const RecordDescriptor<SitemapOutput> d{"SitemapOutput", {field<&SitemapOutput::entries>("entries", kReq)}};
  return d;
}

const RecordDescriptor<FeedInfo>& json_record_descriptor(const FeedInfo*) {
  static const RecordDescriptor<FeedInfo> d{
      "FeedInfo",
      {field<&FeedInfo::name>("name", kReq), field<&FeedInfo::url>("url", kReq),
       field<&FeedInfo::lang>("lang", kReq)}};
  return d;
}

const RecordDescriptor<Enclosure>& json_record_descriptor(const Enclosure*) {
  // Only url is required; length and mime_type are kOpt, matching their std::optional members.
  static const RecordDescriptor<Enclosure> d{
      "Enclosure",
      {field<&Enclosure::url>("url", kReq), field<&Enclosure::length>("length", kOpt),
       field<&Enclosure::mime_type>("mime_type", kOpt)}};
  return d;
}

const RecordDescriptor<FeedEntry>& json_record_descriptor(const FeedEntry*) {
  // Fields are listed in the struct's member order. title, url and date are required; summary,
  // content, categories and extra carry kDef; the rest are optional.
  static const RecordDescriptor<FeedEntry> d{
      "FeedEntry",
      {field<&FeedEntry::title>("title", kReq), field<&FeedEntry::url>("url", kReq),
       field<&FeedEntry::summary>("summary", kDef), field<&FeedEntry::content>("content", kDef),
       field<&FeedEntry::date>("date", kReq), field<&FeedEntry::author>("author", kOpt),
       field<&FeedEntry::categories>("categories", kDef), field<&FeedEntry::extra, FreeObject>("extra", kDef),
       field<&FeedEntry::guid>("guid", kOpt), field<&FeedEntry::published>("published", kOpt),
       field<&FeedEntry::updated>("updated", kOpt), field<&FeedEntry::enclosure>("enclosure", kOpt),
       field<&FeedEntry::permalink>("permalink", kOpt)}};
  return d;
}

const RecordDescriptor<FeedEntryInput>& json_record_descriptor(const FeedEntryInput*) {
  // All three parts are required: the page view, the FeedInfo and the site config.
  static const RecordDescriptor<FeedEntryInput> d{
      "FeedEntryInput",
      {field<&FeedEntryInput::page>("page", kReq), field<&FeedEntryInput::feed>("feed", kReq),
       field<&FeedEntryInput::config>("config", kReq)}};
  return d;
}

const RecordDescriptor<FeedInput>& json_record_descriptor(const FeedInput*) {
  static const RecordDescriptor<FeedInput> d{
      "FeedInput",
      {field<&FeedInput::feed>("feed", kReq), field<&FeedInput::entries>("entries", kReq),
       field<&FeedInput::config>("config", kReq)}};
  return d;
}

const RecordDescriptor<FeedOutput>& json_record_descriptor(const FeedOutput*) {
  static const RecordDescriptor<FeedOutput> d{"FeedOutput", {field<&FeedOutput::entries>("entries", kDef)}};
  return d;
}

const RecordDescriptor<SearchDocument>& json_record_descriptor(const SearchDocument*) {
  // The five text fields are required; fields is a free JSON object, and boost carries kDef, with
  // the struct giving 1.0 as its starting value.
  static const RecordDescriptor<SearchDocument> d{
      "SearchDocument",
      {field<&SearchDocument::url>("url", kReq), field<&SearchDocument::title>("title", kReq),
       field<&SearchDocument::body>("body", kReq), field<&SearchDocument::lang>("lang", kReq),
       field<&SearchDocument::excerpt>("excerpt", kReq),
       field<&SearchDocument::fields, FreeObject>("fields", kDef),
       field<&SearchDocument::boost>("boost", kDef)}};
  return d;
}

const RecordDescriptor<SearchDocInput>& json_record_descriptor(const SearchDocInput*) {
  // current is optional, matching std::optional<SearchDocument>; page and config must be present.
  static const RecordDescriptor<SearchDocInput> d{
      "SearchDocInput",
      {field<&SearchDocInput::page>("page", kReq), field<&SearchDocInput::config>("config", kReq),
       field<&SearchDocInput::current>("current", kOpt)}};
  return d;
}

const RecordDescriptor<SearchIndexInput>& json_record_descriptor(const SearchIndexInput*) {
  // documents and config are both required here, while SearchIndexOutput's list carries kDef.
  static const RecordDescriptor<SearchIndexInput> d{
      "SearchIndexInput",
      {field<&SearchIndexInput::documents>("documents", kReq), field<&SearchIndexInput::config>("config", kReq)}};
  return d;
}

const RecordDescriptor<SearchIndexOutput>& json_record_descriptor(const SearchIndexOutput*) {
  static const RecordDescriptor<SearchIndexOutput> d{
      "SearchIndexOutput", {field<&SearchIndexOutput::documents>("documents", kDef)}};
  return d;
}

}  // namespace pelmor::protocol
