/*
 * Rewrites Markdown before parsing. Shortcodes become their handler's HTML, and "(@/…" link
 * targets become resolved URLs. split_code_fences cuts the text into text and code segments.
 * rewrite_text_segments copies code segments unchanged and hands each text segment to a rewriter
 * that appends to one output string. Shortcode calls are parsed into a name and a JSON object of
 * string arguments before the handler sees them. A shortcode or link that fails to parse, or that
 * its callable rejects, is left as written.
 */
#include "markdown/prepass.h"

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace pelmor::markdown {
namespace {

// Byte length of the character at `pos` (a maximal ill-formed prefix counts as one).
std::size_t char_len(std::string_view s, std::size_t pos) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) return 1;
  std::size_t next = pos;
  // decode_next moves `next` past one character, so the difference is that character's byte
  // length.
  utf8::decode_next(s, next);
  return next - pos;
}

// Decodes the character at `pos` into `cp` and returns its byte length.
std::size_t peek_char(std::string_view s, std::size_t pos, char32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t next = pos;
  cp = utf8::decode_next(s, next);
  return next - pos;
}

std::size_t skip_white_space(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    char32_t cp;
    std::size_t n = peek_char(s, pos, cp);
    if (!is_white_space(cp)) break;
    pos += n;
  }
  return pos;
}

// Position of the first white-space character at or after `pos`, or the end.
std::size_t find_white_space(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    char32_t cp;
    std::size_t n = peek_char(s, pos, cp);
    if (is_white_space(cp)) return pos;
    pos += n;
  }
  return s.size();
}

// `end` trails just past the last non-white-space character, so "  a b " gives "a b", and all
// white space gives an empty view.
std::string_view trim(std::string_view s) {
  std::size_t start = skip_white_space(s, 0);
  std::size_t end = start;
  for (std::size_t pos = start; pos < s.size();) {
    char32_t cp;
    std::size_t n = peek_char(s, pos, cp);
    pos += n;
    if (!is_white_space(cp)) end = pos;
  }
  return s.substr(start, end - start);
}

// Only ASCII letters are folded; other bytes must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool starts_at(std::string_view s, std::size_t pos, std::string_view what) {
  // Requires pos <= s.size(), or the subtraction wraps.
  return s.size() - pos >= what.size() && s.compare(pos, what.size(), what) == 0;
}

// Calls the handler for a parsed call; the HTML when it returns some.
std::optional<std::string> call_handler(const ShortcodeHandler& handler, std::string_view inner,
                                        std::optional<std::string_view> body) {
  // An unparsable call and a handler error both give nullopt, so the caller copies the original
  // text.
  auto call = parse_shortcode_call(trim(inner));
  if (!call) return std::nullopt;
  nlohmann::json args = parse_shortcode_args(call->second);
  auto outcome = handler(call->first, args, body);
  if (!outcome.ok()) return std::nullopt;
  return std::move(outcome).value();
}

struct Replacement {
  std::string html;
  std::size_t resume = 0;  // first byte after the shortcode
};

std::optional<Replacement> try_inline_shortcode(std::string_view seg, std::size_t i,
                                                const ShortcodeHandler& handler) {
  std::size_t close = seg.find(">}}", i);
  if (close == std::string_view::npos) return std::nullopt;
  // The call ends at the first ">}}" after the opener, which can't overlap "{{<".
  auto html = call_handler(handler, seg.substr(i + 3, close - (i + 3)), std::nullopt);
  if (!html) return std::nullopt;
  return Replacement{std::move(*html), close + 3};
}

