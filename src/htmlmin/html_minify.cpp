/*
 * Minifies HTML in two stages: a Tokenizer splits the source into text, tag, comment, doctype and
 * raw-text tokens, then a Minifier replays them through a small model of the HTML parser's stack
 * of open elements and list of active formatting elements. That model tells, before each token,
 * which element is innermost and where formatting elements would be re-opened. From it, text is
 * collapsed and trimmed, and end tags are omitted where the model finds the parser would rebuild
 * the same tree. Minifier::run needs its passes in order, since quirks_mode, track_open_elements
 * and prepare_texts fill the per-token tables that emit reads.
 */
#include "htmlmin/html_minify.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "htmlmin/css_minify.h"

namespace htmlmin {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII-only case folding; all other bytes, UTF-8 included, pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Only the side of `s` is lowered, so `word` must be given in lower case.
bool iequals_prefix(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Void elements take no end tag; the tree model never pushes them.
constexpr std::array<std::string_view, 16> kVoid = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                    "link", "meta", "source", "track", "wbr", "param", "keygen",
                                                    "basefont"};
// Elements whose boundaries white space never renders next to.
constexpr std::array<std::string_view, 64> kBlock = {
    "html", "head", "body", "title", "meta", "link", "style", "script", "base", "noscript", "address", "article",
    "aside", "blockquote", "details", "dialog", "dd", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "li", "main", "nav", "ol",
    "p", "pre", "section", "table", "ul", "caption", "colgroup", "col", "thead", "tbody", "tfoot", "tr", "td",
    "th", "summary", "menu", "search", "option", "optgroup", "legend", "center", "frameset", "frame", "template",
    "source", "track"};
constexpr std::array<std::string_view, 14> kFormatting = {"a", "b", "big", "code", "em", "font", "i", "nobr",
                                                          "s", "small", "strike", "strong", "tt", "u"};
constexpr std::array<std::string_view, 4> kPreformatted = {"pre", "textarea", "listing", "plaintext"};
// Start tags that close an open p, split over this array and kClosesPMore; closes_p and classify
// always read both.
constexpr std::array<std::string_view, 26> kClosesP = {
    "address", "article", "aside", "blockquote", "details", "dialog", "div", "dl", "fieldset",
    "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
    "hgroup", "hr", "main", "menu", "nav", "ol"};
constexpr std::array<std::string_view, 6> kClosesPMore = {"p", "pre", "search", "section", "table", "ul"};
// A p followed directly by the end tag of one of these keeps its own end tag; end_tag_omittable
// reads that end tag's name.
constexpr std::array<std::string_view, 7> kPKeepsBeforeParentEnd = {"a", "audio", "del", "ins", "map", "noscript", "video"};

// Elements that stop the search for an open p.
// Elements that put a scope marker on the list of active formatting elements.
constexpr std::array<std::string_view, 7> kMarkers = {"applet", "caption", "marquee", "object", "td", "th", "template"};
// Start tags besides the blocks before which the parser re-opens no formatting element.
constexpr std::array<std::string_view, 5> kNoReopen = {"textarea", "iframe", "noembed", "noframes", "frameset"};
constexpr std::array<std::string_view, 10> kButtonScope = {"applet", "button", "caption", "html", "marquee",
                                                           "object", "table", "td", "th", "template"};

// Elements besides the blocks that the parser counts as special (a formatting element's end
// tag does not simply close them).
constexpr std::array<std::string_view, 13> kSpecialInline = {"applet", "button", "embed", "iframe", "img", "input",
                                                             "listing", "marquee", "noembed", "noframes", "object",
                                                             "select", "textarea"};

bool closes_p(std::string_view n) { return one_of(n, kClosesP) || one_of(n, kClosesPMore); }

// What the tree model needs to know of a tag name, looked up once per tag.
enum TagClass : unsigned {
  kBlockTag = 1,
  kFormattingTag = 2,
  kMarkerTag = 4,
  kSpecialTag = 8,
  kVoidTag = 16,
  kNoReopenTag = 32,
  kClosesPTag = 64,
  kButtonScopeTag = 128,
};

// The table is built once, at the first call; a name found in no list gets 0. Every block is also
// marked special, and a name may carry several bits: td is block, special, marker and button
// scope.
unsigned classify(std::string_view name) {
  static const std::unordered_map<std::string_view, unsigned> table = [] {
    std::unordered_map<std::string_view, unsigned> m;
    for (auto n : kBlock) m[n] |= kBlockTag | kSpecialTag;
    for (auto n : kSpecialInline) m[n] |= kSpecialTag;
    m["xmp"] |= kSpecialTag;
    for (auto n : kFormatting) m[n] |= kFormattingTag;
    for (auto n : kMarkers) m[n] |= kMarkerTag;
    for (auto n : kVoid) m[n] |= kVoidTag;
    for (auto n : kNoReopen) m[n] |= kNoReopenTag;
    for (auto n : kClosesP) m[n] |= kClosesPTag;
    for (auto n : kClosesPMore) m[n] |= kClosesPTag;
    for (auto n : kButtonScope) m[n] |= kButtonScopeTag;
    return m;
  }();
  auto it = table.find(name);
  return it == table.end() ? 0u : it->second;
}

// Bang covers `<!...>` forms other than comments and doctypes and `</` not followed by a letter;
// Unterminated is a tag the input ends inside, which is always dropped.
enum class Kind { Text, Start, End, Comment, Doctype, Bang, Pi, Raw, Cdata, Unterminated };

struct Attr {
  std::string_view name;
  std::string_view value;
  bool has_value = false;
};

// Views in text and attrs point into the source, which must outlive the tokens; only name is a
// lower-cased copy.
struct Token {
  Kind kind;
  std::string_view text;  // whole source text of the token
  std::string name;       // lower-cased tag name
  std::vector<Attr> attrs;
  bool self_closing = false;
};

// Scans the source once: text between recognised tokens accumulates from text_start_ and is
// flushed as one Text token before each other token. foreign_depth_ counts open svg and math, so
// raw-text elements are recognised only outside them and CDATA only inside.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    while (pos_ < s_.size()) step();
    // Text after the last tag is flushed once the scan ends.
    flush_text(s_.size());
    return std::move(tokens_);
  }

 private:
  void flush_text(std::size_t end) {
    if (text_start_ < end) tokens_.push_back({Kind::Text, s_.substr(text_start_, end - text_start_), {}, {}, false});
    text_start_ = end;
  }

  // Ends any pending text at `start`, records the token and resumes both scanning and text
  // collection at `end`.
  void push(Kind kind, std::size_t start, std::size_t end) {
    flush_text(start);
    tokens_.push_back({kind, s_.substr(start, end - start), {}, {}, false});
    pos_ = text_start_ = end;
  }

  // Index just past `what`, or the input's end when it does not occur, so an unclosed construct
  // runs to the end.
  std::size_t find_or_end(std::string_view what, std::size_t from) const {
    std::size_t at = s_.find(what, from);
    return at == std::string_view::npos ? s_.size() : at + what.size();
  }

  // A '<' that starts no recognised construct, or is the last character, stays part of the text.
  void step() {
    if (s_[pos_] != '<' || pos_ + 1 >= s_.size()) {
      ++pos_;
      return;
    }
    char n = s_[pos_ + 1];
    if (is_alpha(n)) return start_tag();
    if (n == '/') {
      if (pos_ + 2 < s_.size() && is_alpha(s_[pos_ + 2])) return end_tag();
      if (pos_ + 2 < s_.size() && s_[pos_ + 2] == '>') return push(Kind::Bang, pos_, pos_ + 3);  // "</>" is dropped
      return push(Kind::Bang, pos_, find_or_end(">", pos_ + 2));                                 // bogus comment
    }
    if (n == '!') {
      if (s_.substr(pos_, 4) == "<!--") return comment();
      if (iequals_prefix(s_, pos_ + 2, "doctype")) return push(Kind::Doctype, pos_, find_or_end(">", pos_));
      // Outside svg and math, `<![CDATA[` is only a bogus comment and ends at the first '>'.
      if (foreign_depth_ > 0 && s_.substr(pos_, 9) == "<![CDATA[") return push(Kind::Cdata, pos_, find_or_end("]]>", pos_));
      return push(Kind::Bang, pos_, find_or_end(">", pos_ + 2));
    }
    // `<?` runs to the first '>', whatever comes before it.
    if (n == '?') return push(Kind::Pi, pos_, find_or_end(">", pos_ + 2));
    ++pos_;
  }

  void comment() {
    std::size_t body = pos_ + 4;
    // "<!-->" and "<!--->" end at once, as the parser has it.
    if (s_.substr(body, 1) == ">") return push(Kind::Comment, pos_, body + 1);
    if (s_.substr(body, 2) == "->") return push(Kind::Comment, pos_, body + 2);
    std::size_t end = s_.size();
    // Without a closing sequence the comment runs to the end of the input.
    for (std::size_t i = body; i + 2 < s_.size() + 1 && i < s_.size(); ++i) {
      if (s_.substr(i, 3) == "-->") { end = i + 3; break; }
      if (s_.substr(i, 4) == "--!>") { end = i + 4; break; }
    }
    push(Kind::Comment, pos_, end);
  }

  // Reads a tag's name and attributes from just after "<" or "</"; returns the index after ">",
  // or npos when the input ends inside the tag.
  std::size_t read_tag(Token& t, std::size_t i) {
    std::size_t name_start = i;
    while (i < s_.size() && !is_ws(s_[i]) && s_[i] != '/' && s_[i] != '>') ++i;
    t.name = lowered(s_.substr(name_start, i - name_start));
    // The name runs up to white space, '/' or '>'; between attributes, a '/' that is not followed
    // by '>' is skipped.
    while (i < s_.size()) {
      while (i < s_.size() && (is_ws(s_[i]) || (s_[i] == '/' && s_.substr(i, 2) != "/>"))) ++i;
      if (i >= s_.size()) break;
      if (s_[i] == '>') return i + 1;
      if (s_.substr(i, 2) == "/>") {
        t.self_closing = true;
        return i + 2;
      }
      Attr a;
      // The first character is taken into the name even when it is '=', so `<a =x>` has an
      // attribute named `=x`.
      std::size_t an = i++;
      while (i < s_.size() && !is_ws(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=') ++i;
      a.name = s_.substr(an, i - an);
      std::size_t j = i;
      while (j < s_.size() && is_ws(s_[j])) ++j;
      if (j < s_.size() && s_[j] == '=') {
        a.has_value = true;
        i = j + 1;
        while (i < s_.size() && is_ws(s_[i])) ++i;
        if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
          char q = s_[i];
          std::size_t end = s_.find(q, i + 1);
          // A missing closing quote runs the value to the end of the input, which makes the tag
          // unterminated.
          if (end == std::string_view::npos) end = s_.size();
          a.value = s_.substr(i + 1, end - i - 1);
          i = std::min(end + 1, s_.size());
        } else {
          // An unquoted value ends only at white space or '>', so in `href=a/b/>` the value is
          // `a/b/` and the tag is not self-closing.
          std::size_t vs = i;
          while (i < s_.size() && !is_ws(s_[i]) && s_[i] != '>') ++i;
          a.value = s_.substr(vs, i - vs);
        }
      }
      t.attrs.push_back(a);
    }
    return std::string_view::npos;
  }

  // The parser discards a tag that the input ends inside of.
  bool unterminated(std::size_t start, std::size_t end) {
    if (end != std::string_view::npos) return false;
    push(Kind::Unterminated, start, s_.size());
    return true;
  }

  void start_tag() {
    Token t{Kind::Start, {}, {}, {}, false};
    std::size_t start = pos_;
    std::size_t end = read_tag(t, pos_ + 1);
    if (unterminated(start, end)) return;
    t.text = s_.substr(start, end - start);
    flush_text(start);
    pos_ = text_start_ = end;
    // Name and flag are copied before the token is moved into the list.
    std::string name = t.name;
    bool self_closing = t.self_closing;
    tokens_.push_back(std::move(t));
    if (name == "svg" || name == "math") {
      if (!self_closing) ++foreign_depth_;
      return;
    }
    // Inside svg or math no element starts raw text. Outside them, script, style and the other
    // listed elements take everything up to their own end tag as one Raw token, and plaintext
    // takes the rest of the input.
    if (foreign_depth_ > 0) return;
    if (name == "script" || name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
        name == "noframes" || name == "noscript" || name == "textarea" || name == "title") {
      raw_text(name);
    } else if (name == "plaintext") {
      push(Kind::Raw, pos_, s_.size());
    }
  }

  // Looks for the first `</name`, matched case-insensitively and followed by white space, '/', '>'
  // or the end, so `</scripts>` inside a script does not end it. The end tag itself is left for
  // step to read as an End token.
  void raw_text(const std::string& name) {
    std::size_t i = pos_;
    while (true) {
      std::size_t lt = s_.find("</", i);
      if (lt == std::string_view::npos) {
        i = s_.size();
        break;
      }
      std::size_t after = lt + 2 + name.size();
      if (iequals_prefix(s_, lt + 2, name) && (after >= s_.size() || is_ws(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
        i = lt;
        break;
      }
      i = lt + 2;
    }
    // Empty raw text, as in `<style></style>`, yields no token.
    if (i > pos_) push(Kind::Raw, pos_, i);
  }

  void end_tag() {
    Token t{Kind::End, {}, {}, {}, false};
    std::size_t start = pos_;
    std::size_t end = read_tag(t, pos_ + 2);
    if (unterminated(start, end)) return;
    t.text = s_.substr(start, end - start);
    flush_text(start);
    pos_ = text_start_ = end;
    // Only an svg or math end tag leaves foreign content, and only while inside it.
    if ((t.name == "svg" || t.name == "math") && foreign_depth_ > 0) --foreign_depth_;
    tokens_.push_back(std::move(t));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t text_start_ = 0;
  int foreign_depth_ = 0;
  std::vector<Token> tokens_;
};

bool is_block(const Token& t) { return (t.kind == Kind::Start || t.kind == Kind::End) && one_of(t.name, kBlock); }

// Only these references are decoded in a style attribute; anything else leaves it unminified.
std::optional<std::string> decode_simple_entities(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out.push_back(v[i]);
      continue;
    }
    static const std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}, {"&#34;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
    bool matched = false;
    for (const auto& [name, ch] : kNamed) {
      if (v.substr(i, name.size()) == name) {
        out.push_back(ch);
        i += name.size() - 1;
        matched = true;
        break;
      }
    }
    // Example: `a&amp;b` decodes to `a&b`, while `&nbsp;` or a lone '&' gives nullopt.
    if (!matched) return std::nullopt;
  }
  return out;
}

// Only '&' is encoded here; quotes are left to write_attribute_value, which chooses the quoting.
std::string encode_attribute(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

// Picks the shortest form. The value goes unquoted when it is non-empty, outside foreign content
// and free of white space, quotes, '=', '<', '>' and '`'. Otherwise it takes double quotes, or
// single quotes when it holds '"', or double quotes with each '"' as `&quot;` when it holds both.
// Example: `it's "x"` is written `"it's &quot;x&quot;"`.
void write_attribute_value(std::string& out, std::string_view raw, bool foreign) {
  bool unquotable = !raw.empty() && !foreign;
  bool has_dq = false, has_sq = false;
  for (char c : raw) {
    if (is_ws(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`') unquotable = false;
    has_dq = has_dq || c == '"';
    has_sq = has_sq || c == '\'';
  }
  out.push_back('=');
  if (unquotable) {
    out.append(raw);
  } else if (!has_dq) {
    out.push_back('"');
    out.append(raw);
    out.push_back('"');
  } else if (!has_sq) {
    out.push_back('\'');
    out.append(raw);
    out.push_back('\'');
  } else {
    out.push_back('"');
    for (char c : raw) {
      if (c == '"') out += "&quot;";
      else out.push_back(c);
    }
    out.push_back('"');
  }
}

// Owns the tokens and fills one table entry per token: texts_ for text output, and top_open_,
// reopens_ and pending_ from the tree model. o_ is a reference, so the options must outlive the
// Minifier.
class Minifier {
 public:
  Minifier(std::vector<Token> tokens, const Options& o, std::size_t size) : t_(std::move(tokens)), o_(o) {
    out_.reserve(size);
  }

  // track_open_elements needs quirks_ for table and p, prepare_texts reads the tree model's
  // tables, and emit reads texts_ through next_output.
  std::string run() {
    texts_.resize(t_.size());
    quirks_ = quirks_mode();
    track_open_elements();
    prepare_texts();
    for (std::size_t i = 0; i < t_.size(); ++i) emit(i);
    return std::move(out_);
  }

 private:
  // The same rule decides both output and neighbourhood, so a dropped comment never separates
  // white space from a tag.
  bool dropped(const Token& t) const {
    switch (t.kind) {
      case Kind::Comment: return !o_.keep_comments;
      case Kind::Bang: return o_.remove_bangs || t.text == "</>";
      case Kind::Pi: return o_.remove_processing_instructions;
      case Kind::Unterminated: return true;
      default: return false;
    }
  }

  // The nearest token before or after `i` that is neither dropped nor text.
  const Token* neighbour_tag(std::size_t i, int dir) const {
    for (long long j = static_cast<long long>(i) + dir; j >= 0 && j < static_cast<long long>(t_.size()); j += dir) {
      const Token& t = t_[static_cast<std::size_t>(j)];
      if (dropped(t)) continue;
      if (t.kind == Kind::Text) {
        bool blank = std::all_of(t.text.begin(), t.text.end(), is_ws);
        if (blank) continue;
        return nullptr;  // text meets text: the space may render
      }
      return &t;
    }
    return nullptr;
  }

  // The innermost open element before each token, as far as the tokens tell: an end tag may
  // only be omitted when it closes that element, so that nothing left open inside it (an
  // unclosed <a>, say) is re-opened elsewhere by the parser. Formatting elements closed
  // implicitly stay on the parser's list of active formatting elements and are re-opened by the
  // next text, white space included, or inline start tag: `pending_` marks where that would
  // happen, since white space there decides which element the next blocks land in.
  void track_open_elements() {
    // Each pushed element gets a fresh id; names and open are indexed by it, so an id in active
    // stays valid after its element leaves the stack.
    struct Open {
      std::string_view name;
      int id;
      unsigned cls;
    };
    std::vector<Open> stack;
    std::vector<int> active;  // ids of active formatting elements; -1 is a scope marker
    std::vector<std::string_view> names;  // by id
    std::vector<char> open;               // by id: on the stack
    int foreign = 0;
    auto push = [&](std::string_view name, unsigned cls) {
      names.push_back(name);
      open.push_back(1);
      stack.push_back({name, static_cast<int>(names.size()) - 1, cls});
      return stack.back().id;
    };
    // Marks every element from `from` to the top as closed, then removes them.
    auto erase_from = [&](std::vector<Open>::iterator from) {
      for (auto it = from; it != stack.end(); ++it) open[static_cast<std::size_t>(it->id)] = 0;
      stack.erase(from, stack.end());
    };
    auto on_stack = [&](int id) { return open[static_cast<std::size_t>(id)] != 0; };
    // Index just after the last scope marker, or 0 when there is none; only entries from there on
    // are re-opened or closed by name.
    auto after_marker = [&]() {
      auto it = std::find(active.rbegin(), active.rend(), -1);
      return static_cast<std::size_t>(active.rend() - it);
    };
    auto needs_reopening = [&]() {
      if (active.empty()) return false;
      for (std::size_t k = after_marker(); k < active.size(); ++k) {
        if (!on_stack(active[k])) return true;
      }
      return false;
    };
    // Each re-opened element is pushed anew with a new id, and that id replaces the old one in
    // active.
    auto reopen = [&]() {
      if (active.empty()) return;
      for (std::size_t k = after_marker(); k < active.size(); ++k) {
        if (on_stack(active[k])) continue;
        std::string_view name = names[static_cast<std::size_t>(active[k])];
        active[k] = push(name, classify(name));
      }
    };
    // Pops through the innermost open `name`; false when none is open.
    auto pop_through = [&](std::string_view name, std::size_t i) {
      auto it = std::find_if(stack.rbegin(), stack.rend(), [name](const Open& o) { return o.name == name; });
      if (it == stack.rend()) return false;
      // Formatting elements popped above the target mark token i: the parser re-opens them later,
      // so white space after this end tag is not at a block edge.
      for (auto inner = stack.rbegin(); inner != it; ++inner) {
        if (inner->cls & kFormattingTag) reopens_[i] = true;
      }
      // Every cell, caption or object closed here, implicitly or not, takes the formatting
      // elements opened inside it off the list.
      for (auto popped = stack.rbegin(); popped != std::next(it); ++popped) {
        if (!(popped->cls & kMarkerTag)) continue;
        auto marker = std::find(active.rbegin(), active.rend(), -1);
        // Erases from the last marker, the marker included, to the end; without a marker the whole
        // list goes.
        active.erase(marker == active.rend() ? active.begin() : std::next(marker).base(), active.end());
      }
      // Removes the found element and everything above it.
      erase_from(std::next(it).base());
      return true;
    };
    // Searches active from the innermost entry back to the last marker. An entry whose element was
    // already closed implicitly is only taken off the list, and with no entry at all the end tag
    // pops like any other.
    auto close_formatting = [&](std::string_view name, std::size_t i) {
      for (std::size_t k = active.size(); k-- > after_marker();) {
        if (names[static_cast<std::size_t>(active[k])] != name) continue;
        int id = active[k];
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
        if (!on_stack(id)) return true;
        auto at = std::find_if(stack.begin(), stack.end(), [id](const Open& o) { return o.id == id; });
        // With a block open inside it the parser moves that block out of the formatting element
        // and keeps it open; only the formatting element itself leaves the stack.
        if (std::any_of(std::next(at), stack.end(), [](const Open& o) { return (o.cls & kSpecialTag) != 0; })) {
          open[static_cast<std::size_t>(id)] = 0;
          stack.erase(at);
        } else {
          pop_through(name, i);
        }
        return true;
      }
      return pop_through(name, i);
    };

    // Each table gets one entry per token.
    top_open_.resize(t_.size());
    reopens_.assign(t_.size(), false);
    pending_.assign(t_.size(), false);
    for (std::size_t i = 0; i < t_.size(); ++i) {
      // Recorded before the token acts, so end_tag_omittable can compare an end tag with the
      // element it would close.
      top_open_[i] = stack.empty() ? std::string_view() : stack.back().name;
      const Token& t = t_[i];
      // Set where the next text or inline start tag would re-open formatting elements;
      // prepare_texts keeps a space there.
      if (foreign == 0) pending_[i] = needs_reopening();
      if (t.kind == Kind::Text) {
        // Any text, white space included, re-opens the formatting elements.
        if (foreign == 0 && pending_[i]) reopen();
      } else if (t.kind == Kind::Start) {
        bool is_foreign_root = t.name == "svg" || t.name == "math";
        // Inside svg or math only nested svg and math roots are tracked; other start tags change
        // nothing.
        if (foreign > 0 || is_foreign_root) {
          if (is_foreign_root && !t.self_closing) {
            if (foreign == 0) reopen();
            ++foreign;
            push(t.name, 0);
          }
          continue;
        }
        const unsigned cls = classify(t.name);
        // A block start closes an open p first, so that a later "</p>" meets no open p and
        // makes an empty paragraph of its own: that end tag must stay.
        if ((cls & kClosesPTag) && !(quirks_ && t.name == "table")) close_open_p(stack, erase_from);
        // Inline start tags re-open pending formatting elements before they are pushed; blocks and
        // the kNoReopen elements do not.
        if (!(cls & (kBlockTag | kNoReopenTag))) {
          // A second <a> (or <nobr>) first closes the one still active.
          if (t.name == "a" || t.name == "nobr") close_formatting(t.name, i);
          reopen();
        }
        // Void elements never go on the stack, so they never show up as top_open_.
        if (cls & kVoidTag) continue;
        int id = push(t.name, cls);
        if (cls & kFormattingTag) active.push_back(id);
        // The marker goes after the element's own entry, so formatting elements opened inside it
        // lie after the marker.
        if (cls & kMarkerTag) active.push_back(-1);
      } else if (t.kind == Kind::End) {
        // Within foreign content only svg and math end tags count.
        if (foreign > 0 && t.name != "svg" && t.name != "math") continue;
        if ((t.name == "svg" || t.name == "math") && foreign > 0) --foreign;
        if (classify(t.name) & kFormattingTag) {
          close_formatting(t.name, i);
          continue;
        }
        pop_through(t.name, i);
      }
    }
    open_at_end_ = stack.empty() ? std::string_view() : stack.back().name;
  }

  // Whether the parser would take the document in quirks mode, where a table does not close
  // an open p. Leaning to quirks only costs an omitted end tag.
  bool quirks_mode() const {
    // Leading comments and blank text are skipped. Any first token other than a doctype means
    // quirks, and so does having no token at all.
    for (const Token& t : t_) {
      if (t.kind == Kind::Comment || (t.kind == Kind::Text && std::all_of(t.text.begin(), t.text.end(), is_ws))) continue;
      if (t.kind != Kind::Doctype) return true;
      // A Doctype token starts with `<!doctype` in some case, nine characters, and the rest is
      // lowered and trimmed. Example: `<!DOCTYPE html>` gives `html`, so no quirks.
      std::string body = lowered(t.text.substr(9));  // after "<!doctype"
      if (!body.empty() && body.back() == '>') body.pop_back();
      std::size_t a = body.find_first_not_of(" \t\n\r\f");
      std::size_t b = body.find_last_not_of(" \t\n\r\f");
      body = a == std::string::npos ? std::string() : body.substr(a, b - a + 1);
      if (body == "html") return false;
      if (!body.starts_with("html")) return true;
      // XHTML 1.x and HTML 4.01 with its system identifier are no worse than limited quirks.
      if (body.find("xhtml 1.") != std::string::npos) return false;
      return !(body.find("//dtd html 4.01") != std::string::npos && body.find("http://www.w3.org/tr/html4/") != std::string::npos);
    }
    return true;
  }

  // Pops an open p and what is inside it, unless a button-scope boundary comes first.
  template <class Stack, class Erase>
  static void close_open_p(Stack& stack, const Erase& erase_from) {
    // The search stops at the first button-scope element, such as td or button, because a p
    // outside it is not in scope.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (it->name == "p") {
        erase_from(std::next(it).base());
        return;
      }
      if (it->cls & kButtonScopeTag) return;
    }
  }

  // True when the document ends inside an element whose content is inline: its trailing
  // space could render.
  bool ends_inline() const { return !open_at_end_.empty() && !one_of(open_at_end_, kBlock); }

  // First pass: the output of every text token, collapsed and trimmed by its context.
  void prepare_texts() {
    int keep_depth = 0;  // inside pre, textarea, …
    // True when the output already ends in a space from earlier text, so a later white-space run
    // adds no second one across dropped tokens; any kept tag resets it.
    bool space_pending_from_previous = false;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      const Token& t = t_[i];
      if (t.kind == Kind::Start) {
        if (one_of(t.name, kPreformatted)) ++keep_depth;
        space_pending_from_previous = false;
        continue;
      }
      if (t.kind == Kind::End) {
        if (one_of(t.name, kPreformatted) && keep_depth > 0) --keep_depth;
        space_pending_from_previous = false;
        continue;
      }
      if (t.kind != Kind::Text) {
        if (!dropped(t)) space_pending_from_previous = false;
        continue;
      }
      // Inside pre, textarea, listing or plaintext the text is kept byte for byte; nesting is
      // counted.
      if (keep_depth > 0) {
        texts_[i] = std::string(t.text);
        space_pending_from_previous = false;
        continue;
      }
      // Every run of white space between words becomes one space; leading and trailing runs are
      // removed here and put back below by context.
      std::string s;
      bool in_space = false;
      for (char c : t.text) {
        if (is_ws(c)) {
          in_space = true;
          continue;
        }
        if (in_space && !s.empty()) s.push_back(' ');
        in_space = false;
        s.push_back(c);
      }
      bool trailing = in_space;
      bool leading = !t.text.empty() && is_ws(t.text.front());
      if (s.empty()) {
        // White space alone: kept as one space only between inline neighbours.
        leading = trailing = false;
        // Example: in `<div> </div>` both neighbours are blocks and the space goes; in `</b> <i>`
        // neither is, and one space stays.
        const Token* before = neighbour_tag(i, -1);
        const Token* after = neighbour_tag(i, +1);
        bool block_edge = (before == nullptr && i == 0) || (before && is_block(*before)) || (after && is_block(*after)) ||
                          (after == nullptr && next_is_end(i) && !ends_inline());
        // After an end tag that makes the parser re-open formatting elements, the space lands
        // inside them and may render.
        if (before && reopens_[static_cast<std::size_t>(before - t_.data())]) block_edge = false;
        if (!block_edge && !space_pending_from_previous && !t.text.empty()) s.push_back(' ');
        // Where re-opening is pending, the space also decides where the next block lands, so one
        // is kept even at a block edge.
        if (pending_[i] && s.empty() && !t.text.empty()) s.push_back(' ');
        space_pending_from_previous = !s.empty();
        texts_[i] = std::move(s);
        continue;
      }
      if (leading) {
        const Token* before = neighbour_tag(i, -1);
        // With only dropped tokens before it, the text starts the document and its leading space
        // goes.
        bool block_edge = (before && is_block(*before)) || (before == nullptr && previous_is_start(i));
        if (before && reopens_[static_cast<std::size_t>(before - t_.data())]) block_edge = false;
        if (!block_edge && !space_pending_from_previous) s = " " + s;
      }
      if (trailing) {
        const Token* after = neighbour_tag(i, +1);
        bool block_edge = (after && is_block(*after)) || (after == nullptr && next_is_end(i) && !ends_inline());
        // Text in the head starts the body there, and the "</head>" and "<body>" that follow are
        // ignored: they are no boundary the space could be dropped at.
        if (top_open_[i] == "head") block_edge = false;
        if (!block_edge) s.push_back(' ');
      }
      space_pending_from_previous = !s.empty() && s.back() == ' ';
      texts_[i] = std::move(s);
    }
  }

  // True when every token before i is dropped.
  bool previous_is_start(std::size_t i) const {
    for (std::size_t j = i; j-- > 0;) {
      if (!dropped(t_[j])) return false;
    }
    return true;
  }
  // True when every token after i is dropped.
  bool next_is_end(std::size_t i) const {
    for (std::size_t j = i + 1; j < t_.size(); ++j) {
      if (!dropped(t_[j])) return false;
    }
    return true;
  }

  // The next token that produces output, or null at the end.
  const Token* next_output(std::size_t i) const {
    for (std::size_t j = i + 1; j < t_.size(); ++j) {
      const Token& t = t_[j];
      if (dropped(t)) continue;
      // Text that prepare_texts emptied is no output, so this must run after prepare_texts.
      if (t.kind == Kind::Text && texts_[j].empty()) continue;
      return &t;
    }
    return nullptr;
  }

  // An end tag is omittable only when it would close the innermost open element, outside foreign
  // content and without keep_closing_tags. The per-element rules then depend on the next output.
  // Example: in `<li>a</li><li>` the first `</li>` goes, because the next output is an li start.
  bool end_tag_omittable(const std::string& name, std::size_t i) const {
    // foreign_depth_ is the counter emit keeps, so this relies on emit having written every
    // earlier token.
    if (o_.keep_closing_tags || foreign_depth_ > 0) return false;
    if (top_open_[i] != name) return false;
    if (name == "html" || name == "body" || name == "head") return true;
    const Token* next = next_output(i);
    // Template contents are parsed apart; their end tags stay.
    if (next && next->kind == Kind::End && next->name == "template") return false;
    bool at_parent_end = next == nullptr || next->kind == Kind::End;
    std::string_view following = next && next->kind == Kind::Start ? std::string_view(next->name) : std::string_view();
    if (name == "li") return following == "li" || at_parent_end;
    if (name == "dt") return following == "dt" || following == "dd";
    if (name == "dd") return following == "dd" || following == "dt" || at_parent_end;
    if (name == "rt" || name == "rp") return following == "rt" || following == "rp" || at_parent_end;
    if (name == "optgroup") return following == "optgroup" || following == "hr" || at_parent_end;
    if (name == "option") return following == "option" || following == "optgroup" || following == "hr" || at_parent_end;
    if (name == "thead") return following == "tbody" || following == "tfoot";
    if (name == "tbody") return following == "tbody" || following == "tfoot" || at_parent_end;
    if (name == "tfoot") return at_parent_end;
    if (name == "tr") return following == "tr" || at_parent_end;
    if (name == "td" || name == "th") return following == "td" || following == "th" || at_parent_end;
    if (name == "p") {
      // Before a start tag, the end tag may go only when that tag itself closes a p, and in quirks
      // mode table does not.
      if (!following.empty()) return closes_p(following) && !(quirks_ && following == "table");
      if (!at_parent_end) return false;
      // The parent is what the end tag after us closes.
      if (next == nullptr) return true;
      // A custom element, one with '-' in its name, or one of kPKeepsBeforeParentEnd keeps the p
      // end tag.
      return !one_of(std::string_view(next->name), kPKeepsBeforeParentEnd) && next->name.find('-') == std::string::npos;
    }
    return false;
  }

  // The tag name is taken from the source with its case kept, and attribute names are written as
  // in the source. An attribute with no value or an empty one is written bare, so `disabled=""`
  // becomes `disabled`.
  void emit_start(const Token& t) {
    bool foreign = foreign_depth_ > 0 || t.name == "svg" || t.name == "math";
    out_.push_back('<');
    out_.append(t.text.substr(1, t.name.size()));
    for (const auto& a : t.attrs) {
      out_.push_back(' ');
      out_.append(a.name);
      if (!a.has_value || a.value.empty()) continue;
      if (o_.minify_css && lowered(a.name) == "style") {
        if (auto decoded = decode_simple_entities(a.value)) {
          std::string css = minify_css(*decoded, true);
          // A style that minifies to nothing is written as a bare attribute name.
          if (css.empty()) {
            continue;
          }
          write_attribute_value(out_, encode_attribute(css), foreign);
          continue;
        }
      }
      write_attribute_value(out_, a.value, foreign);
    }
    // Self-closing slashes are kept only in svg and math.
    if (t.self_closing && foreign) out_.append("/");
    out_.push_back('>');
    if (t.name == "svg" || t.name == "math") {
      if (!t.self_closing) ++foreign_depth_;
    }
    // Every start tag sets current_raw_, so the Raw token right after a script or style start
    // knows its element.
    current_raw_ = t.name;
    style_is_css_ = t.name == "style" && foreign_depth_ == 0 && style_type_is_css(t);
  }

  // The first type attribute decides: empty or text/css counts as CSS, and no type attribute at
  // all does too.
  static bool style_type_is_css(const Token& t) {
    for (const auto& a : t.attrs) {
      if (lowered(a.name) != "type") continue;
      std::string v = lowered(a.value);
      return v.empty() || v == "text/css";
    }
    return true;
  }

  void emit(std::size_t i) {
    const Token& t = t_[i];
    if (dropped(t)) return;
    switch (t.kind) {
      case Kind::Text: out_.append(texts_[i]); return;
      case Kind::Raw:
        // Only CSS in a style element is minified; script and other raw text go out as written.
        if (current_raw_ == "style" && style_is_css_ && o_.minify_css) out_.append(minify_css(t.text));
        else out_.append(t.text);
        return;
      case Kind::Start: emit_start(t); return;
      case Kind::End: {
        if ((t.name == "svg" || t.name == "math") && foreign_depth_ > 0) {
          --foreign_depth_;
          out_.append("</");
          out_.append(t.text.substr(2, t.name.size()));
          out_.push_back('>');
          return;
        }
        // A written end tag loses any attributes and white space it had, so `</div >` becomes
        // `</div>`.
        if (end_tag_omittable(t.name, i)) return;
        out_.append("</");
        out_.append(t.text.substr(2, t.name.size()));
        out_.push_back('>');
        return;
      }
      // Comments, doctypes, kept bangs, processing instructions and CDATA go out verbatim.
      default: out_.append(t.text); return;
    }
  }

  // top_open_ and open_at_end_ view names held in these tokens.
  std::vector<Token> t_;
  const Options& o_;
  std::vector<std::string> texts_;
  std::vector<std::string_view> top_open_;
  std::vector<bool> reopens_;
  std::vector<bool> pending_;
  bool quirks_ = false;
  std::string_view open_at_end_;
  std::string out_;
  std::string current_raw_;
  bool style_is_css_ = false;
  // Separate from the Tokenizer's counter; emit_start and emit advance it as tokens are written.
  int foreign_depth_ = 0;
};

}  // namespace

// The tokens are moved into the Minifier, and `html` must stay alive while it runs, since the
// tokens view into it.
std::string minify_html(std::string_view html, const Options& options) {
  Tokenizer tokenizer(html);
  Minifier minifier(tokenizer.run(), options, html.size());
  return minifier.run();
}

}  // namespace htmlmin
