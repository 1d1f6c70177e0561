/*
 * Tokenizes text line by line against a compiled grammar, producing byte ranges tagged with chains
 * of scope names. A Session carries the rule stack (a chain of StateNode) from one line to the
 * next. It also owns arenas for scopes, states and resolved strings, plus per-regex caches of what
 * earlier searches found. tokenize_line clears the stack's per-line positions and calls
 * tokenize_string. That first checks the while conditions, then repeatedly takes the earliest
 * match of the current rule or an active injection, emitting tokens and pushing or popping states;
 * retokenized captures recurse into it. tokenize_lines splits code on line feeds, appends a line
 * feed to each line and turns raw tokens into scope-name lists.
 */
#include "highlight/tokenizer.h"

#include <oniguruma.h>

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "highlight/grammar_set.h"
#include "highlight/rules.h"

namespace pelmor::highlight {
namespace {

// Bound on how deeply tokenize_string may recurse through retokenized captures; going past it
// fails the session.
constexpr int kMaxNesting = 100;

// One entry of the rule stack. enter_pos is where the rule was entered on the current line, or -1
// if it was entered on an earlier line. anchor_pos is the anchor to restore when the rule pops.
// begin_captured_eol records that the begin match reached the end of its line.
struct StateNode {
  StateNode* parent = nullptr;
  int rule_id = 0;
  int enter_pos = -1;
  int anchor_pos = -1;
  bool begin_captured_eol = false;
  const std::string* end_rule = nullptr;  // end or while with back-references resolved
  const ScopeNode* name_scopes = nullptr;
  const ScopeNode* content_scopes = nullptr;
  // Indexed by variant (allow_a ? 2 : 0) + (allow_g ? 1 : 0), the same numbering resolved_scanner
  // uses.
  const Scanner* end_scanners[4] = {};  // scanners built for end_rule, by anchor variant
};

// id keys the search caches. Each line and each retokenized capture gets a fresh id, so results
// found on one text are never reused on another that shares the same bytes.
struct LineText {
  const char* data = nullptr;
  int length = 0;
  uint32_t id = 0;
  std::string_view view() const { return {data, static_cast<size_t>(length)}; }
};

// rule_id may also be kEndRuleId or kWhileRuleId. priority is set only for a match from an
// injection whose priority is -1.
struct Match {
  int rule_id = 0;
  std::vector<CaptureIndex> caps;
  bool priority = false;
  int start() const { return caps[0].start; }
};

// produce emits only when end passes last_end, so tokens are contiguous and never overlap, and
// empty or backward requests are dropped.
struct LineTokens {
  std::vector<RawToken>* out;
  int last_end = 0;
  void produce(const ScopeNode* scopes, int end) {
    if (last_end >= end) return;
    out->push_back(RawToken{last_end, end, scopes});
    last_end = end;
  }
};

// What one regex is known to do on one text: a match at `start` (the leftmost at or after
// `from`), or no match starting in [from, until).
struct CacheEntry {
  // from is where the search began; until bounds the no-match range; start is -1 when the search
  // found nothing.
  uint32_t str_id = 0;
  int from = 0;
  int until = 0;
  int start = -1;
};

}  // namespace

struct Tokenizer::Session {
  // A grammar that failed to compile makes every later tokenize_line call fail at once with that
  // error.
  explicit Session(const CompiledGrammar& grammar) : g(grammar), region(onig_region_new()) {
    if (!g.error.empty()) error = g.error;
  }
  ~Session() { onig_region_free(region, 1); }

  const CompiledGrammar& g;
  OnigRegion* region;
  // std::deque keeps existing elements in place on push_back, which the ScopeNode and StateNode
  // pointers and the string_views into strings rely on. Nothing is removed before the session is
  // destroyed.
  std::deque<ScopeNode> scope_arena;
  std::deque<StateNode> state_arena;
  std::deque<std::string> strings;
  std::vector<CacheEntry> cache;
  std::vector<CacheEntry> dyn_cache;
  std::unordered_map<std::string, std::unique_ptr<Regex>> dyn_regexes;
  std::deque<Scanner> dyn_scanners;
  // For each scope chain, one flag per grammar injection telling whether its selector matches.
  std::unordered_map<const ScopeNode*, std::vector<char>> injection_memo;
  std::vector<std::string_view> scope_names;
  uint32_t next_str_id = 0;
  StateNode* stack = nullptr;
  int depth = 0;
  std::string error;

