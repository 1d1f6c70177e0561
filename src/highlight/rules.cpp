/*
 * Compiles TextMate grammar JSON into a flat table of Rule objects and hands per-rule regex
 * scanners to the tokenizer. The Compiler walks the patterns, resolves includes against the
 * grammar, its repositories and other grammars of the set, and gives each rule description one id.
 * Injections are collected with their parsed scope selectors and sorted by priority. On demand,
 * pattern_list flattens a rule's includes into regex sources, and scanner builds and caches one
 * Scanner per anchor variant through a regex cache keyed by source text. RegexSource and ScopeText
 * resolve back-references and $N captures against a matched line.
 */
#include "highlight/rules.h"

#include <oniguruma.h>

#include <algorithm>
#include <deque>
#include <map>

#include "highlight/grammar_set.h"

namespace pelmor::highlight {
namespace {

constexpr std::string_view kNever = "\xEF\xBF\xBF";  // U+FFFF: never in real text
// Bound on nested compile calls; descriptions that nest deeper fail with an error.
constexpr int kMaxCompileDepth = 4000;

void init_oniguruma() {
  static std::once_flag once;
  // Oniguruma is initialized once per process, with UTF-8 as its only encoding, before the first
  // onig_new.
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Regex::~Regex() {
  if (re) onig_free(re);
}

std::unique_ptr<Regex> compile_regex(const std::string& source) {
  init_oniguruma();
  auto r = std::make_unique<Regex>();
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(source.data());
  // ONIG_OPTION_CAPTURE_GROUP keeps plain parenthesized groups numbered even when named groups are
  // present, so group numbers line up with $N and \N.
  int rc = onig_new(&r->re, p, p + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(text, rc, &info);
    r->error = std::string(reinterpret_cast<char*>(text)) + " in /" + source + "/";
    // On failure re is null and error holds Oniguruma's message followed by the pattern; callers
    // test re rather than the return value.
    r->re = nullptr;
  }
  // Each escape pair is skipped whole, so an escaped backslash followed by G is not taken as \G.
  for (size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    if (source[i + 1] == 'G') r->has_g = true;
    ++i;
  }
  return r;
}

RegexSource RegexSource::make(std::string_view text, bool present, int rule_id) {
  RegexSource s;
  s.rule_id = rule_id;
  if (present && !text.empty()) {
    // \z becomes "end of text, not before a final line feed", as lines carry their line feed.
    size_t last = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
      if (text[pos] != '\\' || pos + 1 >= text.size()) continue;
      char next = text[pos + 1];
      if (next == 'z') {
        s.source.append(text.substr(last, pos - last));
        // For example, "foo\z" becomes "foo$(?!\n)(?<!\n)".
        s.source += "$(?!\\n)(?<!\\n)";
        last = pos + 2;
      } else if (next == 'A' || next == 'G') {
        s.has_anchor = true;
      }
      // Skipping the escaped character leaves an escaped backslash followed by z untouched.
      ++pos;
    }
    s.source.append(text.substr(last));
  } else {
    s.source = std::string(text);
  }
  // This check runs on the rewritten source: any backslash directly followed by a digit marks the
  // pattern for per-match resolution.
  for (size_t i = 0; i + 1 < s.source.size(); ++i)
    if (s.source[i] == '\\' && is_digit(s.source[i + 1])) {
      s.has_back_refs = true;
      break;
    }
  return s;
}

std::string RegexSource::resolve_anchors(bool allow_a, bool allow_g) const {
  // Sources without \A or \G are returned as they are.
  if (!has_anchor) return source;
  std::string out;
  out.reserve(source.size() + 8);
  for (size_t pos = 0; pos < source.size(); ++pos) {
    char ch = source[pos];
    out += ch;
    if (ch == '\\' && pos + 1 < source.size()) {
      char next = source[++pos];
      // A disallowed \A or \G keeps its backslash but gets U+FFFF in place of the letter. That
      // makes an escaped literal which never occurs in text, so that branch cannot match. With
      // allow_g false, "\Gx" becomes backslash, U+FFFF, "x".
      if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g))
        out += kNever;
      else
        out += next;
    }
  }
  return out;
}