std::optional<Replacement> try_block_shortcode(std::string_view seg, std::size_t i,
                                               const ShortcodeHandler& handler) {
  std::size_t close = seg.find("%}}", i);
  // In "{{%}}" the "%}}" overlaps the opener at i+2, which would give a negative inner length.
  if (close == std::string_view::npos || close < i + 3) return std::nullopt;
  std::string_view inner = seg.substr(i + 3, close - (i + 3));
  if (!parse_shortcode_call(trim(inner))) return std::nullopt;
  std::size_t body_start = close + 3;
  // The first end tag closes the block; other tags in between are skipped, not nested.
  std::size_t j = body_start;
  while (j < seg.size()) {
    if (starts_at(seg, j, "{{%")) {
      std::size_t tag_close = seg.find("%}}", j);
      if (tag_close != std::string_view::npos) {
        if (tag_close < j + 3) return std::nullopt;
        // The end tag is matched trimmed and case-insensitively, so "{{% END %}}" also closes the
        // block.
        if (equals_ascii_ci(trim(seg.substr(j + 3, tag_close - (j + 3))), "end")) {
          // The body is the raw bytes between the opener's "%}}" and the end tag's "{{%".
          auto html = call_handler(handler, inner, seg.substr(body_start, j - body_start));
          if (!html) return std::nullopt;
          return Replacement{std::move(*html), tag_close + 3};
        }
        // A tag that isn't the end tag is jumped over whole.
        j = tag_close + 3;
        continue;
      }
    }
    j += char_len(seg, j);
  }
  // No end tag within this segment: the block stays literal, so a block never spans a code fence.
  return std::nullopt;
}

// After a failed attempt only one "{" is emitted, and scanning resumes at the next byte. So in
// "{{{< x >}}" the call is still found at the second brace.
void expand_segment(std::string_view seg, const ShortcodeHandler& handler, std::string& out) {
  std::size_t i = 0;
  while (i < seg.size()) {
    std::size_t brace = seg.find("{{", i);
    if (brace == std::string_view::npos) {
      out.append(seg.substr(i));
      return;
    }
    out.append(seg.substr(i, brace - i));
    i = brace;
    std::optional<Replacement> done;
    if (starts_at(seg, i, "{{<")) {
      done = try_inline_shortcode(seg, i, handler);
    } else if (starts_at(seg, i, "{{%")) {
      done = try_block_shortcode(seg, i, handler);
    }
    if (done) {
      out.append(done->html);
      // Handler output isn't rescanned, so shortcodes inside it stay literal.
      i = done->resume;
    } else {
      out.push_back(seg[i]);  // "{" is one byte; scanning goes on inside
      ++i;
    }
  }
}

// A target runs from "(@/" to the first ")" or white space. For example, "[a](@/blog/x.md)" passes
// "blog/x.md" to the resolver. The output resumes at the ")", so the closing parenthesis is kept.
void resolve_segment(std::string_view seg, const LinkResolver& resolver, std::string& out) {
  std::size_t i = 0;
  while (i < seg.size()) {
    std::size_t open = seg.find("(@/", i);
    if (open == std::string_view::npos) {
      out.append(seg.substr(i));
      return;
    }
    out.append(seg.substr(i, open - i));
    std::size_t start = open + 3;
    std::size_t end = start;
    while (end < seg.size()) {
      char32_t cp;
      std::size_t n = peek_char(seg, end, cp);
      if (cp == ')' || is_white_space(cp)) break;
      end += n;
    }
    auto url = resolver(trim(seg.substr(start, end - start)));
    if (url) {
      out.push_back('(');
      out.append(*url);
      i = end;
    } else {
      out.push_back('(');
      // On failure only "(" is written; the next search starts after it, so "@/" and the path are
      // copied as text.
      i = open + 1;
    }
  }
}

