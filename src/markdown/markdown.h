// The Markdown renderer's entry points: the pre-passes (shortcodes, internal links), the split
// at the summary marker, and conversion to HTML with a table of contents. The renderer knows no
// site: everything site-specific arrives through the two optional callables. It never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/html_writer.h"
#include "markdown/prepass.h"

namespace pelmor::markdown {

// What the caller passes for one render; an empty callable is absent.
struct MarkdownOptions {
  ShortcodeHandler shortcode_handler;
  LinkResolver link_resolver;
};

struct RenderedMarkdown {
  std::string html;                    // the content
  std::vector<TocItem> toc;            // one entry per heading of the content, in order
  std::optional<std::string> summary;  // HTML before "<!-- more -->"; absent without the marker
};

// The full render: shortcodes, internal links, summary split and HTML conversion.
RenderedMarkdown render_markdown_with(std::string_view source, const MarkdownOptions& options);

// `render_markdown_with` without shortcodes and link resolution.
RenderedMarkdown render_markdown(std::string_view source);

// Only the content HTML of `render_markdown`.
std::string markdown_to_html(std::string_view source);

}  // namespace pelmor::markdown
