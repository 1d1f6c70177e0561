// Table helpers for record tests: JSON text against the record read or the reader's message.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/record_json.h"

namespace pelmor::protocol::testing {

template <class T>
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<T> expected;  // the record read, or none when reading must fail
  std::string error;          // the message before its " at line L column C"
};

// The reader's message without its position, which every message must carry.
inline std::string without_position(const std::string& message) {
  auto at = message.rfind(" at line ");
  EXPECT_NE(at, std::string::npos) << message;
  return at == std::string::npos ? message : message.substr(0, at);
}

template <class T>
void check_reads(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    auto result = read_record_json<T>(c.text);
    if (c.expected) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message();
      EXPECT_TRUE(*result == *c.expected) << c.name << ": read " << write_record_json(*result);
    } else {
      ASSERT_FALSE(result.ok()) << c.name << ": read " << write_record_json(*result);
      EXPECT_EQ(without_position(result.error().message()), c.error) << c.name;
    }
  }
}

// Writing then reading gives the record back.
template <class T>
void check_round_trip(const T& record) {
  auto text = write_record_json(record);
  auto back = read_record_json<T>(text);
  ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
  EXPECT_TRUE(*back == record) << text;
  EXPECT_EQ(write_record_json(*back), text);
}

}  // namespace pelmor::protocol::testing