std::string RegexSource::resolve_back_references(std::string_view line,
                                                 const std::vector<CaptureIndex>& caps) const {
  std::string out;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
      size_t j = i + 1;
      size_t n = 0;
      bool big = false;
      while (j < source.size() && is_digit(source[j])) {
        // A number is marked big once it passes 100000, before it can overflow, and is then
        // dropped like an unknown group.
        if (n > 100000) big = true;
        n = n * 10 + static_cast<size_t>(source[j] - '0');
        ++j;
      }
      // An unknown or empty group inserts nothing. Captured text is inserted with regex
      // metacharacters and whitespace escaped, so an end of "\1" after capturing "a.b" becomes
      // "a\.b".
      if (!big && n < caps.size() && caps[n].length() > 0) {
        for (char c : line.substr(static_cast<size_t>(caps[n].start), static_cast<size_t>(caps[n].length()))) {
          if (std::string_view("-\\{}*+?|^$.,[]()# \t\n\r\f\v").find(c) != std::string_view::npos) out += '\\';
          out += c;
        }
      }
      // Setting i to j - 1 lets the loop's ++i land on the first character after the digits.
      i = j - 1;
      continue;
    }
    out += source[i];
  }
  return out;
}

namespace {

// Finds the next $N or ${N:/downcase|upcase} reference at or after `from`.
struct CaptureRef {
  size_t at = std::string::npos, len = 0;
  size_t index = 0;
  int command = 0;  // 0 none, 1 downcase, 2 upcase
};

CaptureRef next_capture_ref(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != '$' || i + 1 >= text.size()) continue;
    if (is_digit(text[i + 1])) {
      size_t j = i + 1, n = 0;
      while (j < text.size() && is_digit(text[j])) {
        // The index is clamped at 2^20 so long digit runs cannot overflow; an index that large
        // exceeds caps, and resolve keeps it as written.
        n = std::min<size_t>(n * 10 + static_cast<size_t>(text[j] - '0'), 1u << 20);
        ++j;
      }
      // For "$12x", a reference at 0 gives at 0, len 3 and index 12.
      return {i, j - i, n, 0};
    }
    if (text[i + 1] == '{' && i + 2 < text.size() && is_digit(text[i + 2])) {
      size_t j = i + 2, n = 0;
      while (j < text.size() && is_digit(text[j])) {
        n = std::min<size_t>(n * 10 + static_cast<size_t>(text[j] - '0'), 1u << 20);
        ++j;
      }
      // Only the downcase and upcase forms count. A bare "${1}" or any other command is not a
      // reference, and scanning goes on past it.
      for (auto [word, cmd] : {std::pair{std::string_view(":/downcase}"), 1}, {":/upcase}", 2}})
        if (text.substr(j, word.size()) == word) return {i, j + word.size() - i, n, cmd};
    }
  }
  return {};
}

}  // namespace

ScopeText ScopeText::make(std::string_view text, bool present) {
  ScopeText s;
  s.present = present && !text.empty();
  if (!s.present) return s;
  s.text = std::string(text);
  // capturing is set only when some reference appears, so resolve can return the text untouched
  // otherwise.
  s.capturing = next_capture_ref(text, 0).at != std::string::npos;
  return s;
}

