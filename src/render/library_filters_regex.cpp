// regex_replace on RE2. RE2's \d \w \s are ASCII-only and its \b looks at bytes, so the pattern
// is rewritten first: the classes become Unicode classes, and each \b or \B becomes an empty
// marker group whose position is checked against Unicode word characters after a match.
#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "render/library_filters.h"

namespace pelmor {

namespace {

constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kSpaceItems =
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

struct RewrittenPattern {
  std::string pattern;
  // Per capturing group of the rewritten pattern (1-based, index 0 unused): 0 for a group the
  // author wrote, 'b' or 'B' for a boundary marker.
  std::vector<char> group_kind{0};
  // The author's group number to the rewritten group number.
  std::vector<int> user_group{0};
};

RewrittenPattern rewrite_pattern(std::string_view p) {
  RewrittenPattern out;
  std::string& s = out.pattern;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      ++i;
      if (n == 'Q' && !in_class) {  // \Q...\E is literal text: copy it untouched
        auto e = p.find("\\E", i + 1);
        std::size_t stop = e == std::string_view::npos ? p.size() : e + 2;
        s += p.substr(i - 1, stop - (i - 1));
        i = stop - 1;
        continue;
      }
      switch (n) {
        case 'd': s += "\\p{Nd}"; continue;
        case 'D': s += "\\P{Nd}"; continue;
        case 'w': s += in_class ? std::string(kWordItems) : "[" + std::string(kWordItems) + "]"; continue;
        case 's': s += in_class ? std::string(kSpaceItems) : "[" + std::string(kSpaceItems) + "]"; continue;
        case 'W':
          if (!in_class) { s += "[^" + std::string(kWordItems) + "]"; continue; }
          break;
        case 'S':
          if (!in_class) { s += "[^" + std::string(kSpaceItems) + "]"; continue; }
          break;
        case 'b': case 'B':
          if (!in_class) {
            s += "()";
            out.group_kind.push_back(n);
            continue;
          }
          break;
        default: break;
      }
      s += c;
      s += n;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      s += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      s += c;
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < p.size() && p[i + 1] == '^') s += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') s += p[++i];
      continue;
    }
    if (c == '(') {
      bool capturing = i + 1 >= p.size() || p[i + 1] != '?' || p.substr(i + 1, 3) == "?P<";
      if (capturing) {
        out.group_kind.push_back(0);
        out.user_group.push_back(static_cast<int>(out.group_kind.size()) - 1);
      }
    }
    s += c;
  }
  return out;
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  // Letters, marks, digits and connectors beyond ASCII, as RE2 classifies them.
  static const RE2 word("[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]");
  std::string one;
  utf8::append(one, cp);
  return RE2::FullMatch(one, word);
}

char32_t char_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  std::size_t p = start;
  return utf8::decode_next(text, p);
}

char32_t char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return utf8::decode_next(text, pos);
}

bool at_word_boundary(std::string_view text, std::size_t pos) {
  bool before = pos > 0 && is_word_char(char_before(text, pos));
  bool after = pos < text.size() && is_word_char(char_at(text, pos));
  return before != after;
}

std::size_t next_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return pos + 1;
  utf8::decode_next(text, pos);
  return pos;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text of the group a reference names, empty when it did not take part or does not exist.
std::string_view group_text(const RE2& re, const RewrittenPattern& rp, const std::vector<re2::StringPiece>& groups,
                            std::string_view ref) {
  bool numeric = !ref.empty();
  for (char c : ref) numeric = numeric && c >= '0' && c <= '9';
  int index = -1;
  if (numeric) {
    if (ref.size() > 6) return {};
    int n = std::stoi(std::string(ref));
    if (n == 0) index = 0;
    else if (n < static_cast<int>(rp.user_group.size())) index = rp.user_group[static_cast<std::size_t>(n)];
  } else {
    const auto& names = re.NamedCapturingGroups();
    auto it = names.find(std::string(ref));
    if (it != names.end()) index = it->second;
  }
  if (index < 0 || index >= static_cast<int>(groups.size()) || groups[static_cast<std::size_t>(index)].data() == nullptr)
    return {};
  const auto& g = groups[static_cast<std::size_t>(index)];
  return std::string_view(g.data(), g.size());
}

