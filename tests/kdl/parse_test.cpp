// What the reader hands its callers beyond the conformance suite: typed values, entry order,
// the lookup helpers, error positions and the nesting limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kdl/parse.h"

namespace {

// Records a failure through EXPECT but still returns an empty Document, so the test goes on and
// its own checks report what is missing.
kdl::Document parse_ok(std::string_view text) {
  auto r = kdl::parse_document(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().describe());
  return r.ok() ? std::move(r).value() : kdl::Document{};
}

// Returns a reference into a static document that each call overwrites, so the result is only
// valid until the next call. With no node or no entry it returns a default Value.
const kdl::Value& first_arg(std::string_view text) {
  static kdl::Document doc;
  doc = parse_ok(text);
  static const kdl::Value none;
  if (doc.nodes.empty() || doc.nodes[0].entries.empty()) return none;
  return doc.nodes[0].entries[0].value;
}

TEST(KdlValues, IntegersUseAll128Bits) {
  // 2^127 - 1, built with unsigned arithmetic so that the shift does not overflow the signed type.
  kdl::Int128 max = static_cast<kdl::Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
  struct Case {
    const char* text;
    kdl::Int128 value;
  } cases[] = {
      {"n 0x7fff_ffff_ffff_ffff_ffff_ffff_ffff_ffff", max},
      {"n -0x8000_0000_0000_0000_0000_0000_0000_0000", -max - 1},
      {"n 170141183460469231731687303715884105727", max},
      {"n 0b1010", 10},
      {"n -0o17", -15},
      {"n +1_000", 1000},
      {"n 9223372036854775808", static_cast<kdl::Int128>(1) << 63},
  };
  // Comparisons use == inside EXPECT_TRUE, so a failure reports only the source text. The cases
  // cover hex at both ends of the range, binary 0b1010 = 10, octal -0o17 = -15, underscores, and
  // 2^63, just past the 64-bit range.
  for (const auto& c : cases) {
    const auto& v = first_arg(c.text);
    EXPECT_EQ(v.kind, kdl::ValueKind::Integer) << c.text;
    EXPECT_TRUE(v.integer == c.value) << c.text;
  }
  EXPECT_EQ(kdl::to_string(-max - 1), "-170141183460469231731687303715884105728");
  EXPECT_EQ(kdl::to_string(max), "170141183460469231731687303715884105727");
  EXPECT_EQ(kdl::to_string(0), "0");
  EXPECT_EQ(kdl::to_string(-42), "-42");
}

// One past each end of the range: 2^127 in decimal, 2^128 in hex and -(2^127 + 1) in hex. Each is
// refused with a detail naming 128 bits.
TEST(KdlValues, IntegersPast128BitsAreRefused) {
  for (const char* text : {"n 170141183460469231731687303715884105728",
                           "n 0x1_0000_0000_0000_0000_0000_0000_0000_0000",
                           "n -0x8000_0000_0000_0000_0000_0000_0000_0001"}) {
    auto r = kdl::parse_document(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().detail.find("128 bits"), std::string::npos) << r.error().detail;
  }
}

// number holds the parsed double and text holds a canonical spelling: underscores removed, a
// leading + dropped, and an upper-case E with a signed exponent, so -2_0.2_5e1_0 becomes
// -20.25E+10. Out-of-range exponents saturate to infinity or zero, while the text keeps the
// exponent.
TEST(KdlValues, FloatsKeepTheirNumberAndCanonicalText) {
  struct Case {
    const char* text;
    double number;
    const char* canonical;
  } cases[] = {
      {"n 1.5", 1.5, "1.5"},
      {"n -2_0.2_5e1_0", -20.25e10, "-20.25E+10"},
      {"n +1e-3", 1e-3, "1E-3"},
      {"n 1.23E+1000", std::numeric_limits<double>::infinity(), "1.23E+1000"},
      {"n -1.23E+1000", -std::numeric_limits<double>::infinity(), "-1.23E+1000"},
      {"n 1.23E-1000", 0.0, "1.23E-1000"},
      {"n 0.000e99999", 0.0, "0.000E+99999"},
  };
  for (const auto& c : cases) {
    const auto& v = first_arg(c.text);
    EXPECT_EQ(v.kind, kdl::ValueKind::Float) << c.text;
    EXPECT_EQ(v.number, c.number) << c.text;
    EXPECT_EQ(v.text, c.canonical) << c.text;
  }
  EXPECT_TRUE(std::isnan(first_arg("n #nan").number));
  EXPECT_EQ(first_arg("n #-inf").number, -std::numeric_limits<double>::infinity());
}

TEST(KdlValues, KeywordsStringsAndAnnotations) {
  // Six entries stay in source order, duplicated properties included: (u8)7, #true, #null, key,
  // k=1 and k=2.
  auto doc = parse_ok("(t)node (u8)7 #true #null key=(date)\"2024\" k=1 k=2 {\n  child; }\n");
  ASSERT_EQ(doc.nodes.size(), 1u);
  const auto& n = doc.nodes[0];
  EXPECT_EQ(n.type, "t");
  ASSERT_EQ(n.entries.size(), 6u);
  EXPECT_EQ(n.entries[0].value.type, "u8");
  EXPECT_TRUE(n.entries[1].value.is_bool() && n.entries[1].value.boolean);
  EXPECT_TRUE(n.entries[2].value.is_null());
  EXPECT_EQ(n.entries[3].name, "key");
  EXPECT_EQ(n.entries[3].value.type, "date");
  EXPECT_EQ(n.entries[3].value.text, "2024");
  ASSERT_NE(n.property("k"), nullptr);
  EXPECT_TRUE(n.property("k")->integer == 2);  // the last of a name wins
  EXPECT_EQ(n.property("missing"), nullptr);
  EXPECT_EQ(n.first_value(), &n.entries[0].value);
  ASSERT_TRUE(n.children.has_value());
  EXPECT_NE(kdl::find_node(*n.children, "child"), nullptr);
}

TEST(KdlValues, EmptyBlockIsKeptApartFromNoBlock) {
  auto doc = parse_ok("a {}\nb\na 2\n");
  ASSERT_EQ(doc.nodes.size(), 3u);
  EXPECT_TRUE(doc.nodes[0].children.has_value());
  EXPECT_TRUE(doc.nodes[0].children->empty());
  EXPECT_FALSE(doc.nodes[1].children.has_value());
  // nodes[2] is also named a; the lookup returns the first.
  EXPECT_EQ(kdl::find_node(doc.nodes, "a"), &doc.nodes[0]);  // the first of a name
}

// message() is the same for every failure. The line, the column and the varying detail travel in
// separate fields, and describe() appends them behind that fixed text.
TEST(KdlErrors, DisplayTextIsFixedAndPositionTravelsBeside) {
  struct Case {
    const char* text;
    std::size_t line, column;
    const char* detail_part;
  } cases[] = {
      {"a 1\nb \"open", 2, 3, "unterminated string"},
      {"a\n  b true", 2, 5, "#true"},
      {"a {\n  b\n", 1, 3, "unterminated children block"},
      {"é x\"y\"", 1, 4, "white space"},
      {"a /* never closed", 1, 3, "block comment"},
      {"a \"\\q\"", 1, 4, "invalid escape"},
      {"a \xff", 1, 3, "UTF-8"},
      {"a \xE2\x80\x8E", 1, 3, "U+200E"},
      {"}", 1, 1, "`}`"},
  };
  for (const auto& c : cases) {
    auto r = kdl::parse_document(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), "Failed to parse KDL document");
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
    EXPECT_NE(r.error().detail.find(c.detail_part), std::string::npos) << c.text << ": " << r.error().detail;
    EXPECT_EQ(r.error().describe().rfind("Failed to parse KDL document (line ", 0), 0u);
  }
}