std::string ScopeText::resolve(std::string_view line, const std::vector<CaptureIndex>& caps) const {
  if (!capturing) return text;
  std::string out;
  size_t pos = 0;
  for (;;) {
    CaptureRef ref = next_capture_ref(text, pos);
    if (ref.at == std::string::npos) break;
    out.append(text, pos, ref.at - pos);
    pos = ref.at + ref.len;
    // A reference past the end of the captures is copied as written.
    if (ref.index >= caps.size()) {
      out.append(text, ref.at, ref.len);
      continue;
    }
    const CaptureIndex& c = caps[ref.index];
    std::string_view value;
    // An empty capture gives an empty value.
    if (c.length() > 0) value = line.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.length()));
    while (!value.empty() && value.front() == '.') value.remove_prefix(1);
    for (char ch : value) {
      // Case changes apply to ASCII letters only.
      if (ref.command == 1 && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
      if (ref.command == 2 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      out += ch;
    }
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// ---- scope selectors of injections ----

namespace {

// A selector matches the scope itself, or any scope it prefixes at a dot boundary: "string"
// matches "string.quoted" but not "strings". An empty scope never matches.
bool scope_matches(std::string_view scope, std::string_view selector) {
  if (scope.empty()) return false;
  if (scope == selector) return true;
  return scope.size() > selector.size() && scope.substr(0, selector.size()) == selector &&
         scope[selector.size()] == '.';
}

// '.' and ':' count as word characters, so a dotted scope such as "text.html" is read as one
// token.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.' || c == ':';
}

class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : text_(text) { advance(); }

  // The top level is a comma-separated list of conjunctions, each optionally led by L: (priority
  // -1) or R: (priority 1). Parsing stops at the first token after a conjunction that is not a
  // comma.
  std::vector<std::pair<Selector, int>> parse() {
    std::vector<std::pair<Selector, int>> out;
    while (has_token_) {
      int priority = 0;
      if (token_.size() == 2 && token_[1] == ':') {
        if (token_[0] == 'R') priority = 1;
        if (token_[0] == 'L') priority = -1;
        advance();
      }
      out.emplace_back(conjunction(), priority);
      if (!is(",")) break;
      advance();
    }
    return out;
  }

 private:
  bool is(std::string_view t) const { return has_token_ && token_ == t; }
  bool identifier() const {
    return has_token_ && std::any_of(token_.begin(), token_.end(), [](char c) { return is_word(c); });
  }

  // Tokens are the L: and R: prefixes, word runs (hyphens allowed after the first character), or a
  // single one of , | - ( ). Every other character, whitespace included, only separates tokens.
  void advance() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if ((c == 'L' || c == 'R') && pos_ + 1 < text_.size() && text_[pos_ + 1] == ':') {
        token_ = text_.substr(pos_, 2);
        pos_ += 2;
        has_token_ = true;
        return;
      }
      if (is_word(c)) {
        size_t end = pos_ + 1;
        while (end < text_.size() && (is_word(text_[end]) || text_[end] == '-')) ++end;
        token_ = text_.substr(pos_, end - pos_);
        pos_ = end;
        has_token_ = true;
        return;
      }
      if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
        token_ = text_.substr(pos_, 1);
        ++pos_;
        has_token_ = true;
        return;
      }
      ++pos_;
    }
    has_token_ = false;
    token_ = {};
  }

  // An operand, or a Never node standing for "no operand here".
  Selector operand(bool& found) {
    found = true;
    // A '-' with nothing after it yields a Not with no parts, which never matches.
    if (is("-")) {
      advance();
      bool inner_found = false;
      Selector inner = operand(inner_found);
      Selector s;
      s.kind = Selector::Kind::Not;
      if (inner_found) s.parts.push_back(std::move(inner));
      return s;
    }
    if (is("(")) {
      advance();
      Selector inner = inner_expression();
      // A missing ')' is tolerated; the group simply ends at the first token that cannot continue
      // it.
      if (is(")")) advance();
      return inner;
    }
    if (identifier()) {
      Selector s;
      s.kind = Selector::Kind::Names;
      // Consecutive names form one Names operand, which is matched as an ordered path of scopes.
      do {
        s.names.emplace_back(token_);
        advance();
      } while (identifier());
      return s;
    }
    found = false;
    return {};
  }

  // Operands are collected until one is missing. An And with no parts matches every scope list,
  // because none of its parts can fail.
  Selector conjunction() {
    Selector s;
    s.kind = Selector::Kind::And;
    for (;;) {
      bool found = false;
      Selector part = operand(found);
      if (!found) break;
      s.parts.push_back(std::move(part));
    }
    return s;
  }

  Selector inner_expression() {
    Selector s;
    s.kind = Selector::Kind::Or;
    for (;;) {
      s.parts.push_back(conjunction());
      // Inside parentheses, any run of '|' and ',' separates alternatives.
      if (!(is("|") || is(","))) break;
      while (is("|") || is(",")) advance();
    }
    return s;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string_view token_;
  bool has_token_ = false;
};

}  // namespace

