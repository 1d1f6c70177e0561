/*
 * Tests search index output. write_search_index builds Fuse files, one per language, as either a
 * "window.searchIndex = " script or plain JSON, with fields picked by SearchSettings. search_json
 * writes every document with a fixed field order.
 */
#include "outputs/search_index.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelmor::outputs {
namespace {

// The title is derived from the URL, so each expected record can be written out from the URL
// alone.
protocol::SearchDocument doc(std::string url, std::string lang, std::string body, std::string excerpt = "") {
  protocol::SearchDocument d;
  d.url = std::move(url);
  d.title = "T " + d.url;
  d.lang = std::move(lang);
  d.body = std::move(body);
  d.excerpt = std::move(excerpt);
  return d;
}

// The document with an empty lang goes into the default "en" file, after the English one. The
// excerpt appears as "description" only because include_description is set. The final true
// argument selects the ".js" script form.
TEST(SearchIndex, FuseFilesPerLanguage) {
  SearchSettings s;
  s.include_description = true;
  const std::vector<protocol::SearchDocument> docs = {doc("/a/", "en", "alpha body"), doc("/fr/b/", "fr", "corps", "extrait"),
                                                      doc("/c/", "", "gamma")};
  auto files = write_search_index(docs, s, "en", true);
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].first, "search_index.en.js");
  EXPECT_EQ((*files)[0].second,
            "window.searchIndex = [{\"url\":\"/a/\",\"title\":\"T /a/\",\"body\":\"alpha body\"},"
            "{\"url\":\"/c/\",\"title\":\"T /c/\",\"body\":\"gamma\"}];");
  EXPECT_EQ((*files)[1].first, "search_index.fr.js");
  EXPECT_EQ((*files)[1].second,
            "window.searchIndex = [{\"url\":\"/fr/b/\",\"title\":\"T /fr/b/\",\"description\":\"extrait\",\"body\":\"corps\"}];");
}

TEST(SearchIndex, FuseFieldSelection) {
  SearchSettings s;
  s.include_title = false;
  s.truncate_content_length = 10;
  s.include_path = true;
  // Truncation counts characters, not bytes: "été" is three characters in five bytes, so ten
  // characters end at "été twenty".
  auto files = write_search_index({doc("/a/", "en", "\xC3\xA9t\xC3\xA9 twenty five characters")}, s, "en", false);
  ASSERT_TRUE(files.ok());
  EXPECT_EQ((*files)[0].first, "search_index.en.json");
  auto records = nlohmann::json::parse((*files)[0].second);
  EXPECT_EQ(records[0]["body"], "\xC3\xA9t\xC3\xA9 twenty");
  EXPECT_EQ(records[0]["path"], "/a/");
  EXPECT_FALSE(records[0].contains("title"));
  s.include_content = false;
  auto no_body = write_search_index({doc("/a/", "en", "text")}, s, "en", false);
  EXPECT_EQ((*no_body)[0].second, "[{\"url\":\"/a/\",\"path\":\"/a/\"}]");
  // No documents produce no files at all, not an empty index file.
  auto empty = write_search_index({}, s, "en", false);
  EXPECT_TRUE(empty->empty());
}

TEST(SearchIndex, SearchJsonKeepsFieldOrder) {
  EXPECT_EQ(search_json({}), "[]");
  auto d = doc("/a/", "en", "b");
  d.boost = 1.5f;
  d.fields = {{"z", 1}, {"a", {1, 2}}};
  const std::string text = search_json({d});
  // "url" is the first key written, at a fixed offset in the output, and "excerpt" precedes
  // "fields" whatever their key order.
  EXPECT_EQ(text.find("\"url\""), 10u);
  EXPECT_LT(text.find("\"excerpt\""), text.find("\"fields\""));
  EXPECT_NE(text.find("\"boost\": 1.5"), std::string::npos);
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed[0]["fields"]["a"][1], 2);
  // A non-finite boost is written as null, so the output still parses as JSON.
  d.boost = std::numeric_limits<float>::infinity();
  EXPECT_NE(search_json({d}).find("\"boost\": null"), std::string::npos);
}

}  // namespace
}  // namespace pelmor::outputs
