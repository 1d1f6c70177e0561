// The shared KDL v2 conformance cases: every valid input must print, in the suite's canonical
// form, exactly as its expected_kdl file; every `_fail` input must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kdl/parse.h"

namespace fs = std::filesystem;

namespace {

// Cases live under the shared data directory in two parallel folders, input and expected_kdl,
// which use the same file names.
const fs::path kCases = fs::path(PELMOR_SHARED_DIR) / "testdata" / "kdl" / "test_cases";

// Reads in binary mode, so CR and LF bytes reach the parser and the comparison unchanged.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A name is printed bare only when it cannot be read as anything else. Keywords and text that
// starts like a number, such as "1a", "-5", "+.5" or ".5", are quoted.
bool is_bare_identifier(const std::string& s) {
  if (s.empty()) return false;
  if (s == "true" || s == "false" || s == "null" || s == "inf" || s == "-inf" || s == "nan") return false;
  auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (digit(0)) return false;
  if ((s[0] == '+' || s[0] == '-') && (digit(1) || (s.size() > 1 && s[1] == '.' && digit(2)))) return false;
  if (s[0] == '.' && digit(1)) return false;
  // Anything KDL would stop an identifier at, or white space of any kind, needs quotes.
  auto parsed = kdl::parse_document(s);
  return parsed.ok() && parsed.value().nodes.size() == 1 && parsed.value().nodes[0].name == s &&
         parsed.value().nodes[0].entries.empty() && s.find_first_of("\"#") == std::string::npos;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string ident(const std::string& s) { return is_bare_identifier(s) ? s : quoted(s); }

std::string value_text(const kdl::Value& v) {
  // A type annotation, when present, is printed in parentheses before the value.
  std::string out = v.type ? "(" + ident(*v.type) + ")" : "";
  switch (v.kind) {
    case kdl::ValueKind::String: return out + ident(v.text);
    case kdl::ValueKind::Integer: return out + kdl::to_string(v.integer);
    case kdl::ValueKind::Float:
      // Infinities and NaN are keywords in the canonical form, so they gain a leading #; other
      // floats print their stored text.
      if (v.text == "inf" || v.text == "-inf" || v.text == "nan") return out + "#" + v.text;
      return out + v.text;
    case kdl::ValueKind::Bool: return out + (v.boolean ? "#true" : "#false");
    case kdl::ValueKind::Null: return out + "#null";
  }
  return out;
}

// Writes four spaces per depth, then the arguments in their order, then the properties sorted by
// key with duplicates collapsed. `n b=1 a=2 b=3` prints as `n a=2 b=3`.
void print_nodes(const std::vector<kdl::Node>& nodes, int depth, std::string& out) {
  for (const auto& node : nodes) {
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
    if (node.type) out += "(" + ident(*node.type) + ")";
    out += ident(node.name);
    std::map<std::string, const kdl::Value*> props;  // last one wins, printed in key order
    for (const auto& e : node.entries) {
      if (e.name) props[*e.name] = &e.value;
      else out += " " + value_text(e.value);
    }
    for (const auto& [k, v] : props) out += " " + ident(k) + "=" + value_text(*v);
    // An empty children block prints nothing, so `a {}` and `a` give the same line.
    if (node.children && !node.children->empty()) {
      out += " {\n";
      print_nodes(*node.children, depth + 1, out);
      out.append(static_cast<std::size_t>(depth) * 4, ' ');
      out += "}";
    }
    out += "\n";
  }
}

std::string canonical(const kdl::Document& doc) {
  // An empty document prints as a single newline.
  if (doc.nodes.empty()) return "\n";
  std::string out;
  print_nodes(doc.nodes, 0, out);
  return out;
}

// A missing directory leaves its error in ec and returns no names; sorting keeps the test order
// stable.
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kCases / "input", ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class KdlConformance : public ::testing::TestWithParam<std::string> {};

TEST_P(KdlConformance, MatchesExpectedTree) {
  const std::string name = GetParam();
  const std::string input = read_all(kCases / "input" / name);
  auto result = kdl::parse_document(input);
  // The suffix is 9 characters long; requiring a longer name means there is a stem before
  // "_fail.kdl".
  bool must_fail = name.size() > 9 && name.compare(name.size() - 9, 9, "_fail.kdl") == 0;
  if (must_fail) {
    // The streamed text is only built when the expectation fails, that is when parsing succeeded,
    // so value() is read only on a successful result.
    EXPECT_FALSE(result.ok()) << name << " parsed but must be refused:\n" << canonical(result.value());
    return;
  }
  ASSERT_TRUE(result.ok()) << name << ": " << result.error().describe();
  EXPECT_EQ(canonical(result.value()), read_all(kCases / "expected_kdl" / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(SharedCases, KdlConformance, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Drops the 4-character ".kdl" and turns every other non-alphanumeric
                           // character into '_', since gtest parameter names allow only letters,
                           // digits and underscores. "a-b_fail.kdl" becomes "a_b_fail".
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// If the case directory is missing, the parameterised suite has no instances and reports nothing;
// this count catches that.
TEST(KdlConformanceSuite, IsPresent) { EXPECT_GT(case_names().size(), 300u); }

}  // namespace