bool Selector::matches(const std::vector<std::string_view>& scopes) const {
  switch (kind) {
    case Kind::Never:
      return false;
    case Kind::Names: {
      // Each name must match a scope after the one the previous name matched. So ["source.js",
      // "string"] is matched by "source string" but not by "string source".
      if (scopes.size() < names.size()) return false;
      size_t last = 0;
      for (const auto& name : names) {
        bool hit = false;
        for (size_t i = last; i < scopes.size(); ++i)
          if (scope_matches(scopes[i], name)) {
            last = i + 1;
            hit = true;
            break;
          }
        if (!hit) return false;
      }
      return true;
    }
    case Kind::Not:
      return !parts.empty() && !parts[0].matches(scopes);
    case Kind::And:
      for (const auto& p : parts)
        if (!p.matches(scopes)) return false;
      return true;
    case Kind::Or:
      for (const auto& p : parts)
        if (p.matches(scopes)) return true;
      return false;
  }
  return false;
}

std::vector<std::pair<Selector, int>> parse_selector(std::string_view text) {
  return SelectorParser(text).parse();
}

// ---- scanners ----

CompiledGrammar::CompiledGrammar() = default;
CompiledGrammar::~CompiledGrammar() = default;

const Regex* CompiledGrammar::regex(const std::string& source) const {
  // Caller holds mutex_.
  auto& slot = regexes_[source];
  // The cache key is the final source text, so the same pattern in different rules or anchor
  // variants compiles only once.
  if (!slot) {
    slot = compile_regex(source);
    // Each new regex takes the next slot number from the shared counter; cached regexes keep the
    // number they got.
    slot->slot = next_slot_.fetch_add(1, std::memory_order_acq_rel);
  }
  return slot.get();
}

namespace {

// Match, begin-end and begin-while rules contribute their own match or begin regex; include-only
// rules contribute their patterns recursively.
void collect_patterns(const CompiledGrammar& g, int rule_id, PatternList& out, std::vector<int>& path) {
  const Rule& r = g.rule(rule_id);
  if (r.kind == RuleKind::Match || r.kind == RuleKind::BeginEnd || r.kind == RuleKind::BeginWhile) {
    out.items.push_back(r.match);
    return;
  }
  // An include-only rule that includes itself would recurse forever.
  if (std::find(path.begin(), path.end(), rule_id) != path.end() || path.size() > 2000) return;
  // path holds the include-only rules on the current chain, and chains longer than 2000 are cut
  // off.
  path.push_back(rule_id);
  for (int p : r.patterns) collect_patterns(g, p, out, path);
  path.pop_back();
}

}  // namespace

const PatternList& CompiledGrammar::pattern_list(const Rule& rule) const {
  // The list is built once per rule, even across threads, through the rule's once flag.
  std::call_once(rule.list_once, [&] {
    PatternList& list = rule.list;
    std::vector<int> path{rule.id};
    for (int p : rule.patterns) collect_patterns(*this, p, list, path);
    // For a begin-end rule the end pattern goes first (index 0), unless applyEndPatternLast puts
    // it last. back_ref_slot records its index when it needs back-references.
    if (rule.kind == RuleKind::BeginEnd) {
      if (rule.apply_end_pattern_last) {
        list.items.push_back(rule.end);
        if (rule.end.has_back_refs) list.back_ref_slot = static_cast<int>(list.items.size()) - 1;
      } else {
        list.items.insert(list.items.begin(), rule.end);
        if (rule.end.has_back_refs) list.back_ref_slot = 0;
      }
    }
    for (const auto& item : list.items) list.has_anchors = list.has_anchors || item.has_anchor;
  });
  return rule.list;
}

const PatternList& CompiledGrammar::while_pattern_list(const Rule& rule) const {
  std::call_once(rule.while_once, [&] {
    // A while list holds only the while pattern, at index 0.
    rule.while_list.items.push_back(rule.end);
    rule.while_list.has_anchors = rule.end.has_anchor;
    if (rule.end.has_back_refs) rule.while_list.back_ref_slot = 0;
  });
  return rule.while_list;
}

