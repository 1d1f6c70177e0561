/*
 * Tests reading and writing of output-hook records for sitemap, feed and search. check_reads is
 * given cases of name, JSON text, expected value or nullopt, and expected error text.
 * check_round_trip is given a record to write and read back. The reads show which fields are
 * required, which default when absent or null, and the exact error wording; the writes show that
 * every field is emitted, including nulls and empty lists, in a fixed order.
 */
#include <gtest/gtest.h>

#include "protocol/output_records.h"
#include "record_cases.h"

namespace pelmor::protocol {
namespace {

using testing::check_reads;
using testing::check_round_trip;

TEST(OutputRecords, SitemapReads) {
  // bare has only a url; full adds a priority, one image, one video and one alternate.
  SitemapEntry bare;
  bare.url = "/a/";
  SitemapEntry full = bare;
  full.priority = 1.0f;
  full.images = {{"/i.png", std::nullopt, "t"}};
  full.videos = {{"/t.png", "T", "D", std::nullopt}};
  full.alternates = {{"fr", "/fr/a/"}};
  // Integer priority 1 reads as 1.0f, alternates read from [hreflang, url] pairs, and a null
  // priority equals an absent one. A null images list, however, is an error.
  check_reads<SitemapOutput>({
      {"bare entry", R"({"entries":[{"url":"/a/"}]})", SitemapOutput{{bare}}, ""},
      {"integer priority", R"({"entries":[{"url":"/a/","priority":1,"images":[{"loc":"/i.png","title":"t"}],"videos":[{"thumbnail_loc":"/t.png","title":"T","description":"D"}],"alternates":[["fr","/fr/a/"]]}]})", SitemapOutput{{full}}, ""},
      {"null priority", R"({"entries":[{"url":"/a/","priority":null}]})", SitemapOutput{{bare}}, ""},
      {"empty list", R"({"entries":[]})", SitemapOutput{}, ""},
      {"entries required", "{}", std::nullopt, "missing field `entries`"},
      {"string priority", R"({"entries":[{"url":"/a/","priority":"1"}]})", std::nullopt, "invalid type: string \"1\", expected f32"},
      {"entry without url", R"({"entries":[{"lastmod":"x"}]})", std::nullopt, "missing field `url`"},
      {"video without description", R"({"entries":[{"url":"/","videos":[{"thumbnail_loc":"t","title":"T"}]}]})", std::nullopt, "missing field `description`"},
      {"image without loc", R"({"entries":[{"url":"/","images":[{}]}]})", std::nullopt, "missing field `loc`"},
      {"alternate without hreflang", R"({"entries":[{"url":"/","alternates":[{"url":"/"}]}]})", std::nullopt, "missing field `hreflang`"},
      {"null images", R"({"entries":[{"url":"/","images":null}]})", std::nullopt, "invalid type: null, expected a sequence"},
  });
  // Writing emits every field, with absent ones as null, empty lists or an empty object.
  EXPECT_EQ(write_record_json(bare),
            R"({"url":"/a/","lastmod":null,"changefreq":null,"priority":null,"images":[],"videos":[],"alternates":[],"extra":{}})");
  // 0.8f is written as 0.8, not as a longer widened form.
  full.priority = 0.8f;
  EXPECT_NE(write_record_json(full).find(R"("priority":0.8,)"), std::string::npos);
  check_round_trip(full);
  // Pages in SitemapInput carry url, title, date, draft and section.
  SitemapInput in{{bare}, {}, {{"/a/", "A", std::nullopt, false, "blog"}}};
  EXPECT_NE(write_record_json(in).find(R"("pages":[{"url":"/a/","title":"A","date":null,"draft":false,"section":"blog"}])"),
            std::string::npos);
}

TEST(OutputRecords, FeedReads) {
  FeedEntry entry;
  entry.title = "T";
  entry.url = "/a/";
  entry.date = "2024-01-01";
  FeedEntry with_enclosure = entry;
  with_enclosure.enclosure = Enclosure{"/a.mp3", 12, std::nullopt};
  const std::string base = R"("title":"T","url":"/a/","date":"2024-01-01")";
  // summary and content default to empty when absent, but null is rejected. enclosure may be null.
  // length must be a non-negative integer, and 1e3 counts as floating point. Repeated keys are
  // rejected.
  check_reads<FeedEntry>({
      {"summary and content default empty", "{" + base + "}", entry, ""},
      {"null enclosure", "{" + base + R"(,"enclosure":null})", entry, ""},
      {"enclosure length", "{" + base + R"(,"enclosure":{"url":"/a.mp3","length":12}})", with_enclosure, ""},
      {"null summary", "{" + base + R"(,"summary":null})", std::nullopt, "invalid type: null, expected a string"},
      {"missing date", R"({"title":"T","url":"/a/"})", std::nullopt, "missing field `date`"},
      {"fractional length", "{" + base + R"(,"enclosure":{"url":"u","length":1.5}})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {"negative length", "{" + base + R"(,"enclosure":{"url":"u","length":-1}})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {"exponent length", "{" + base + R"(,"enclosure":{"url":"u","length":1e3}})", std::nullopt, "invalid type: floating point `1000.0`, expected u64"},
      {"null categories", "{" + base + R"(,"categories":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {"repeated title", R"({"title":"a","title":"b"})", std::nullopt, "duplicate field `title`"},
  });
  // Unlike SitemapOutput, an empty object reads as no entries. One bad entry fails the whole list.
  check_reads<FeedOutput>({
      {"empty object is no entries", "{}", FeedOutput{}, ""},
      {"bad entry fails the list", R"({"entries":[{"title":"T","url":"/"}]})", std::nullopt, "missing field `date`"},
  });
  // Written order puts date after summary and content, with the optional fields last.
  EXPECT_EQ(write_record_json(entry),
            R"({"title":"T","url":"/a/","summary":"","content":"","date":"2024-01-01","author":null,"categories":[],"extra":{},"guid":null,"published":null,"updated":null,"enclosure":null,"permalink":null})");
  with_enclosure.categories = {"a"};
  check_round_trip(with_enclosure);
  FeedInput in{{"main", "/rss.xml", "en"}, {entry}, {}};
  // Input starts with the feed descriptor, then the entries.
  EXPECT_EQ(write_record_json(in).rfind(R"({"feed":{"name":"main","url":"/rss.xml","lang":"en"},"entries":[{"title":"T")", 0), 0u);
}

TEST(OutputRecords, SearchReads) {
  // Positional fields are url, title, body, lang and excerpt; fields and boost are left default.
  SearchDocument doc{"/a/", "A", "body", "en", "ex"};
  check_reads<SearchDocument>({
      {"boost defaults to one", R"({"url":"/a/","title":"A","body":"body","lang":"en","excerpt":"ex"})", doc, ""},
      {"missing excerpt", R"({"url":"/a/","title":"A","body":"body","lang":"en"})", std::nullopt, "missing field `excerpt`"},
  });
  // null reads as no document, and a positional array reads as one.
  check_reads<std::optional<SearchDocument>>({
      {"null means no document", "null", std::optional<SearchDocument>{}, ""},
      {"document", R"(["/a/","A","body","en","ex"])", std::optional<SearchDocument>{doc}, ""},
  });
  check_reads<SearchIndexOutput>({{"empty object", "{}", SearchIndexOutput{}, ""}});
  doc.boost = 2.5f;
  doc.fields = {{"k", "v"}};
  // fields and boost come last in written order.
  EXPECT_EQ(write_record_json(doc), R"({"url":"/a/","title":"A","body":"body","lang":"en","excerpt":"ex","fields":{"k":"v"},"boost":2.5})");
  check_round_trip(doc);
  SearchDocInput in{{}, {}, std::nullopt};
  // An absent current document is written as null.
  EXPECT_NE(write_record_json(in).find(R"("current":null})"), std::string::npos);
}

}  // namespace
}  // namespace pelmor::protocol
