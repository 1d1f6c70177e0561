// Markdown (already through the pre-passes) to HTML: our own writer over cmark-gfm's tree.
// Headings get ids and table-of-contents entries, code blocks are highlighted, and math, task
// markers, tables, footnotes and images take our fixed forms; the rest is CommonMark's reference
// HTML. Used by the renderer's entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmor::markdown {

// One heading of a rendered text; the table of contents is flat, in document order.
struct TocItem {
  std::uint32_t level = 0;
  std::string id;
  std::string text;
  bool operator==(const TocItem&) const = default;
};

struct EventOptions {
  // Off: a code block with a language keeps its class but is written unhighlighted.
  bool highlight = true;
};

struct EventsResult {
  std::string html;
  std::vector<TocItem> toc;
};

// The HTML and toc of `text`. Never fails: any input gives some HTML.
EventsResult render_markdown_events(std::string_view text, const EventOptions& options = {});

// The id for the next heading whose slug is `base`: base itself the first time, then base-2,
// base-3, … (a suffixed id is not checked again).
std::string unique_heading_id(std::unordered_map<std::string, std::uint32_t>& seen, std::string_view base);

}  // namespace pelmor::markdown