void expand_replacement(std::string& out, std::string_view replacement, const RE2& re, const RewrittenPattern& rp,
                        const std::vector<re2::StringPiece>& groups) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c != '$' || i + 1 >= replacement.size()) {
      out += c;
      continue;
    }
    char n = replacement[i + 1];
    if (n == '$') {
      out += '$';
      ++i;
      continue;
    }
    if (n == '{') {
      auto close = replacement.find('}', i + 2);
      std::string_view ref = close == std::string_view::npos ? std::string_view() : replacement.substr(i + 2, close - i - 2);
      bool valid = !ref.empty();
      for (char r : ref) valid = valid && is_name_char(r);
      if (!valid) {
        out += c;
        continue;
      }
      out += group_text(re, rp, groups, ref);
      i = close;
      continue;
    }
    std::size_t end = i + 1;
    while (end < replacement.size() && is_name_char(replacement[end])) ++end;
    if (end == i + 1) {
      out += c;
      continue;
    }
    out += group_text(re, rp, groups, replacement.substr(i + 1, end - i - 1));
    i = end - 1;
  }
}

}  // namespace

namespace {

struct CompiledPattern {
  RewrittenPattern rewritten;
  std::unique_ptr<RE2> re;
};

// Unicode classes make RE2 compiles cost milliseconds, and templates call regex_replace with the
// same few patterns on every page, so compiled patterns are kept (a bounded set, dropped whole
// when full). Compiling is deterministic: a kept pattern behaves exactly like a fresh one.
Result<std::shared_ptr<const CompiledPattern>> compile_pattern(std::string_view pattern) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::shared_ptr<const CompiledPattern>> cache;
  constexpr std::size_t kMaxPatterns = 256;
  {
    std::lock_guard lock(mu);
    if (auto it = cache.find(std::string(pattern)); it != cache.end()) return it->second;
  }
  auto compiled = std::make_shared<CompiledPattern>();
  compiled->rewritten = rewrite_pattern(pattern);
  RE2::Options options;
  options.set_log_errors(false);
  compiled->re = std::make_unique<RE2>(compiled->rewritten.pattern, options);
  if (!compiled->re->ok()) {
    // Compile the author's own text for the message, so it names what they wrote.
    RE2 original(std::string(pattern), options);
    const std::string& why = original.ok() ? compiled->re->error() : original.error();
    return fail(Error("invalid regex `" + std::string(pattern) + "`: " + why));
  }
  std::lock_guard lock(mu);
  if (cache.size() >= kMaxPatterns) cache.clear();
  cache.emplace(std::string(pattern), compiled);
  return std::shared_ptr<const CompiledPattern>(std::move(compiled));
}

}  // namespace

Result<std::string> regex_replace_text(std::string_view text, std::string_view pattern, std::string_view replacement) {
  auto compiled = compile_pattern(pattern);
  if (!compiled.ok()) return fail(std::move(compiled).error());
  const RewrittenPattern& rp = (*compiled)->rewritten;
  const RE2& re = *(*compiled)->re;
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(ngroups));
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  std::size_t copied = 0;     // text before this is in `out`
  std::size_t search = 0;     // where the next search starts
  std::optional<std::size_t> last_end;  // end of the previous match
  while (search <= text.size()) {
    if (!re.Match(input, search, text.size(), RE2::UNANCHORED, groups.data(), ngroups)) break;
    std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    std::size_t end = start + groups[0].size();
    bool boundaries_hold = true;
    for (std::size_t g = 1; g < rp.group_kind.size() && g < groups.size(); ++g) {
      if (rp.group_kind[g] == 0 || groups[g].data() == nullptr) continue;
      std::size_t at = static_cast<std::size_t>(groups[g].data() - text.data());
      if (at_word_boundary(text, at) != (rp.group_kind[g] == 'b')) boundaries_hold = false;
    }
    // An empty match right where the previous one ended is no new match.
    if (!boundaries_hold || (start == end && last_end && *last_end == start)) {
      search = next_char(text, start);
      continue;
    }
    out.append(text.substr(copied, start - copied));
    expand_replacement(out, replacement, re, rp, groups);
    copied = end;
    last_end = end;
    search = start == end ? next_char(text, end) : end;
  }
  if (copied < text.size()) out.append(text.substr(copied));
  return out;
}

}  // namespace pelmor
