/*
 * Produces a RenderedMarkdown from source text. Shortcode expansion and then internal-link
 * resolution run on a copy, but only when the matching callable is set. The result is then
 * converted, and split at the summary marker if the text has one. With the marker, the text before
 * it is rendered twice: once alone for the summary, and once joined to the rest for the content
 * and toc.
 */
#include "markdown/markdown.h"

namespace pelmor::markdown {
namespace {

constexpr std::string_view kSummaryMarker = "<!-- more -->";

RenderedMarkdown convert(std::string_view text) {
  RenderedMarkdown out;
  // Only the first marker splits the text; any later marker stays in the content text.
  std::size_t marker = text.find(kSummaryMarker);
  if (marker == std::string_view::npos) {
    EventsResult all = render_markdown_events(text);
    out.html = std::move(all.html);
    out.toc = std::move(all.toc);
    return out;
  }
  std::string_view before = text.substr(0, marker);
  std::string_view after = text.substr(marker + kSummaryMarker.size());
  out.summary = render_markdown_events(before).html;
  std::string content;
  // The newline replaces the removed marker, so the lines on either side of it don't run together
  // into one line.
  content.reserve(before.size() + 1 + after.size());
  content.append(before).append("\n").append(after);
  EventsResult all = render_markdown_events(content);
  out.html = std::move(all.html);
  out.toc = std::move(all.toc);
  return out;
}

}  // namespace

RenderedMarkdown render_markdown_with(std::string_view source, const MarkdownOptions& options) {
  // With neither callable set, no copy of the source is made.
  if (!options.shortcode_handler && !options.link_resolver) return convert(source);
  std::string text(source);
  if (options.shortcode_handler) text = expand_shortcodes(text, options.shortcode_handler);
  // Links are resolved after shortcodes expand, so a "(@/" in a handler's output is resolved too.
  if (options.link_resolver) text = resolve_internal_links(text, options.link_resolver);
  return convert(text);
}

RenderedMarkdown render_markdown(std::string_view source) { return convert(source); }

std::string markdown_to_html(std::string_view source) { return std::move(render_markdown(source).html); }

}  // namespace pelmor::markdown
