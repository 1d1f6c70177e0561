/*
 * Builds the flat page records that the output steps read: one per non-draft library page, then
 * one listing record per extra taxonomy, listing and virtual URL.
 */
#include "outputs/output_pages.h"

#include "core/utf8.h"
#include "outputs/html_text.h"
#include "outputs/output_context.h"

namespace pelmor::outputs {
namespace {

// "/tags/rust/" gives "tags/rust", and "/" gives an empty string.
std::string trim_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<OutputPage> build_output_pages(const ContentLibrary& library, const ExtraUrls& extra,
                                           const RenderedBodies* bodies) {
  std::vector<OutputPage> out;
  out.reserve(library.pages.size() + extra.taxonomies.size() + extra.listings.size() + extra.virtual_pages.size());
  RenderedBody scratch;
  for (const auto& [path, page] : library.pages) {
    if (page.front_matter.draft) continue;
    const FrontMatter& fm = page.front_matter;
    OutputPage record;
    record.url = page.url;
    if (page.is_index) {
      record.title = fm.title.value_or(page.url);
      record.description = fm.description;
      record.listing = true;
    } else {
      record.title = fm.title.value_or("Untitled");
      // A non-index page's description is the text of its rendered content when there is any, else
      // the Markdown summary of its body, else the front-matter description.
      if (!page.content.empty()) {
        record.description = strip_tags_to_words(page.content);
      } else if (const auto& summary = page_body(bodies, page, scratch).summary) {
        record.description = summary;
      } else {
        record.description = fm.description;
      }
    }
    record.date = fm.date;
    record.author = fm.author;
    record.updated = fm.updated;
    if (page.section) {
      std::string s = page.section->string();
      // A section path that is not valid UTF-8 leaves section unset.
      if (utf8::is_valid(s)) record.section = std::move(s);
    }
    out.push_back(std::move(record));
  }
  for (const auto* list : {&extra.taxonomies, &extra.listings, &extra.virtual_pages}) {
    for (const auto& url : *list) {
      OutputPage record;
      record.url = url;
      // Extra records take their title from the URL with slashes trimmed and carry no description,
      // date or author.
      record.title = trim_slashes(url);
      record.listing = true;
      out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace pelmor::outputs
