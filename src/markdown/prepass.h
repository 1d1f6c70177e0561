// What the Markdown renderer does to the source text before parsing: cutting it into fenced and
// unfenced runs, expanding shortcodes through a caller's handler and resolving "(@/…)" internal
// links through a caller's resolver. Fenced code is never rewritten. Nothing here fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace pelmor::markdown {

// A shortcode handler returns the HTML that replaces the shortcode, nothing to leave it as
// written, or an error (dropped; the shortcode also stays as written). `body` is present only
// for the block form.
using ShortcodeHandler = std::function<Result<std::optional<std::string>>(
    std::string_view name, const nlohmann::json& args, std::optional<std::string_view> body)>;

// A link resolver maps a content path ("blog/post.md#intro") to a site URL, or nothing.
using LinkResolver = std::function<std::optional<std::string>(std::string_view path)>;

enum class SegmentKind { Text, Code };

// A run of whole source lines; concatenating the segments gives back the source exactly.
struct MarkdownSegment {
  SegmentKind kind = SegmentKind::Text;
  std::string_view text;
};

struct FenceOpener {
  char fence = 0;  // '`' or '~'; 0 when the line is no fence line
  std::size_t length = 0;
};

// The fence character and run length when `line` opens or closes a fence: at most three bytes
// of white space, then a run of at least three backticks or tildes.
FenceOpener scan_fence_opener(std::string_view line);

// The source cut into fenced (`Code`) and other (`Text`) runs; an unterminated fence runs to the
// end. The views point into `text`.
std::vector<MarkdownSegment> split_code_fences(std::string_view text);

// The (name, argument text) of a shortcode's trimmed inner text, or nothing when the name is
// empty or holds a character other than ASCII letters, digits, "-" and "_".
std::optional<std::pair<std::string, std::string>> parse_shortcode_call(std::string_view inner);

// `key=value` pairs as a JSON object of strings; values may be quoted with " or ' (backslash
// escapes the next character). Reading stops at the first word without "=".
nlohmann::json parse_shortcode_args(std::string_view text);

// `text` with every inline (`{{< … >}}`) and block (`{{% … %}} … {{% end %}}`) shortcode outside
// fenced code replaced by the handler's HTML, where it returns some.
std::string expand_shortcodes(std::string_view text, const ShortcodeHandler& handler);

// `text` with the target of every "(@/path)" outside fenced code replaced by the resolver's URL,
// where it returns one.
std::string resolve_internal_links(std::string_view text, const LinkResolver& resolver);

// Unicode White_Space, as the pre-passes count it.
bool is_white_space(char32_t cp);

}  // namespace pelmor::markdown