  bool failed() const { return !error.empty(); }
  void fail(std::string text) {
    // Only the first error is kept.
    if (error.empty()) error = std::move(text);
  }

  // ---- scopes and states ----

  const ScopeNode* push_one(const ScopeNode* base, std::string_view name) {
    scope_arena.push_back(ScopeNode{base, name});
    return &scope_arena.back();
  }

  // A space-separated path pushes one node per word, so "a b" on base gives base→a→b. An absent
  // path returns base unchanged.
  const ScopeNode* push_scope(const ScopeNode* base, const std::optional<std::string_view>& path) {
    if (!path) return base;
    std::string_view rest = *path;
    if (rest.find(' ') == std::string_view::npos) return push_one(base, rest);
    for (;;) {
      size_t sp = rest.find(' ');
      base = push_one(base, rest.substr(0, sp));
      if (sp == std::string_view::npos) return base;
      rest.remove_prefix(sp + 1);
    }
  }

  // An absent text gives nullopt. Plain text is borrowed from the rule. Capture-resolved text is
  // stored in strings so the returned view stays valid.
  std::optional<std::string_view> scope_text(const ScopeText& t, std::string_view line,
                                             const std::vector<CaptureIndex>& caps) {
    if (!t.present) return std::nullopt;
    if (!t.capturing) return std::string_view(t.text);
    strings.push_back(t.resolve(line, caps));
    return std::string_view(strings.back());
  }

  StateNode* push_state(StateNode* parent, int rule_id, int enter, int anchor, bool eol, const std::string* end_rule,
                        const ScopeNode* names, const ScopeNode* contents) {
    state_arena.push_back(StateNode{parent, rule_id, enter, anchor, eol, end_rule, names, contents, {}});
    return &state_arena.back();
  }

  // Copies instead of editing s, so other pointers to s (such as the before and popped handles in
  // tokenize_string) keep their old scopes. The end rule is unchanged, so the built end scanners
  // carry over.
  StateNode* with_content(StateNode* s, const ScopeNode* contents) {
    if (s->content_scopes == contents) return s;
    StateNode* n = push_state(s->parent, s->rule_id, s->enter_pos, s->anchor_pos, s->begin_captured_eol,
                              s->end_rule, s->name_scopes, contents);
    for (int i = 0; i < 4; ++i) n->end_scanners[i] = s->end_scanners[i];
    return n;
  }

  // The copy starts with no end_scanners, because any built for the old end rule would search the
  // wrong text.
  StateNode* with_end_rule(StateNode* s, std::string end_rule) {
    if (s->end_rule && *s->end_rule == end_rule) return s;
    strings.push_back(std::move(end_rule));
    return push_state(s->parent, s->rule_id, s->enter_pos, s->anchor_pos, s->begin_captured_eol, &strings.back(),
                      s->name_scopes, s->content_scopes);
  }

  // Walks up only through ancestors entered at other's position and reports whether one of them
  // has the same rule. This detects a begin rule re-entered on the spot.
  static bool has_same_rule_as(const StateNode* self, const StateNode* other) {
    for (const StateNode* el = self; el && el->enter_pos == other->enter_pos; el = el->parent)
      if (el->rule_id == other->rule_id) return true;
    return false;
  }

  // ---- searching ----

  CacheEntry& cache_entry(const Regex* re) {
    // Non-negative slots index the grammar-wide cache. It grows to slot_count()+64 the first time
    // a slot falls outside it.
    if (re->slot >= 0) {
      if (static_cast<size_t>(re->slot) >= cache.size()) cache.resize(static_cast<size_t>(g.slot_count()) + 64);
      return cache[static_cast<size_t>(re->slot)];
    }
    // Negative slots belong to session-compiled regexes: slot -1 maps to dyn_cache[0], -2 to
    // dyn_cache[1].
    return dyn_cache[static_cast<size_t>(-re->slot - 1)];
  }

