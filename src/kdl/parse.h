// The KDL version 2 reader: text in, a Document or a ParseError out. Never throws, never
// aborts, and bounds the nesting of children blocks so hostile input cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kdl/document.h"

namespace kdl {

// Why and where a document was refused. `message()` is the fixed display text; the position
// and the detail travel beside it.
struct ParseError {
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in code points
  std::size_t offset = 0;  // byte offset into the input
  std::string detail;      // what was wrong, for diagnostics ("unterminated string")

  static constexpr std::string_view kMessage = "Failed to parse KDL document";
  std::string message() const { return std::string(kMessage); }
  // "Failed to parse KDL document" with line, column and detail after it, for logs.
  std::string describe() const;
};

class [[nodiscard]] ParseResult {
 public:
  ParseResult(Document doc) : data_(std::move(doc)) {}
  ParseResult(ParseError err) : data_(std::move(err)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Document& value() & { return std::get<0>(data_); }
  const Document& value() const& { return std::get<0>(data_); }
  Document&& value() && { return std::get<0>(std::move(data_)); }
  const ParseError& error() const { return std::get<1>(data_); }

 private:
  std::variant<Document, ParseError> data_;
};

struct ParseOptions {
  // Deepest allowed nesting of children blocks; deeper documents are refused.
  std::size_t max_depth = 128;
};

// Parses a whole KDL version 2 document (an optional leading BOM is skipped).
ParseResult parse_document(std::string_view text, const ParseOptions& options = {});

}  // namespace kdl
