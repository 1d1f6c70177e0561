// A grammar compiled for tokenizing: its rules with their regexes, captures and patterns, the
// grammars it includes, and its injections. Built once per root grammar; scanners (the regex
// lists a rule searches with) are compiled on first use under a lock and then shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct re_pattern_buffer OnigRegexType;

namespace pelmor::highlight {

class Grammar;
class GrammarSet;

// One capture group of a match in byte offsets; an unmatched group is empty.
struct CaptureIndex {
  int start = 0;
  int end = 0;
  int length() const { return end - start; }
};

struct Regex {
  OnigRegexType* re = nullptr;
  bool has_g = false;  // results depend on the search start, so they are never reused
  int slot = 0;        // index into a session's search cache
  std::string error;
  ~Regex();
};

// A rule's regex text before anchors and back-references are resolved.
struct RegexSource {
  std::string source;
  int rule_id = 0;
  bool has_anchor = false;
  bool has_back_refs = false;

  static RegexSource make(std::string_view text, bool present, int rule_id);
  // \A and \G stay themselves where allowed and become an unmatchable character elsewhere.
  std::string resolve_anchors(bool allow_a, bool allow_g) const;
  // The source with \N replaced by the escaped text of capture N.
  std::string resolve_back_references(std::string_view line, const std::vector<CaptureIndex>& caps) const;
};

// A name or contentName, which may refer to captures as $N or ${N:/downcase}.
struct ScopeText {
  bool present = false;
  bool capturing = false;
  std::string text;

  static ScopeText make(std::string_view text, bool present);
  std::string resolve(std::string_view line, const std::vector<CaptureIndex>& caps) const;
};

struct CaptureRule {
  ScopeText name;
  ScopeText content_name;
  int retokenize = 0;  // rule whose patterns retokenize the captured text, or 0
};

enum class RuleKind : uint8_t { Match, IncludeOnly, BeginEnd, BeginWhile };

struct Scanner {
  std::vector<const Regex*> regexes;
  std::vector<int> rule_ids;
  std::string error;  // a regex of the list does not compile
};

struct PatternList {
  std::vector<RegexSource> items;
  bool has_anchors = false;
  int back_ref_slot = -1;  // item whose source is replaced per match (end with back-references)
};

constexpr int kEndRuleId = -1;
constexpr int kWhileRuleId = -2;

struct Rule {
  RuleKind kind = RuleKind::IncludeOnly;
  int id = 0;
  ScopeText name;
  ScopeText content_name;
  RegexSource match;  // match or begin
  RegexSource end;    // end or while
  std::vector<const CaptureRule*> captures;      // of match or begin
  std::vector<const CaptureRule*> end_captures;  // of end or while
  std::vector<int> patterns;
  bool has_missing_patterns = false;
  bool apply_end_pattern_last = false;

  mutable std::once_flag list_once;
  mutable PatternList list;
  mutable std::atomic<const Scanner*> scanners[4] = {};
  mutable std::once_flag while_once;
  mutable PatternList while_list;
  mutable std::atomic<const Scanner*> while_scanners[4] = {};
};

// A scope selector of an injection, compiled to a tree.
struct Selector {
  enum class Kind : uint8_t { Names, Not, And, Or, Never } kind = Kind::Never;
  std::vector<std::string> names;
  std::vector<Selector> parts;
  bool matches(const std::vector<std::string_view>& scopes) const;
};

struct Injection {
  Selector matcher;
  int rule_id = 0;
  int priority = 0;
};

class CompiledGrammar {
 public:
  CompiledGrammar();
  ~CompiledGrammar();
  std::string error;  // set when the grammar cannot be compiled at all
  int root_id = 0;
  std::string root_scope;
  std::vector<std::unique_ptr<Rule>> rules;  // by id; 0 unused
  std::vector<std::unique_ptr<CaptureRule>> capture_rules;
  std::vector<Injection> injections;

  const Rule& rule(int id) const { return *rules[static_cast<size_t>(id)]; }
  // The rule's scanner for the given anchor state; the end (or while) slot of a rule whose end
  // has back-references holds the unresolved source and is replaced by the caller.
  const Scanner& scanner(const Rule& rule, bool allow_a, bool allow_g) const;
  const Scanner& while_scanner(const Rule& rule, bool allow_a, bool allow_g) const;
  const PatternList& pattern_list(const Rule& rule) const;
  const PatternList& while_pattern_list(const Rule& rule) const;
  // A shared compiled regex for a source text.
  const Regex* regex(const std::string& source) const;
  int slot_count() const { return next_slot_.load(std::memory_order_acquire); }

 private:
  const Scanner& build_scanner(const PatternList& list, std::atomic<const Scanner*>& cell, bool allow_a,
                               bool allow_g) const;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::unique_ptr<Regex>> regexes_;
  mutable std::vector<std::unique_ptr<Scanner>> scanners_;
  mutable std::atomic<int> next_slot_{0};
};

// Compiles a grammar of the set as the root of tokenizing; failures land in `error`.
std::unique_ptr<CompiledGrammar> compile_grammar(const Grammar& grammar, const GrammarSet& set);

// Compiles one regex outside any grammar (back-reference-resolved ends); never null.
std::unique_ptr<Regex> compile_regex(const std::string& source);

// Parses an injection selector into its alternatives with their priorities.
std::vector<std::pair<Selector, int>> parse_selector(std::string_view text);

}  // namespace pelmor::highlight