template <class Rewrite>
std::string rewrite_text_segments(std::string_view text, Rewrite&& rewrite) {
  std::string out;
  out.reserve(text.size());
  // The segments cover the text in order without gaps, so concatenating them rebuilds it exactly.
  for (const MarkdownSegment& seg : split_code_fences(text)) {
    if (seg.kind == SegmentKind::Code) {
      out.append(seg.text);
    } else {
      rewrite(seg.text, out);
    }
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t cp) {
  // The early returns settle ASCII in one or two comparisons; above that come NEL, no-break space
  // and the Unicode space and line/paragraph separators.
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Leading white space is limited to three bytes, then a run of at least three backticks or tildes
// is needed. "  ```js" gives {'`', 3}, and "    ```" gives none. Text after the run isn't checked.
FenceOpener scan_fence_opener(std::string_view line) {
  std::size_t pos = skip_white_space(line, 0);
  if (pos > 3 || pos >= line.size()) return {};
  char c = line[pos];
  if (c != '`' && c != '~') return {};
  std::size_t run = 0;
  while (pos + run < line.size() && line[pos + run] == c) ++run;
  if (run < 3) return {};
  return {c, run};
}

// Walks the text line by line, each line keeping its "\n". The example "a\n```\nb\n```\nc" gives
// Text "a\n", Code "```\nb\n```\n" and Text "c". An unclosed fence runs to the end as code.
std::vector<MarkdownSegment> split_code_fences(std::string_view text) {
  std::vector<MarkdownSegment> segments;
  std::size_t buffer_start = 0;
  bool inside = false;
  FenceOpener open;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t line_end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, line_end - pos);
    FenceOpener fence = scan_fence_opener(line);
    if (!inside) {
      if (fence.fence != 0) {
        if (pos > buffer_start) {
          segments.push_back({SegmentKind::Text, text.substr(buffer_start, pos - buffer_start)});
        }
        buffer_start = pos;
        inside = true;
        open = fence;
      }
    } else if (fence.fence == open.fence && fence.length >= open.length) {
      segments.push_back({SegmentKind::Code, text.substr(buffer_start, line_end - buffer_start)});
      buffer_start = line_end;
      inside = false;
    }
    pos = line_end;
  }
  if (text.size() > buffer_start) {
    segments.push_back({inside ? SegmentKind::Code : SegmentKind::Text, text.substr(buffer_start)});
  }
  return segments;
}

// The name is the first word and may hold only ASCII letters, digits, "-" and "_". The rest, with
// its leading white space skipped, is the argument text: " fig a=1 " gives ("fig", "a=1 ").
std::optional<std::pair<std::string, std::string>> parse_shortcode_call(std::string_view inner) {
  std::size_t start = skip_white_space(inner, 0);
  std::size_t split = find_white_space(inner, start);
  std::string_view name = inner.substr(start, split - start);
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  std::size_t rest = split;
  if (rest < inner.size()) rest = skip_white_space(inner, rest);
  return std::pair{std::string(name), std::string(inner.substr(rest))};
}

// Parsing stops at the first key not followed directly by "=". So "a=1 b c=2" yields only a, and
// "a = 1" yields nothing. A repeated key keeps its last value, and an unterminated quote takes the
// rest of the text.
nlohmann::json parse_shortcode_args(std::string_view text) {
  nlohmann::json args = nlohmann::json::object();
  std::size_t pos = 0;
  for (;;) {
    pos = skip_white_space(text, pos);
    std::size_t key_start = pos;
    while (pos < text.size()) {
      char32_t cp;
      std::size_t n = peek_char(text, pos, cp);
      if (cp == '=' || is_white_space(cp)) break;
      pos += n;
    }
    std::string_view key = text.substr(key_start, pos - key_start);
    if (key.empty() || pos >= text.size() || text[pos] != '=') break;
    ++pos;
    std::string value;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
      char quote = text[pos++];
      while (pos < text.size() && text[pos] != quote) {
        // A backslash takes the next whole character literally; a lone trailing backslash is kept.
        if (text[pos] == '\\' && pos + 1 < text.size()) {
          std::size_t n = char_len(text, pos + 1);
          value.append(text.substr(pos + 1, n));
          pos += 1 + n;
        } else {
          value.push_back(text[pos++]);
        }
      }
      if (pos < text.size()) ++pos;  // the closing quote
    } else {
      std::size_t end = find_white_space(text, pos);
      value.assign(text.substr(pos, end - pos));
      pos = end;
    }
    // JSON strings must be valid UTF-8; a stray byte becomes U+FFFD rather than an exception.
    std::string name = utf8::is_valid(key) ? std::string(key) : utf8::to_lossy(key);
    args[name] = utf8::is_valid(value) ? std::move(value) : utf8::to_lossy(value);
  }
  return args;
}

std::string expand_shortcodes(std::string_view text, const ShortcodeHandler& handler) {
  return rewrite_text_segments(
      text, [&](std::string_view seg, std::string& out) { expand_segment(seg, handler, out); });
}

std::string resolve_internal_links(std::string_view text, const LinkResolver& resolver) {
  return rewrite_text_segments(
      text, [&](std::string_view seg, std::string& out) { resolve_segment(seg, resolver, out); });
}

}  // namespace pelmor::markdown
