// The embedded grammar set: the decompressed blob of raw TextMate grammars with their names,
// aliases and injection targets. Decoded once per process on first use; each raw grammar is
// parsed on first need. Everything here is read-only once built and safe to share across threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmor::highlight {

using Json = nlohmann::ordered_json;
class CompiledGrammar;
class GrammarSet;

class Grammar {
 public:
  Grammar();
  ~Grammar();
  std::string name;
  std::string scope_name;
  std::vector<std::string> aliases;
  std::vector<std::string> inject_to;
  bool lookup = false;  // found by language tokens (injection-only grammars are not)
  std::string_view text;  // the grammar's JSON, kept alive by the owning set
  const GrammarSet* owner = nullptr;  // where its includes and injections are looked up

  // The parsed grammar; null when its JSON does not parse.
  const Json* raw() const;
  // The grammar compiled as the root of tokenizing, built on first use.
  const CompiledGrammar& compiled() const;

 private:
  mutable std::once_flag raw_once_;
  mutable std::unique_ptr<Json> raw_;
  mutable std::once_flag compiled_once_;
  mutable std::unique_ptr<CompiledGrammar> compiled_;
};

class GrammarSet {
 public:
  virtual ~GrammarSet() = default;
  std::vector<std::unique_ptr<Grammar>> grammars;  // set order
  std::string licences;
  std::string error;  // why the set is empty, when it is

  const Grammar* by_token(std::string_view token) const;
  const Grammar* by_scope(std::string_view scope_name) const;
  // Scope names of the grammars that inject themselves into this scope, in set order.
  std::vector<std::string_view> injections_for(std::string_view scope_name) const;
};

// The process-wide set, decoded on the first call.
const GrammarSet& grammar_set();

// Decodes a set from a zstd-compressed blob; a bad blob gives an empty set with its error.
std::unique_ptr<GrammarSet> decode_grammar_set(std::string_view compressed);

// A set of grammars given as JSON texts (each with its scopeName), for tests; `texts` must
// outlive the set. `inject_to` pairs an injecting grammar's scope with its target scopes.
std::unique_ptr<GrammarSet> make_grammar_set(
    const std::vector<std::string>& texts,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& inject_to = {});

}  // namespace pelmor::highlight
