// Reading and writing any protocol record as JSON text through its descriptor. Writers never
// fail (invalid UTF-8 in a text is written as U+FFFD); readers return the reader's message.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_record.h"

namespace pelmor::protocol {

// The record as compact JSON text, every field in declaration order.
template <class T>
std::string write_record_json(const T& record) {
  return json::write_json_text(record);
}

// Exactly one T from `text` (only white space may follow), or the reader's message with position.
template <class T>
Result<T> read_record_json(std::string_view text) {
  return json::read_json_text<T>(text);
}

}  // namespace pelmor::protocol