const Scanner& CompiledGrammar::build_scanner(const PatternList& list, std::atomic<const Scanner*>& cell,
                                              bool allow_a, bool allow_g) const {
  // This is double-checked locking. The acquire load pairs with the release store below, so a
  // published scanner is seen fully built. The relaxed reload under the lock catches a scanner
  // another thread built while this one waited.
  if (const Scanner* s = cell.load(std::memory_order_acquire)) return *s;
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Scanner* s = cell.load(std::memory_order_relaxed)) return *s;
  auto scanner = std::make_unique<Scanner>();
  for (size_t i = 0; i < list.items.size(); ++i) {
    const RegexSource& item = list.items[i];
    if (static_cast<int>(i) == list.back_ref_slot) {
      // Filled per match with the back-references resolved; the raw text never compiles.
      scanner->regexes.push_back(nullptr);
      scanner->rule_ids.push_back(item.rule_id);
      continue;
    }
    const Regex* re = regex(list.has_anchors ? item.resolve_anchors(allow_a, allow_g) : item.source);
    // Only the first failing regex's error is kept, and the scanner still holds the failed entry.
    if (!re->re && scanner->error.empty()) scanner->error = re->error;
    scanner->regexes.push_back(re);
    scanner->rule_ids.push_back(item.rule_id);
  }
  const Scanner* raw = scanner.get();
  // scanners_ owns every scanner; the cell only points into it.
  scanners_.push_back(std::move(scanner));
  cell.store(raw, std::memory_order_release);
  return *raw;
}

const Scanner& CompiledGrammar::scanner(const Rule& rule, bool allow_a, bool allow_g) const {
  const PatternList& list = pattern_list(rule);
  // Each rule has four cells: allow_a adds 2 and allow_g adds 1, so both allowed selects cell 3.
  // Lists without anchors all use cell 0, since their sources do not change.
  int variant = list.has_anchors ? (allow_a ? 2 : 0) + (allow_g ? 1 : 0) : 0;
  return build_scanner(list, rule.scanners[variant], allow_a, allow_g);
}

const Scanner& CompiledGrammar::while_scanner(const Rule& rule, bool allow_a, bool allow_g) const {
  const PatternList& list = while_pattern_list(rule);
  int variant = list.has_anchors ? (allow_a ? 2 : 0) + (allow_g ? 1 : 0) : 0;
  return build_scanner(list, rule.while_scanners[variant], allow_a, allow_g);
}

// ---- compiling a grammar's rules ----

