/*
 * Builds the PageView a plugin receives from a content page, from its front matter, URL, section,
 * content and taxonomy terms.
 */
#include "protocol/plugin_views.h"

#include "content/library.h"
#include "content/taxonomy_index.h"
#include "core/utf8.h"

namespace pelmor::protocol {

PageView build_page_view(const Page& page, const std::vector<std::string>& taxonomies,
                         std::optional<std::string> summary) {
  const FrontMatter& fm = page.front_matter;
  PageView view;
  view.title = fm.title.value_or("");
  view.url = page.url;
  view.date = fm.date;
  view.author = fm.author;
  view.cover = fm.cover;
  view.updated = fm.updated;
  view.draft = fm.draft;
  // If the section path is missing or empty, the page sits at the top and section stays unset. A
  // directory whose text is not valid UTF-8 is also left out.
  if (page.section && !page.section->empty()) {
    std::string dir = page.section->generic_string();
    if (utf8::is_valid(dir)) view.section = std::move(dir);
  }
  view.summary = std::move(summary);
  view.content = page.content;
  for (const auto& name : taxonomies) {
    auto terms = page_taxonomy_terms(page, name);
    if (!terms.empty()) view.taxonomies[name] = std::move(terms);
  }
  view.extra = fm.extra.json();
  return view;
}

}  // namespace pelmor::protocol