  // The leftmost match starting at or after `from`, or -1.
  int search(const Regex* re, const LineText& line, int from) {
    const auto* s = reinterpret_cast<const OnigUChar*>(line.data);
    // The whole line is passed as the subject with the search starting at from, so lookbehind sees
    // earlier text. Every negative return, errors included, becomes -1.
    int r = onig_search(re->re, s, s + line.length, s + from, s + line.length, region, ONIG_OPTION_NONE);
    return r >= 0 ? r : -1;
  }

  void copy_region(std::vector<CaptureIndex>& caps) {
    caps.resize(static_cast<size_t>(region->num_regs));
    for (int i = 0; i < region->num_regs; ++i) {
      // An unmatched group is recorded as the empty range {0,0}.
      if (region->beg[i] < 0)
        caps[static_cast<size_t>(i)] = CaptureIndex{0, 0};
      else
        caps[static_cast<size_t>(i)] = CaptureIndex{region->beg[i], region->end[i]};
    }
  }

  // The earliest match of any regex of the scanner at or after `pos`, the first listed winning
  // ties. Once a candidate is known, later regexes only search the positions that could beat
  // it, and what each search learns is kept for the rest of the text.
  bool find_next(const Scanner& scanner, const LineText& line, int pos, Match& out) {
    if (!scanner.error.empty()) {
      fail(scanner.error);
      return false;
    }
    // First pass: a cached hit for this text whose search began at or before pos, and whose match
    // is at or after pos, is also the leftmost match from pos, so it needs no new search. Example:
    // a hit at 8 found from 2 is still the answer for pos 5.
    const size_t n = scanner.regexes.size();
    constexpr size_t kNone = static_cast<size_t>(-1);
    int best = INT_MAX;
    size_t best_index = kNone;
    bool have_region = false;
    for (size_t i = 0; i < n; ++i) {
      const Regex* re = scanner.regexes[i];
      if (!re || re->has_g) continue;
      const CacheEntry& e = cache_entry(re);
      if (e.str_id == line.id && e.start >= pos && e.from <= pos && e.start < best) {
        best = e.start;
        best_index = i;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // A candidate at pos cannot be beaten by any later-listed regex, so the scan stops there.
      if (best == pos && i > best_index) break;
      const Regex* re = scanner.regexes[i];
      if (!re) continue;
      // Regexes listed before the current best may still win a tie, so they may start at best
      // itself (limit best+1). Later-listed ones must start strictly earlier.
      const int limit = best == INT_MAX ? INT_MAX : (i < best_index ? best + 1 : best);
      int from = pos;
      CacheEntry& e = cache_entry(re);
      if (!re->has_g && e.str_id == line.id && e.from <= pos) {
        if (e.start >= pos) continue;  // counted above
        // A cached no-match range covering pos lets the search start at its end instead.
        if (e.start < 0 && e.until > pos) from = e.until;
      }
      if (from >= limit || from > line.length) continue;
      const int until = INT_MAX;
      int start = search(re, line, from);
      if (!re->has_g) {
        CacheEntry& fresh = cache_entry(re);
        // A no-match entry whose range reaches the new starting point is merged, keeping its
        // earlier from, so the entry stays valid for more positions.
        const bool extends = e.str_id == line.id && e.start < 0 && e.from <= pos && e.until >= from;
        if (start >= 0)
          fresh = CacheEntry{line.id, extends ? e.from : from, 0, start};
        else if (extends)
          fresh.until = until;
        else
          fresh = CacheEntry{line.id, from, until, -1};
      }
      if (start >= 0 && (start < best || (start == best && i < best_index))) {
        best = start;
        best_index = i;
        copy_region(out.caps);
        have_region = true;
      }
    }
    if (best_index == kNone) return false;
    // The winner came from the cache, so its captures were never loaded; one search at best loads
    // them.
    if (!have_region) {
      search(scanner.regexes[best_index], line, best);
      copy_region(out.caps);
    }
    out.rule_id = scanner.rule_ids[best_index];
    out.priority = false;
    return true;
  }

  // Compiles each source once per session and gives it the next negative slot, with a matching
  // dyn_cache entry.
  const Regex* dynamic_regex(const std::string& source) {
    auto& slot = dyn_regexes[source];
    if (!slot) {
      slot = compile_regex(source);
      dyn_cache.emplace_back();
      slot->slot = -static_cast<int>(dyn_cache.size());
    }
    return slot.get();
  }

  // A rule's scanner with its end (or while) replaced by the back-reference-resolved source.
  const Scanner& resolved_scanner(const Scanner& base, const PatternList& list, StateNode* node, bool allow_a,
                                  bool allow_g) {
    // Copies the rule's base scanner, swaps in the node's resolved end text at back_ref_slot, and
    // caches the copy on the node per variant. A node without a resolved end uses a fixed source
    // instead.
    int variant = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    if (node->end_scanners[variant]) return *node->end_scanners[variant];
    RegexSource src = list.items[static_cast<size_t>(list.back_ref_slot)];
    src.source = node->end_rule ? *node->end_rule : std::string("\xEF\xBF\xBF");
    std::string text = list.has_anchors ? src.resolve_anchors(allow_a, allow_g) : src.source;
    Scanner& s = dyn_scanners.emplace_back(base);
    const Regex* re = dynamic_regex(text);
    s.regexes[static_cast<size_t>(list.back_ref_slot)] = re;
    // A compile failure becomes the scanner's error, so find_next fails the session when it meets
    // it.
    if (!re->re && s.error.empty()) s.error = re->error;
    node->end_scanners[variant] = &s;
    return s;
  }

  const Scanner& rule_scanner(const Rule& rule, StateNode* node, bool allow_a, bool allow_g) {
    const Scanner& base = g.scanner(rule, allow_a, allow_g);
    // Only begin/end rules whose end has back-references, and only when a stack node is given,
    // need a per-state scanner.
    if (rule.kind != RuleKind::BeginEnd || !node) return base;
    const PatternList& list = g.pattern_list(rule);
    if (list.back_ref_slot < 0) return base;
    return resolved_scanner(base, list, node, allow_a, allow_g);
  }

  const Scanner& while_scanner(const Rule& rule, StateNode* node, bool allow_a, bool allow_g) {
    const Scanner& base = g.while_scanner(rule, allow_a, allow_g);
    const PatternList& list = g.while_pattern_list(rule);
    if (list.back_ref_slot < 0) return base;
    return resolved_scanner(base, list, node, allow_a, allow_g);
  }

  const std::vector<char>& injection_matches(const ScopeNode* scopes) {
    auto [it, fresh] = injection_memo.try_emplace(scopes);
    if (fresh) {
      // Selectors see the scope names root first, so the parent chain is collected and then
      // reversed. scope_names is reused as a buffer.
      scope_names.clear();
      for (const ScopeNode* n = scopes; n; n = n->parent) scope_names.push_back(n->name);
      std::reverse(scope_names.begin(), scope_names.end());
      it->second.reserve(g.injections.size());
      for (const auto& inj : g.injections) it->second.push_back(inj.matcher.matches(scope_names) ? 1 : 0);
    }
    return it->second;
  }

  bool match_injections(const LineText& line, bool first, int pos, StateNode* stack, int anchor, Match& out) {
    const std::vector<char>& active = injection_matches(stack->content_scopes);
    int best = INT_MAX;
    Match m;
    for (size_t i = 0; i < g.injections.size(); ++i) {
      if (!active[i]) continue;
      const Injection& inj = g.injections[i];
      // \A is allowed only on the session's first line, and \G only when pos equals the current
      // anchor.
      const Scanner& scanner = g.scanner(g.rule(inj.rule_id), first, pos == anchor);
      if (!find_next(scanner, line, pos, m)) {
        if (failed()) return false;
        continue;
      }
      // Among injections with equal starts the first listed one is kept, and a match at pos ends
      // the scan.
      if (m.start() >= best) continue;
      best = m.start();
      std::swap(out.caps, m.caps);
      out.rule_id = m.rule_id;
      out.priority = inj.priority == -1;
      if (best == pos) break;
    }
    return best != INT_MAX;
  }

  bool match_rule_or_injections(const LineText& line, bool first, int pos, StateNode* stack, int anchor,
                                Match& out, Match& scratch) {
    const Rule& rule = g.rule(stack->rule_id);
    bool matched = find_next(rule_scanner(rule, stack, first, pos == anchor), line, pos, out);
    if (failed() || g.injections.empty()) return matched;
    if (!match_injections(line, first, pos, stack, anchor, scratch)) return matched;
    // An injection replaces the rule's match when it starts earlier, or at the same start when it
    // has priority; any other tie goes to the rule.
    if (!matched || scratch.start() < out.start() || (scratch.priority && scratch.start() == out.start())) {
      std::swap(out.caps, scratch.caps);
      out.rule_id = scratch.rule_id;
      out.priority = scratch.priority;
    }
    return true;
  }

  // ---- tokenizing ----

  struct LocalScope {
    const ScopeNode* scopes;
    int end;
  };

  // Keeps a stack of open capture scopes, each closed at its group's end, and fills each gap
  // before a capture with the innermost open scope. Example: match [2,10) with named groups [2,5)
  // and [6,8) yields [2,5) under the first name, [5,6) under content_scopes and [6,8) under the
  // second name. The caller emits [8,10).
  void handle_captures(const LineText& line, bool first, StateNode* stack, LineTokens& tokens,
                       const std::vector<const CaptureRule*>& captures, const std::vector<CaptureIndex>& caps) {
    if (captures.empty()) return;
    std::string_view text = line.view();
    size_t len = std::min(captures.size(), caps.size());
    std::vector<LocalScope> local;
    int max_end = caps[0].end;
    for (size_t i = 0; i < len && !failed(); ++i) {
      const CaptureRule* cap = captures[i];
      if (!cap) continue;
      const CaptureIndex& ci = caps[i];
      // Empty and unmatched groups produce nothing.
      if (ci.length() == 0) continue;
      // A group starting beyond the whole match (possible with lookahead) ends the processing.
      if (ci.start > max_end) break;
      while (!local.empty() && local.back().end <= ci.start) {
        tokens.produce(local.back().scopes, local.back().end);
        local.pop_back();
      }
      if (!local.empty())
        tokens.produce(local.back().scopes, ci.start);
      else
        tokens.produce(stack->content_scopes, ci.start);
      if (cap->retokenize) {
        const ScopeNode* names = push_scope(stack->content_scopes, scope_text(cap->name, text, caps));
        const ScopeNode* contents = push_scope(names, scope_text(cap->content_name, text, caps));
        // The capture's rule is tokenized over [ci.start, ci.end) as a new text ending at ci.end,
        // under a state whose scopes come from the capture's names. The session stack is not
        // changed.
        StateNode* clone = push_state(stack, cap->retokenize, ci.start, -1, false, nullptr, names, contents);
        LineText sub{line.data, ci.end, ++next_str_id};
        tokenize_string(sub, first && ci.start == 0, ci.start, clone, tokens, false);
        continue;
      }
      auto name = scope_text(cap->name, text, caps);
      if (name) {
        const ScopeNode* base = local.empty() ? stack->content_scopes : local.back().scopes;
        local.push_back(LocalScope{push_scope(base, name), ci.end});
      }
    }
    while (!local.empty()) {
      tokens.produce(local.back().scopes, local.back().end);
      local.pop_back();
    }
  }

  struct WhileResult {
    StateNode* stack;
    int pos;
    int anchor;
    bool first;
  };

  WhileResult check_while(const LineText& line, bool first, int pos, StateNode* stack, LineTokens& tokens) {
    // When the top begin match reached the end of the previous line, \G may match at the start of
    // this one.
    int anchor = stack->begin_captured_eol ? 0 : -1;
    std::vector<StateNode*> whiles;
    for (StateNode* node = stack; node; node = node->parent)
      if (g.rule(node->rule_id).kind == RuleKind::BeginWhile) whiles.push_back(node);
    Match m;
    // Conditions are tested from the outermost while rule inward, and each one that holds consumes
    // its match and advances pos.
    while (!whiles.empty() && !failed()) {
      StateNode* node = whiles.back();
      whiles.pop_back();
      const Rule& rule = g.rule(node->rule_id);
      const Scanner& scanner = while_scanner(rule, node, first, pos == anchor);
      if (find_next(scanner, line, pos, m)) {
        // Anything but the while regex matching, or no match at all, means the condition failed.
        // The stack is cut to that node's parent, dropping it and everything nested inside.
        if (m.rule_id != kWhileRuleId) {
          stack = node->parent;
          break;
        }
        tokens.produce(node->content_scopes, m.caps[0].start);
        handle_captures(line, first, node, tokens, rule.end_captures, m.caps);
        tokens.produce(node->content_scopes, m.caps[0].end);
        anchor = m.caps[0].end;
        if (m.caps[0].end > pos) {
          pos = m.caps[0].end;
          first = false;
        }
      } else {
        if (failed()) break;
        stack = node->parent;
        break;
      }
    }
    return {stack, pos, anchor, first};
  }

  StateNode* tokenize_string(const LineText& line, bool first, int pos, StateNode* stack, LineTokens& tokens,
                             bool while_conditions) {
    if (++depth > kMaxNesting) {
      fail("captures nest too deeply");
      --depth;
      return stack;
    }
    const int length = line.length;
    std::string_view text = line.view();
    int anchor = -1;
    if (while_conditions) {
      WhileResult w = check_while(line, first, pos, stack, tokens);
      stack = w.stack;
      pos = w.pos;
      anchor = w.anchor;
      first = w.first;
    }
    Match m, scratch;
    // Guards against matches that never advance. Example: a 100-byte line allows 10000+6400 =
    // 16400 iterations before failing.
    long budget = 10000 + 64L * length;
    while (!failed()) {
      if (--budget < 0) {
        fail("tokenizing does not advance");
        break;
      }
      if (!match_rule_or_injections(line, first, pos, stack, anchor, m, scratch)) {
        if (failed()) break;
        tokens.produce(stack->content_scopes, length);
        break;
      }
      const std::vector<CaptureIndex>& caps = m.caps;
      const bool advanced = caps[0].end > pos;
      if (m.rule_id == kEndRuleId) {
        const Rule& popped_rule = g.rule(stack->rule_id);
        tokens.produce(stack->content_scopes, caps[0].start);
        // The end match and its captures are scoped with the rule's name scopes but not its
        // content scopes.
        stack = with_content(stack, stack->name_scopes);
        handle_captures(line, first, stack, tokens, popped_rule.end_captures, caps);
        tokens.produce(stack->content_scopes, caps[0].end);
        StateNode* popped = stack;
        stack = stack->parent;
        // The anchor reverts to the one that held before the rule was entered.
        anchor = popped->anchor_pos;
        if (!advanced && popped->enter_pos == pos) {
          // Pushed and popped without advancing: stay in the rule for the rest of the line.
          stack = popped;
          tokens.produce(stack->content_scopes, length);
          break;
        }
      } else {
        const Rule& rule = g.rule(m.rule_id);
        tokens.produce(stack->content_scopes, caps[0].start);
        StateNode* before = stack;
        const ScopeNode* names = push_scope(stack->content_scopes, scope_text(rule.name, text, caps));
        // The saved anchor is the current one, restored when this state pops. The end-of-line flag
        // lets the next line's while check allow \G at 0.
        stack = push_state(stack, m.rule_id, pos, anchor, caps[0].end == length, nullptr, names, names);
        if (rule.kind == RuleKind::BeginEnd || rule.kind == RuleKind::BeginWhile) {
          handle_captures(line, first, stack, tokens, rule.captures, caps);
          tokens.produce(stack->content_scopes, caps[0].end);
          // \G inside the rule's body matches right after the begin match.
          anchor = caps[0].end;
          // Content scopes are added only after the begin captures, so those captures sit under
          // the name alone.
          stack = with_content(stack, push_scope(names, scope_text(rule.content_name, text, caps)));
          // The end's back-references are filled in from this begin match, which gives the state
          // its own end text.
          if (rule.end.has_back_refs) stack = with_end_rule(stack, rule.end.resolve_back_references(text, caps));
          if (!advanced && has_same_rule_as(before, stack)) {
            // The same rule pushed again without advancing would loop forever.
            stack = stack->parent;
            tokens.produce(stack->content_scopes, length);
            break;
          }
        } else {
          handle_captures(line, first, stack, tokens, rule.captures, caps);
          tokens.produce(stack->content_scopes, caps[0].end);
          stack = stack->parent;
          if (!advanced) {
            // A match of nothing that pushes nothing: give up on the rest of the line.
            if (stack->parent) stack = stack->parent;
            tokens.produce(stack->content_scopes, length);
            break;
          }
        }
      }
      // pos only moves forward, and \A stops being allowed once the line has advanced.
      if (caps[0].end > pos) {
        pos = caps[0].end;
        first = false;
      }
    }
    --depth;
    return stack;
  }

  bool tokenize_line(std::string_view line, std::vector<RawToken>& out) {
    if (failed()) return false;
    // Caps line length so byte offsets stay within int.
    if (line.size() > static_cast<size_t>(INT_MAX / 128)) {
      fail("line too long to highlight");
      return false;
    }
    bool first = false;
    // The first line of a session creates the root state, whose one scope is the root name or
    // "unknown"; only this line allows \A.
    if (!stack) {
      first = true;
      const Rule& root = g.rule(g.root_id);
      std::string_view name = root.name.present ? std::string_view(root.name.text) : std::string_view("unknown");
      const ScopeNode* scope = push_one(nullptr, name);
      stack = push_state(nullptr, g.root_id, -1, -1, false, nullptr, scope, scope);
    } else {
      // Entry and anchor positions refer to the previous line, so they are cleared on every state
      // carried over.
      for (StateNode* el = stack; el; el = el->parent) {
        el->enter_pos = -1;
        el->anchor_pos = -1;
      }
    }
    LineText text{line.data(), static_cast<int>(line.size()), ++next_str_id};
    LineTokens tokens{&out, 0};
    // The returned stack persists as the state for the next line.
    stack = tokenize_string(text, first, 0, stack, tokens, true);
    return !failed();
  }
};

Tokenizer::Tokenizer(const CompiledGrammar& grammar) : session_(std::make_unique<Session>(grammar)) {}
Tokenizer::~Tokenizer() = default;

bool Tokenizer::tokenize_line(std::string_view line, std::vector<RawToken>& out) {
  return session_->tokenize_line(line, out);
}

const std::string& Tokenizer::error() const { return session_->error; }

const ScopeNode* Tokenizer::current_scopes() const {
  // Null until a first line has been tokenized.
  return session_->stack ? session_->stack->content_scopes : nullptr;
}

// Every piece between line feeds gets its own line with a line feed appended, including an empty
// piece after a final line feed, so empty code gives one line. On failure the error is copied when
// error is non-null, and nullopt is returned.
std::optional<std::vector<std::vector<Token>>> tokenize_lines(std::string_view code, const Grammar& grammar,
                                                              std::string* error) {
  Tokenizer tokenizer(grammar.compiled());
  std::vector<std::vector<Token>> lines;
  std::vector<RawToken> raw;
  std::string line;
  size_t pos = 0;
  for (;;) {
    size_t nl = code.find('\n', pos);
    std::string_view content = code.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    line.assign(content);
    line += '\n';
    raw.clear();
    if (!tokenizer.tokenize_line(line, raw)) {
      if (error) *error = tokenizer.error();
      return std::nullopt;
    }
    // The token that holds only the appended line feed is dropped, as the reference does.
    const int length = static_cast<int>(line.size());
    if (!raw.empty() && raw.back().start == length - 1) raw.pop_back();
    std::vector<Token>& tokens = lines.emplace_back();
    for (const RawToken& t : raw) {
      Token& tok = tokens.emplace_back();
      tok.start = static_cast<size_t>(t.start);
      tok.end = static_cast<size_t>(t.end);
      // Scope chains run from leaf to root, so each is reversed to list the root first.
      for (const ScopeNode* n = t.scopes; n; n = n->parent) tok.scopes.emplace_back(n->name);
      std::reverse(tok.scopes.begin(), tok.scopes.end());
    }
    if (tokens.empty()) {
      // An empty result still reports one token over the line, in the scopes it ended in.
      Token& tok = tokens.emplace_back();
      tok.end = static_cast<size_t>(length);
      for (const ScopeNode* n = tokenizer.current_scopes(); n; n = n->parent) tok.scopes.emplace_back(n->name);
      std::reverse(tok.scopes.begin(), tok.scopes.end());
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

}  // namespace pelmor::highlight
