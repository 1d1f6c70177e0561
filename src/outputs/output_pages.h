// The pages the site outputs list: one record per published page and per extra URL (taxonomy,
// listing and virtual pages), the common source of sitemap entries and feed items.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "content/library.h"
#include "render/page_render.h"

namespace pelmor::outputs {

struct OutputPage {
  std::string url;
  std::string title;
  std::optional<std::string> date;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> updated;
  std::optional<std::string> section;
  bool listing = false;  // section index pages and extra URLs; feeds skip them
  bool draft = false;
};

struct ExtraUrls {
  std::vector<std::string> taxonomies;
  std::vector<std::string> listings;
  std::vector<std::string> virtual_pages;
};

// Every non-draft page of the library in library order, then the extra URLs in list order.
// `bodies` spares the Markdown render of the pages it holds.
std::vector<OutputPage> build_output_pages(const ContentLibrary& library, const ExtraUrls& extra,
                                           const RenderedBodies* bodies = nullptr);

}  // namespace pelmor::outputs
