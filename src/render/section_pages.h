// Section pages: each content directory becomes one listing page per language it has content
// in (the content directory itself is the home page), optionally split into numbered pager
// pages, with the `_index` page giving title, body, template, page size and sort order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/library.h"
#include "content/site_error.h"
#include "render/render_context.h"

namespace pelmor {

struct SectionRenderResult {
  std::uint32_t pages = 0;
  std::vector<std::string> urls;  // pager pages 2 and later only
};

// "/" or "/{dir}/" for the default language, else the same behind "/{lang}".
std::string section_url_for_lang(const std::filesystem::path& dir, std::string_view lang,
                                 std::string_view default_language);

// Site languages by their place in `languages`, unlisted codes after them in byte order.
bool language_order_less(const std::vector<std::string>& languages, const std::string& a, const std::string& b);

// Renders and writes every page of `section`; fails with the first template or output error,
// pages written before it staying on disk.
Result<SectionRenderResult, SiteError> render_section(const Section& section, const SectionIndexMap& index_pages,
                                                      const RenderContext& context);

}  // namespace pelmor
