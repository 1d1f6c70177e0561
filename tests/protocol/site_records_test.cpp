/*
 * Tests the site-level records: SiteConfig, PageView, ParsedPage, content entries, virtual page
 * bodies and the discovery input and output. Each test reads a table of JSON texts through
 * check_reads, which expects either an equal record or the reader's message without its position.
 * It then pins the exact text the writer produces and round-trips a record with extra fields set.
 * The named entry points, such as serialize_plugin_site_config and deserialize_virtual_body, are
 * called as well, to show they agree with the generic reader and writer.
 */
#include <gtest/gtest.h>

#include "protocol/site_records.h"
#include "record_cases.h"

namespace pelmor::protocol {
namespace {

using testing::check_reads;
using testing::check_round_trip;
using testing::ReadCase;

// Builds a config with only the title set, so expected records show which fields the reader must
// leave at their defaults.
SiteConfig titled(std::string title) {
  SiteConfig c;
  c.title = std::move(title);
  return c;
}

// Only title is required. Null is accepted only for base_url; null languages or default_language
// are refused. Keys may come in any order, and unknown members are skipped even when they hold
// nested arrays. The positional array form takes up to six values in field order: ["Blog"] reads,
// but 0 or 7 values are refused.
TEST(SiteRecords, SiteConfigReads) {
  SiteConfig full = titled("Blog");
  full.base_url = "https://x.org";
  full.default_language = "fr";
  full.languages = {"fr", "en"};
  full.taxonomies = {"tags"};
  full.extra = {{"a", 1}};
  check_reads<SiteConfig>({
      {"only title takes defaults", R"({"title":"Blog"})", titled("Blog"), ""},
      {"every field", R"({"extra":{"a":1},"taxonomies":["tags"],"languages":["fr","en"],"default_language":"fr","base_url":"https://x.org","title":"Blog"})", full, ""},
      {"null base url is none", R"({"title":"Blog","base_url":null})", titled("Blog"), ""},
      {"array form", R"(["Blog","https://x.org","fr",["fr","en"],["tags"],{"a":1}])", full, ""},
      {"short array form", R"(["Blog"])", titled("Blog"), ""},
      {"unknown member with array value", R"({"title":"Blog","more":[1,[2]]})", titled("Blog"), ""},
      {"missing title", R"({})", std::nullopt, "missing field `title`"},
      {"null languages", R"({"title":"Blog","languages":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {"null default language", R"({"title":"Blog","default_language":null})", std::nullopt, "invalid type: null, expected a string"},
      {"repeated field", R"({"title":"a","base_url":null,"title":"b"})", std::nullopt, "duplicate field `title`"},
      {"empty array form", R"([])", std::nullopt, "invalid length 0, expected struct SiteConfig with 6 elements"},
      {"surplus array values", R"(["a",null,"en",[],[],{},1])", std::nullopt, "invalid length 7, expected struct SiteConfig with 6 elements"},
      {"trailing text", R"({"title":"a"}{})", std::nullopt, "trailing characters"},
      {"empty output", "", std::nullopt, "EOF while parsing a value"},
  });
}

// Every field is written in declaration order, even when unset, with base_url as null and
// default_language as "en". Keys in extra come out sorted, so {"b":1,"a":2} is written as
// {"a":2,"b":1}.
TEST(SiteRecords, SiteConfigIsWrittenWholeInFieldOrder) {
  SiteConfig c = titled("T");
  c.extra = nlohmann::json{{"b", 1}, {"a", 2}};
  EXPECT_EQ(serialize_plugin_site_config(c),
            R"({"title":"T","base_url":null,"default_language":"en","languages":[],"taxonomies":[],"extra":{"a":2,"b":1}})");
  // The default plugin config equals a config whose only change is an empty title.
  EXPECT_EQ(default_plugin_site_config(), titled(""));
  c.base_url = "/";
  c.languages = {"en", "fr"};
  check_round_trip(c);
}

// title, url and content are required, and the others default. Inside extra a repeated key keeps
// the last value, so {"n":1,"n":null} reads as n=null. Term lists must hold only strings.
TEST(SiteRecords, PageViewReadsAndWrites) {
  PageView page;
  page.url = "/a/";
  page.content = "<p>x</p>";
  PageView tagged = page;
  tagged.taxonomies = {{"tags", {"x", "y"}}};
  tagged.extra = {{"k", {{"n", nullptr}}}};
  tagged.draft = true;
  tagged.section = "blog";
  check_reads<PageView>({
      {"required only", R"({"title":"","url":"/a/","content":"<p>x</p>"})", page, ""},
      {"taxonomies and extra", R"({"title":"","url":"/a/","content":"<p>x</p>","draft":true,"section":"blog","taxonomies":{"tags":["x","y"]},"extra":{"k":{"n":1,"n":null}}})", tagged, ""},
      {"missing content", R"({"title":"","url":"/a/"})", std::nullopt, "missing field `content`"},
      {"draft as string", R"({"title":"","url":"/","content":"","draft":"yes"})", std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {"term not a string", R"({"title":"","url":"/","content":"","taxonomies":{"tags":[1]}})", std::nullopt, "invalid type: integer `1`, expected a string"},
  });
  // All twelve fields are written in a fixed order, whatever is set, with unset optionals as null.
  EXPECT_EQ(serialize_page_view(page),
            R"({"title":"","url":"/a/","date":null,"author":null,"cover":null,"updated":null,"draft":false,"section":null,"summary":null,"content":"<p>x</p>","taxonomies":{},"extra":{}})");
  // A non-ASCII summary and a date string are added so the round trip covers them too.
  tagged.summary = "s\u00e9";
  tagged.date = "2024-01-01";
  check_round_trip(tagged);
}

// front_matter defaults to an empty object and draft to false, but an explicit null front matter
// is refused because it must be a map.
TEST(SiteRecords, ParsedPageAndContentEntries) {
  ParsedPage parsed{"a.md", "/a/", nlohmann::json::object(), "# A", false};
  check_reads<ParsedPage>({
      {"front matter and draft default", R"({"path":"a.md","url":"/a/","raw_markdown":"# A"})", parsed, ""},
      {"missing markdown", R"({"path":"a.md","url":"/a/"})", std::nullopt, "missing field `raw_markdown`"},
      {"front matter must be an object", R"({"path":"a.md","url":"/a/","raw_markdown":"","front_matter":null})", std::nullopt, "invalid type: null, expected a map"},
  });
  parsed.front_matter = {{"z", 1}, {"a", {1, 2}}};
  parsed.draft = true;
  check_round_trip(parsed);

  // kind defaults to page. It may be a lowercase string or a one-member object whose value is
  // null; a capitalised name or an object holding a value is refused.
  check_reads<std::vector<ContentEntry>>({
      {"kind defaults to page", R"([{"path":"a.md"}])", std::vector<ContentEntry>{{"a.md", EntryKind::Page}}, ""},
      {"kind as one-member object", R"([{"path":"_index.fr.md","kind":{"section":null}}])", std::vector<ContentEntry>{{"_index.fr.md", EntryKind::Section}}, ""},
      {"kind as string, array form", R"([["b.md","section"]])", std::vector<ContentEntry>{{"b.md", EntryKind::Section}}, ""},
      {"unknown kind", R"([{"path":"a","kind":"Page"}])", std::nullopt, "unknown variant `Page`, expected `page` or `section`"},
      {"kind object with value", R"([{"path":"a","kind":{"page":1}}])", std::nullopt, "invalid type: integer `1`, expected unit"},
  });
  EXPECT_EQ(deserialize_content_entry_list(R"([{"path":"x"}])")->at(0).path, "x");
}

// Both keys are required and may come in either order, with other keys skipped. The array form is
// [kind, value], so a one-item array is too short.
TEST(SiteRecords, VirtualBodyIsAdjacentlyTagged) {
  check_reads<VirtualBody>({
      {"kind then value", R"({"kind":"html","value":"<b>"})", VirtualBody{VirtualBody::Kind::Html, "<b>"}, ""},
      {"value then kind", R"({"value":"# x","other":[],"kind":"markdown"})", VirtualBody{VirtualBody::Kind::Markdown, "# x"}, ""},
      {"array form", R"(["html","y"])", VirtualBody{VirtualBody::Kind::Html, "y"}, ""},
      {"missing value", R"({"kind":"html"})", std::nullopt, "missing field `value`"},
      {"missing kind", R"({"value":"x"})", std::nullopt, "missing field `kind`"},
      {"unknown kind", R"({"kind":"text","value":"x"})", std::nullopt, "unknown variant `text`, expected `markdown` or `html`"},
      {"value not a string", R"({"kind":"html","value":3})", std::nullopt, "invalid type: integer `3`, expected a string"},
      {"repeated kind", R"({"kind":"html","kind":"html","value":""})", std::nullopt, "duplicate field `kind`"},
      {"short array", R"(["html"])", std::nullopt, "invalid length 1, expected adjacently tagged enum VirtualBody"},
  });
  EXPECT_TRUE(deserialize_virtual_body(R"({"kind":"html","value":""})").ok());
}

// A single page without a body makes the whole output fail instead of being dropped. An empty
// object reads as the default output.
TEST(SiteRecords, DiscoveryOutputFailsWholeOnOneBadPage) {
  VirtualPage vp{"/v/", {{"title", "V"}}, {VirtualBody::Kind::Markdown, "hi"}, std::nullopt};
  check_reads<DiscoveryOutput>({
      {"empty object", "{}", DiscoveryOutput{}, ""},
      {"one page", R"({"virtual_pages":[{"url":"/v/","front_matter":{"title":"V"},"body":{"kind":"markdown","value":"hi"}}]})", DiscoveryOutput{{}, {vp}}, ""},
      {"page without body", R"({"virtual_pages":[{"url":"/v/"}]})", std::nullopt, "missing field `body`"},
      {"null entries", R"({"entries":null})", std::nullopt, "invalid type: null, expected a sequence"},
  });
  // A VirtualPage's template_name is written under the key "template", as null when unset, after
  // its body.
  DiscoveryInput in{{{"a.md", EntryKind::Page}}, {vp}};
  EXPECT_EQ(write_record_json(in),
            R"({"entries":[{"path":"a.md","kind":"page"}],"virtual_pages":[{"url":"/v/","front_matter":{"title":"V"},"body":{"kind":"markdown","value":"hi"},"template":null}]})");
  vp.template_name = "special.html";
  check_round_trip(vp);
  // The list entry point reads back what the generic writer produced for a one-page vector.
  auto list = deserialize_virtual_page_list(write_record_json(std::vector<VirtualPage>{vp}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->at(0), vp);
}

}  // namespace
}  // namespace pelmor::protocol
