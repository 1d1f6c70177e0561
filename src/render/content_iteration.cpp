/*
 * Simple list builders over the content library: each walks a page map or list once, keeps the
 * input order and applies at most one filter. Paths become text with invalid UTF-8 replaced.
 */
#include "render/content_iteration.h"

#include <system_error>

#include "core/utf8.h"

namespace pelmor {

std::vector<ContentEntryPath> content_entries(const std::map<std::filesystem::path, Page>& pages) {
  std::vector<ContentEntryPath> out;
  out.reserve(pages.size());
  for (const auto& [path, page] : pages) out.push_back({utf8::to_lossy(path.native()), page.is_index});
  return out;
}

std::optional<std::string> find_missing_theme_layout(const std::filesystem::path& theme_dir,
                                                     const std::vector<std::string>& layouts) {
  for (const auto& name : layouts) {
    std::error_code ec;
    // With the error_code form a failed check reads as missing, so an unreadable layout is
    // reported like an absent one.
    if (!std::filesystem::exists(theme_dir / "templates" / (name + ".html"), ec)) return name;
  }
  return std::nullopt;
}

std::vector<const Page*> non_draft_pages(const std::vector<Page>& pages) {
  std::vector<const Page*> out;
  for (const Page& page : pages) {
    // The pointers address elements of `pages` and stay valid only while that vector is neither
    // destroyed nor resized.
    if (!page.front_matter.draft) out.push_back(&page);
  }
  return out;
}

std::vector<PagePathAndSection> page_paths_and_sections(const std::map<std::filesystem::path, Page>& pages) {
  std::vector<PagePathAndSection> out;
  for (const auto& [path, page] : pages) {
    if (page.is_index) continue;
    out.push_back({page.section.value_or(std::filesystem::path()), utf8::to_lossy(path.native())});
  }
  return out;
}

std::optional<std::string> first_normal_component(const std::filesystem::path& path) {
  // relative_path drops any root; empty parts, "." and ".." are skipped. "/../a/b" gives "a", and
  // "./" gives nothing.
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "..") continue;
    return utf8::to_lossy(name);
  }
  return std::nullopt;
}

std::vector<std::string> string_items(const jinja::Value& sequence) {
  std::vector<std::string> out;
  if (!sequence.is_list()) return out;
  for (const jinja::Value& item : sequence.as_list()) {
    // Items that are not text are dropped, not converted.
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

}  // namespace pelmor