namespace {

struct Instance;
// A rule description: a JSON node, plus the grammar instance it was read from, whose repository it
// resolves against.
struct DescRef {
  const Instance* inst = nullptr;
  const Json* node = nullptr;
};
using Repo = std::unordered_map<std::string, DescRef>;

// One grammar as included in this compile. It holds the raw JSON, a self description built from
// its top-level patterns and scopeName, and the repository that names in it resolve against.
struct Instance {
  const Json* raw = nullptr;
  Json self_desc;
  std::shared_ptr<const Repo> repo;
};

const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string_view string_member(const Json& obj, const char* key, bool& present) {
  const Json* v = member(obj, key);
  present = v && v->is_string();
  return present ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// Truthiness works like JavaScript: null, false, 0 and the empty string are false, and arrays and
// objects, even empty ones, are true.
bool truthy(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  return !v->is_null();
}

class Compiler {
 public:
  Compiler(CompiledGrammar& out, const GrammarSet& set) : out_(out), set_(set) {}

  bool run(const Grammar& root) {
    const Json* raw = root.raw();
    if (!raw) {
      out_.error = "grammar " + root.name + " does not parse";
      return false;
    }
    // Real ids start at 1, so patterns can reject id <= 0 for both this placeholder and failures
    // (-1).
    out_.rules.emplace_back();  // id 0 is never a rule
    Instance* self = make_instance(*raw, nullptr);
    // The root scope is the grammar's scopeName, or empty when it has none.
    out_.root_scope = self->self_desc["name"].get<std::string>();
    out_.root_id = compile(self->repo->at("$self"), self->repo);
    if (failed_) return false;
    // Injections are collected only after the main rules compile without failing.
    collect_injections(root, *self);
    return !failed_;
  }

 private:
  Instance* make_instance(const Json& raw, const DescRef* base) {
    // instances_ is a deque, so this Instance and the DescRefs pointing at it stay in place as
    // later instances are added.
    Instance& inst = instances_.emplace_back();
    inst.raw = &raw;
    inst.self_desc = Json::object();
    if (const Json* p = member(raw, "patterns")) inst.self_desc["patterns"] = *p;
    bool has_scope = false;
    inst.self_desc["name"] = std::string(string_member(raw, "scopeName", has_scope));
    auto repo = std::make_shared<Repo>();
    if (const Json* r = member(raw, "repository"); r && r->is_object())
      for (auto it = r->begin(); it != r->end(); ++it) (*repo)[it.key()] = DescRef{&inst, &it.value()};
    DescRef self{&inst, &inst.self_desc};
    (*repo)["$self"] = self;
    (*repo)["$base"] = base ? *base : self;
    inst.repo = std::move(repo);
    return &inst;
  }

  // Each external scope is instantiated once per compile and cached, with $base taken from the
  // first includer. An unknown or unparsable grammar gives null.
  const Instance* external(const std::string& scope, const Repo* repo) {
    auto it = included_.find(scope);
    if (it != included_.end()) return it->second;
    const Grammar* g = set_.by_scope(scope);
    const Json* raw = g ? g->raw() : nullptr;
    if (!raw) return nullptr;
    const DescRef* base = nullptr;
    if (repo)
      if (auto it = repo->find("$base"); it != repo->end()) base = &it->second;
    Instance* inst = make_instance(*raw, base);
    included_[scope] = inst;
    return inst;
  }

  int compile(DescRef d, std::shared_ptr<const Repo> repo) {
    auto key = std::make_pair(d.inst, d.node);
    // Ids are keyed by instance and node, so one description compiles once. A reference back to a
    // rule still being compiled gets its id while the slot is still null, which ends recursive
    // includes.
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    // On depth failure the error is recorded through fail and -1 is returned, which callers skip.
    if (++depth_ > kMaxCompileDepth) {
      fail("grammar rules nest too deeply");
      --depth_;
      return -1;
    }
    int id = static_cast<int>(out_.rules.size());
    ids_[key] = id;
    out_.rules.emplace_back();  // stays null while in progress
    auto rule = std::make_unique<Rule>();
    rule->id = id;
    const Json& desc = *d.node;
    bool present = false;
    std::string_view name = string_member(desc, "name", present);
    rule->name = ScopeText::make(name, present);
    std::string_view content = string_member(desc, "contentName", present);
    rule->content_name = ScopeText::make(content, present);

    std::string_view match = string_member(desc, "match", present);
    const Json* begin = member(desc, "begin");
    // A non-empty string match makes a match rule. Otherwise a missing or non-string begin makes
    // an include-only rule. With a string begin, a non-empty while makes a begin-while rule, and
    // anything else makes a begin-end rule.
    if (present && !match.empty()) {
      rule->kind = RuleKind::Match;
      rule->match = RegexSource::make(match, true, id);
      rule->captures = captures(member(desc, "captures"), d.inst, repo);
    } else if (!begin || !begin->is_string()) {
      rule->kind = RuleKind::IncludeOnly;
      if (const Json* r = member(desc, "repository"); r && r->is_object()) {
        // A nested repository extends a copy of the inherited one, so its names are visible only
        // to this rule's patterns.
        auto merged = std::make_shared<Repo>(*repo);
        for (auto it = r->begin(); it != r->end(); ++it) (*merged)[it.key()] = DescRef{d.inst, &it.value()};
        repo = std::move(merged);
      }
      const Json* pats = member(desc, "patterns");
      Json synthetic;
      if (!pats) {
        // A lone truthy include without patterns becomes a one-element pattern list.
        if (const Json* inc = member(desc, "include"); truthy(inc)) {
          synthetic = Json::array({Json::object({{"include", *inc}})});
          pats = &synthetic;
        }
      }
      patterns(pats, d.inst, repo, *rule);
    } else {
      const std::string& begin_text = begin->get_ref<const std::string&>();
      rule->match = RegexSource::make(begin_text, true, id);
      const Json* caps = member(desc, "captures");
      const Json* bc = member(desc, "beginCaptures");
      // beginCaptures overrides captures when truthy; whileCaptures and endCaptures fall back to
      // captures the same way.
      rule->captures = captures(truthy(bc) ? bc : caps, d.inst, repo);
      std::string_view while_text = string_member(desc, "while", present);
      if (present && !while_text.empty()) {
        rule->kind = RuleKind::BeginWhile;
        rule->end = RegexSource::make(while_text, true, kWhileRuleId);
        const Json* wc = member(desc, "whileCaptures");
        rule->end_captures = captures(truthy(wc) ? wc : caps, d.inst, repo);
      } else {
        rule->kind = RuleKind::BeginEnd;
        std::string_view end_text = string_member(desc, "end", present);
        // A missing or empty end becomes U+FFFF, which no text holds, so the end pattern never
        // matches.
        if (!present || end_text.empty()) end_text = kNever;
        rule->end = RegexSource::make(end_text, true, kEndRuleId);
        const Json* ec = member(desc, "endCaptures");
        rule->end_captures = captures(truthy(ec) ? ec : caps, d.inst, repo);
        rule->apply_end_pattern_last = truthy(member(desc, "applyEndPatternLast"));
      }
      patterns(member(desc, "patterns"), d.inst, repo, *rule);
    }
    // The rule is stored last; until then its slot stays null for recursive references.
    out_.rules[static_cast<size_t>(id)] = std::move(rule);
    --depth_;
    return id;
  }

  std::vector<const CaptureRule*> captures(const Json* caps, const Instance* inst,
                                           const std::shared_ptr<const Repo>& repo) {
    std::vector<const CaptureRule*> out;
    if (!caps || !(caps->is_object() || caps->is_array())) return out;
    // Keys in ascending numeric order, as a JavaScript object iterates them.
    std::map<long, const Json*> by_index;
    if (caps->is_array()) {
      for (size_t i = 0; i < caps->size(); ++i) by_index[static_cast<long>(i)] = &(*caps)[i];
    } else {
      for (auto it = caps->begin(); it != caps->end(); ++it) {
        const std::string& k = it.key();
        size_t n = 0;
        while (n < k.size() && is_digit(k[n])) ++n;
        // A key needs a leading run of 1 to 6 digits and the rest is ignored, so "2abc" counts as
        // 2; non-numeric keys are skipped. When two keys give the same number ("1", "01"), the
        // first one is kept.
        if (n == 0 || n > 6) continue;
        by_index.emplace(std::stol(k.substr(0, n)), &it.value());
      }
    }
    if (by_index.empty()) return out;
    // The result is indexed by capture number with null holes; for example, keys 1 and 3 give size
    // 4 with entries 0 and 2 null.
    out.assign(static_cast<size_t>(by_index.rbegin()->first) + 1, nullptr);
    for (auto [index, desc] : by_index) {
      auto cap = std::make_unique<CaptureRule>();
      // A capture with patterns is compiled as a rule of its own, and its id goes in retokenize.
      if (member(*desc, "patterns")) cap->retokenize = compile(DescRef{inst, desc}, repo);
      bool present = false;
      std::string_view name = string_member(*desc, "name", present);
      cap->name = ScopeText::make(name, present);
      std::string_view content = string_member(*desc, "contentName", present);
      cap->content_name = ScopeText::make(content, present);
      out[static_cast<size_t>(index)] = cap.get();
      // capture_rules owns each CaptureRule; the returned vector only holds pointers to them.
      out_.capture_rules.push_back(std::move(cap));
    }
    return out;
  }

  void patterns(const Json* pats, const Instance* inst, const std::shared_ptr<const Repo>& repo, Rule& rule) {
    if (!pats || !pats->is_array()) return;
    for (const Json& p : *pats) {
      int id = -1;
      const Json* inc = member(p, "include");
      if (truthy(inc)) {
        // A truthy include that is not a string is skipped.
        if (!inc->is_string()) continue;
        id = include(inc->get_ref<const std::string&>(), repo);
      } else if (p.is_object()) {
        id = compile(DescRef{inst, &p}, repo);
      }
      if (id <= 0) continue;
      const Rule* r = out_.rules[static_cast<size_t>(id)].get();
      // A compiled rule is dropped if it is not a match rule, lost some patterns and kept none. A
      // rule still being compiled (null slot) is kept.
      if (r && r->kind != RuleKind::Match && r->has_missing_patterns && r->patterns.empty()) continue;
      rule.patterns.push_back(id);
    }
    // This is set when any entry was skipped, including entries that resolved to nothing.
    rule.has_missing_patterns = rule.patterns.size() != pats->size();
  }

  int include(const std::string& ref, const std::shared_ptr<const Repo>& repo) {
    // Supported references: $base and $self and "#name" from the repository, "scope" for another
    // grammar's top level, and "scope#name" for an entry of that grammar's repository. Anything
    // unresolved gives -1.
    if (ref == "$base" || ref == "$self") {
      auto it = repo->find(ref);
      return it == repo->end() ? -1 : compile(it->second, repo);
    }
    size_t sharp = ref.find('#');
    if (sharp == 0) {
      auto it = repo->find(ref.substr(1));
      return it == repo->end() ? -1 : compile(it->second, repo);
    }
    std::string scope = sharp == std::string::npos ? ref : ref.substr(0, sharp);
    const Instance* ext = external(scope, repo.get());
    if (!ext) return -1;
    // An external grammar's rules compile against its own repository, not the includer's.
    if (sharp == std::string::npos) return compile(ext->repo->at("$self"), ext->repo);
    auto it = ext->repo->find(ref.substr(sharp + 1));
    return it == ext->repo->end() ? -1 : compile(it->second, ext->repo);
  }

  void collect_injections(const Grammar& root, Instance& self) {
    std::vector<Injection> found;
    // One compiled rule can serve several selectors, since each comma-separated alternative
    // becomes its own Injection with its own priority.
    auto add = [&](std::string_view selector, DescRef desc, const std::shared_ptr<const Repo>& repo) {
      int id = compile(desc, repo);
      if (id <= 0) return;
      for (auto& [matcher, priority] : parse_selector(selector))
        found.push_back(Injection{std::move(matcher), id, priority});
    };
    if (const Json* inj = member(*self.raw, "injections"); inj && inj->is_object())
      for (auto it = inj->begin(); it != inj->end(); ++it)
        add(it.key(), DescRef{&self, &it.value()}, self.repo);
    // Grammars that list this scope in injectTo then add their whole top level under their
    // injectionSelector; a grammar without a selector adds nothing.
    for (std::string_view scope : set_.injections_for(root.scope_name)) {
      const Instance* inst = external(std::string(scope), nullptr);
      if (!inst) continue;
      bool present = false;
      std::string_view selector = string_member(*inst->raw, "injectionSelector", present);
      if (present && !selector.empty()) add(selector, DescRef{inst, inst->raw}, inst->repo);
    }
    // The stable sort keeps declaration order within a priority, with L: entries (-1) first and R:
    // entries (1) last.
    std::stable_sort(found.begin(), found.end(),
                     [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
    out_.injections = std::move(found);
  }

  void fail(std::string message) {
    // Only the first failure's message is kept.
    if (!failed_) out_.error = std::move(message);
    failed_ = true;
  }

  CompiledGrammar& out_;
  const GrammarSet& set_;
  std::deque<Instance> instances_;
  std::unordered_map<std::string, const Instance*> included_;
  struct KeyHash {
    size_t operator()(const std::pair<const Instance*, const Json*>& k) const {
      return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
    }
  };
  std::unordered_map<std::pair<const Instance*, const Json*>, int, KeyHash> ids_;
  int depth_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<CompiledGrammar> compile_grammar(const Grammar& grammar, const GrammarSet& set) {
  auto out = std::make_unique<CompiledGrammar>();
  Compiler compiler(*out, set);
  if (!compiler.run(grammar)) {
    // A failed compile leaves only the error, with no rules or injections; highlight_to_html
    // checks that error before tokenizing.
    out->rules.clear();
    out->injections.clear();
    if (out->error.empty()) out->error = "grammar " + grammar.name + " does not compile";
  }
  return out;
}

}  // namespace pelmor::highlight