// 200000 levels must be refused by the depth limit. 128 levels pass by default, and lowering
// max_depth to 127 refuses that same text.
TEST(KdlErrors, NestingBeyondTheLimitIsRefusedNotRecursed) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "a{";
  auto r = kdl::parse_document(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().detail.find("nested too deeply"), std::string::npos);

  std::string ok;
  for (int i = 0; i < 128; ++i) ok += "a{";
  for (int i = 0; i < 128; ++i) ok += "}";
  EXPECT_TRUE(kdl::parse_document(ok).ok());
  EXPECT_FALSE(kdl::parse_document(ok, kdl::ParseOptions{.max_depth = 127}).ok());

  // Slashdashed blocks are parsed too, so they count against the limit.
  EXPECT_FALSE(kdl::parse_document("/-" + deep).ok());
  // Block comments nest without recursion: a deep pile is fine once closed.
  std::string comments;
  for (int i = 0; i < 100000; ++i) comments += "/*";
  for (int i = 0; i < 100000; ++i) comments += "*/";
  EXPECT_TRUE(kdl::parse_document("a " + comments + " 1").ok());
}

TEST(KdlStrings, MultiLineDedentAndEscapes) {
  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {"n \"\"\"\n    a\n      b\n\n    c\n    \"\"\"", "a\n  b\n\nc"},
      {"n \"\"\"\r\n  x\r\n  \"\"\"", "x"},
      {"n \"\"\"\n  \\t tab\n  \"\"\"", "\t tab"},
      {"n \"\"\"\n  \\u{1F600}\n  \"\"\"", "\xF0\x9F\x98\x80"},
      {"n ##\"\"\"\n  \"\"\"# stays\n  \"\"\"##", "\"\"\"# stays"},
      {"n \"a\\\n    b\"", "ab"},
      {"n \"\\u{0}\"", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    const auto& v = first_arg(c.text);
    EXPECT_EQ(v.text, c.value) << c.text;
  }
  EXPECT_FALSE(kdl::parse_document("n \"\"\"\n\t\\ta\n\t\"\"\"x").ok());
}

}  // namespace
