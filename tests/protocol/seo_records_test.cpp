/*
 * Tests the SEO records through the shared table helpers: each case reads JSON text into a record,
 * or compares the reader's message once its position is cut off, and round trips check that
 * writing and then reading agree. SeoMeta is read from objects or positional arrays, the injected
 * tag list is read as an untagged union tried form by form, and SeoInput and InjectContext are
 * checked for the order in which their keys are written.
 */
#include <gtest/gtest.h>

#include "protocol/seo_records.h"
#include "record_cases.h"

namespace pelmor::protocol {
namespace {

using testing::check_reads;
using testing::check_round_trip;

// Absent or null scalar fields read as none, but nested records and json_ld must be real values
// when present. Duplicate keys inside extra keep the last one, so {"a":1,"a":2} reads as a=2,
// while a repeated named field such as description is refused.
TEST(SeoRecords, SeoMetaEveryFieldOptional) {
  SeoMeta titled;
  titled.title = "T";
  SeoMeta rich;
  rich.open_graph.image = "/i.png";
  rich.twitter.card = "summary";
  rich.json_ld = {5, "s", nullptr, {{"@type", "Article"}}};
  rich.extra = {{"a", 2}, {"b", 1}};
  check_reads<SeoMeta>({
      {"empty object", "{}", SeoMeta{}, ""},
      {"null title is none", R"({"title":null})", SeoMeta{}, ""},
      {"title", R"({"title":"T"})", titled, ""},
      {"nested records and json-ld", R"({"open_graph":{"image":"/i.png"},"twitter":{"card":"summary"},"json_ld":[5,"s",null,{"@type":"Article"}],"extra":{"b":1,"a":1,"a":2}})", rich, ""},
      {"array form", R"(["T"])", titled, ""},
      {"null open graph", R"({"open_graph":null})", std::nullopt, "invalid type: null, expected struct OpenGraph"},
      {"null twitter", R"({"twitter":null})", std::nullopt, "invalid type: null, expected struct TwitterCard"},
      {"null json-ld", R"({"json_ld":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {"repeated description", R"({"description":"a","description":"b"})", std::nullopt, "duplicate field `description`"},
      {"not an object", R"("T")", std::nullopt, "invalid type: string \"T\", expected struct SeoMeta"},
  });
  // Writing fills in every field: null for unset strings, nested records written whole, and empty
  // extra objects, so a reader always sees the full key set.
  EXPECT_EQ(write_record_json(SeoMeta{}),
            R"({"title":null,"description":null,"canonical":null,"robots":null,"open_graph":{"title":null,"description":null,"image":null,"site_name":null,"extra":{}},"twitter":{"card":null,"image":null,"site":null,"extra":{}},"json_ld":[],"extra":{}})");
  check_round_trip(rich);
}

TEST(SeoRecords, SeoInputAndInjectContextKeyOrder) {
  SeoInput in;
  in.page.url = "/";
  std::string text = write_record_json(in);
  // find gives each key's offset in the written text, and comparing the offsets checks that page
  // is written before config and config before current.
  auto page = text.find(R"("page":)"), config = text.find(R"("config":)"), current = text.find(R"("current":)");
  EXPECT_TRUE(page < config && config < current) << text;
  std::string ctx = write_record_json(InjectContext{in.page, in.config});
  // rfind at offset 0 is a prefix test: the context must open with the page object, whose empty
  // title is written ahead of url.
  EXPECT_EQ(ctx.rfind(R"({"page":{"title":"","url":"/")", 0), 0u) << ctx;
  EXPECT_NE(ctx.find(R"(},"config":{)"), std::string::npos);
}

// Each element is tried as a tagged object, then as a positional array, then as a bare string that
// becomes a RawTag. "tag" may be a variant name or its position, so 1 picks StylesheetTag and 3 is
// out of range. An element that fits no form gets the one generic message, which drops the detail
// of a wrong case, a repeated key or a null flag; errors in the list itself keep their own
// message.
TEST(SeoRecords, InjectTagsTaggedThenRaw) {
  using Tags = std::vector<InjectTag>;
  const std::string no_match = "data did not match any variant of untagged enum InjectTag";
  check_reads<Tags>({
      {"empty list", "[]", Tags{}, ""},
      {"script with defaults", R"([{"tag":"script","src":"/a.js"}])", Tags{ScriptTag{"/a.js", std::nullopt, false, false, std::nullopt}}, ""},
      {"type is ignored, type_ is read", R"([{"src":"/a.js","type":"x","tag":"script","type_":"module","async":true}])",
       Tags{ScriptTag{"/a.js", std::nullopt, true, false, "module"}}, ""},
      {"stylesheet by position number", R"([{"tag":1,"href":"/s.css","integrity":"sha384-x"}])", Tags{StylesheetTag{"/s.css", "sha384-x"}}, ""},
      {"meta in array form", R"([["meta","n","c"]])", Tags{MetaTag{"n", "c"}}, ""},
      {"script array form with defaults", R"([["script","/a.js",null,true]])", Tags{ScriptTag{"/a.js", std::nullopt, true, false, std::nullopt}}, ""},
      {"bare string is raw", R"(["<!-- x -->",{"tag":"meta","name":"a","content":"b"}])", Tags{RawTag{"<!-- x -->"}, MetaTag{"a", "b"}}, ""},
      {"capitalised tag", R"([{"tag":"Script","src":"/a.js"}])", std::nullopt, no_match},
      {"no tag", R"([{"src":"/a.js"}])", std::nullopt, no_match},
      {"repeated tag", R"([{"tag":"meta","tag":"meta","name":"a","content":"b"}])", std::nullopt, no_match},
      {"meta without content", R"([{"tag":"meta","name":"a"}])", std::nullopt, no_match},
      {"async as string", R"([{"tag":"script","src":"/a.js","async":"true"}])", std::nullopt, no_match},
      {"async null", R"([{"tag":"script","src":"/a.js","async":null}])", std::nullopt, no_match},
      {"repeated src", R"([{"tag":"script","src":"a","src":"b"}])", std::nullopt, no_match},
      {"tag position out of range", R"([{"tag":3,"href":"x"}])", std::nullopt, no_match},
      {"surplus array items", R"([["meta","n","c","x"]])", std::nullopt, no_match},
      {"number element", R"([1])", std::nullopt, no_match},
      {"null output", "null", std::nullopt, "invalid type: null, expected a sequence"},
      {"object output", "{}", std::nullopt, "invalid type: map, expected a sequence"},
      {"malformed element", R"([{"tag":])", std::nullopt, "expected value"},
  });
  auto tags = deserialize_inject_tags(R"(["a"])");
  ASSERT_TRUE(tags.ok());
  EXPECT_EQ(std::get<RawTag>(tags->at(0)).html, "a");
  // One tag of each variant, so the round trip covers every written form.
  Tags written{ScriptTag{"/a.js", "i", true, false, "module"}, StylesheetTag{"/s.css", std::nullopt},
               MetaTag{"n", "c"}, RawTag{"<b>"}};
  check_round_trip(written);
}

}  // namespace
}  // namespace pelmor::protocol
