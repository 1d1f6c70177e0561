// Tokenizing text line by line with a compiled grammar, the way the reference TextMate
// tokenizer does it: each token carries the stack of scopes in effect. Used by the HTML writer
// and by tests that compare scope stacks with the reference tokenizer.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::highlight {

class CompiledGrammar;
class Grammar;

// One pushed scope; nodes are shared by every token that sits inside the same push.
struct ScopeNode {
  const ScopeNode* parent = nullptr;
  std::string_view name;
};

// A token of one line in byte offsets of that line, with its innermost scope.
struct RawToken {
  int start = 0;
  int end = 0;
  const ScopeNode* scopes = nullptr;
};

// Tokenizes consecutive lines of one text; scope nodes live as long as the tokenizer.
class Tokenizer {
 public:
  explicit Tokenizer(const CompiledGrammar& grammar);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Tokenizes the next line, which ends with its line feed; appends tokens that cover it
  // wholly. False (see error()) when the grammar cannot be used or tokenizing goes wrong.
  bool tokenize_line(std::string_view line, std::vector<RawToken>& out);
  const std::string& error() const;
  // The innermost content scope of the state after the last line.
  const ScopeNode* current_scopes() const;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

// A token as the reference tokenizer reports it: offsets into the line without its line feed
// (the last token may end one past it), scopes outermost first.
struct Token {
  size_t start = 0;
  size_t end = 0;
  std::vector<std::string> scopes;
};

// Tokenizes the lines of `code` split at each line feed, as the reference tokenizer's
// tokenizeLine is fed them; nullopt with a reason on failure.
std::optional<std::vector<std::vector<Token>>> tokenize_lines(std::string_view code, const Grammar& grammar,
                                                              std::string* error = nullptr);

}  // namespace pelmor::highlight
