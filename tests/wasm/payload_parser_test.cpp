// The payload parser lists sections and every export, tags included, refuses what is not a
// core module, and tells a bad export entry apart from a bad payload.
#include <gtest/gtest.h>

#include <vector>

#include "wasm/payload_parser.h"

using namespace wasm;

namespace {

// The eight-byte preamble: the \0asm magic followed by version 1.
std::vector<std::uint8_t> header() { return {0, 'a', 's', 'm', 1, 0, 0, 0}; }

struct Scan {
  std::vector<std::uint8_t> sections;
  std::vector<std::string> exports;
  std::string payload_error, export_error;
};

// Walks payloads until next() fails or returns an empty optional, which marks the end. Only
// sections are recorded, and the export section (id 7) is decoded further, stopping at its first
// error. This keeps a bad export entry from reading as a bad payload.
Scan scan(const std::vector<std::uint8_t>& bytes) {
  Scan s;
  PayloadParser p(bytes);
  for (;;) {
    auto r = p.next();
    if (!r.ok()) {
      s.payload_error = r.error().message;
      break;
    }
    if (!r.value()) break;
    // Payloads that are not sections are skipped.
    if (r.value()->kind != Payload::Kind::Section) continue;
    s.sections.push_back(r.value()->section_id);
    if (r.value()->section_id == 7) {
      auto e = read_export_section(r.value()->contents);
      if (!e.ok()) {
        s.export_error = e.error().message;
        break;
      }
      for (auto& x : *e) s.exports.push_back(x.name + ":" + to_string(x.kind));
    }
  }
  return s;
}

TEST(PayloadParser, ListsSectionsAndExportsOfEveryKindWithoutFeatureRefusals) {
  auto b = header();
  // A tag section (refused by the loader, fine here), then exports of a function and a tag.
  b.insert(b.end(), {13, 3, 1, 0, 0});
  b.insert(b.end(), {7, 13, 2, 3, 'r', 'u', 'n', 0, 0, 3, 't', 'a', 'g', 4, 0});
  // A trailing section with id 0 follows the export section. It is listed after 7, so it is not
  // refused for coming last.
  b.insert(b.end(), {0, 4, 3, 'x', 'y', 'z'});
  Scan s = scan(b);
  EXPECT_EQ(s.payload_error, "");
  EXPECT_EQ(s.export_error, "");
  // Sections are listed in file order.
  EXPECT_EQ(s.sections, (std::vector<std::uint8_t>{13, 7, 0}));
  EXPECT_EQ(s.exports, (std::vector<std::string>{"run:function", "tag:tag"}));
}

TEST(PayloadParser, RefusesWhatIsNotACoreModule) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool payload_error;
  };
  auto with = [](std::vector<std::uint8_t> tail) {
    auto b = header();
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {"text file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, true},
      {"component", {0, 'a', 's', 'm', 0x0d, 0, 1, 0}, true},
      {"section past the end", with({1, 9, 0}), true},
      {"unknown section id", with({20, 0}), true},
      {"sections out of order", with({3, 1, 0, 1, 1, 0}), true},
      {"export name past the section", with({7, 4, 1, 9, 'a', 0}), false},
      {"export kind unknown", with({7, 5, 1, 1, 'a', 9, 0}), false},
  };
  for (const Case& c : cases) {
    Scan s = scan(c.bytes);
    // Structural faults surface from next(). Faults inside an export entry appear only from
    // read_export_section, while next() still succeeds.
    if (c.payload_error) {
      EXPECT_NE(s.payload_error, "") << c.name;
    } else {
      EXPECT_EQ(s.payload_error, "") << c.name;
      EXPECT_NE(s.export_error, "") << c.name;
    }
  }
}

}  // namespace
