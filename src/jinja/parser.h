// Lexer and parser: template source to the statement tree. Internal to the engine.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "jinja/ast.h"
#include "jinja/error.h"

namespace jinja {

struct ParseOptions {
  bool trim_blocks = false;
  bool lstrip_blocks = false;
  bool keep_trailing_newline = false;
  int max_depth = 200;  // nesting of statements and expressions
};

struct ParsedTemplate {
  ast::Body body;
  std::unordered_map<std::string, const ast::Block*> blocks;
  bool has_extends = false;
};

// A process-wide small number for a filter or test name; the same name always gets the same one.
int intern_name(std::string_view name);

// Parses a whole template; a syntax error names the line.
Result<std::shared_ptr<ParsedTemplate>> parse_template(std::string_view source, const std::string& name,
                                                       const ParseOptions& options);

}  // namespace jinja
