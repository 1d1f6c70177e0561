// The content library: every Markdown file under content/ as a Page, every directory that
// holds one as a Section with its visible pages in section order, translations linked, and an
// index from URL to source path. Loaded once per build, by the checker and by the editor.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/content_error.h"
#include "content/date_value.h"
#include "content/front_matter.h"
#include "core/clock.h"

namespace pelmor {

struct Translation {
  std::string lang;
  std::string url;
  friend bool operator==(const Translation&, const Translation&) = default;
};

struct Page {
  FrontMatter front_matter;
  std::filesystem::path path;  // relative to the content directory
  std::string url;             // with the language prefix
  std::string body;            // Markdown after the front matter
  std::string content;         // rendered HTML slot; empty after loading
  std::string lang;
  std::vector<Translation> translations;  // other language versions, by language code
  std::optional<std::filesystem::path> section;  // absent directly in the content directory
  // A section index file (_index.md, _index.fr.md, ...): decided once here, used everywhere.
  bool is_index = false;
};

struct Section {
  std::optional<Page> index;   // the default-language _index file, if any
  std::filesystem::path dir;   // empty for the content directory
  std::string url;             // section_url(dir), never prefixed
  std::vector<Page> pages;     // visible non-index pages, section order; no translations
};

// Maps are ordered so that every walk over them is the same from one load to the next.
struct ContentLibrary {
  std::map<std::filesystem::path, Section> sections;
  std::map<std::filesystem::path, Page> pages;
  std::unordered_map<std::string, std::filesystem::path> urls;
};

struct LibraryOptions {
  std::string default_language = "en";
  std::vector<std::string> languages;
  std::optional<std::string> page_permalink;
  std::optional<std::string> section_permalink;
};

// Loads `content_dir`; fails on a missing directory, an unreadable or non-UTF-8 file, a
// non-UTF-8 file stem or bad front matter (the first failure stops the load). Files are walked
// in byte order of their relative paths, so of two pages with one URL the later path wins.
ContentResult<ContentLibrary> load_library_with_options(const std::filesystem::path& content_dir,
                                                        std::string_view default_language,
                                                        const std::vector<std::string>& languages,
                                                        const std::optional<std::string>& page_permalink,
                                                        const std::optional<std::string>& section_permalink,
                                                        const Clock& clock = system_clock());

ContentResult<ContentLibrary> load_library_with_options(const std::filesystem::path& content_dir,
                                                        const LibraryOptions& options,
                                                        const Clock& clock = system_clock());

// load_library_with_options with default language "en", no languages and no permalinks.
ContentResult<ContentLibrary> load_library(const std::filesystem::path& content_dir,
                                           const Clock& clock = system_clock());

// Whether `page` is published on `today`: not a draft, not dated after it, not expired before it.
bool page_is_visible(const Page& page, const CalendarDate& today);

// The section order: weighted before unweighted, ascending weight, then dated before undated
// with date texts compared byte-wise, greatest first.
bool section_order_less(const std::optional<int32_t>& weight_a, const std::optional<std::string>& date_a,
                        const std::optional<int32_t>& weight_b, const std::optional<std::string>& date_b);
bool section_page_less(const Page& a, const Page& b);
// Stable sort of `pages` by section_page_less.
void sort_section_pages(std::vector<Page>& pages);

// A build that shows drafts: clears every `draft` flag in `pages` and appends to its section a
// copy of every non-index page the section's list lacks (drafts, future and expired pages),
// after the listed ones and without sorting again.
void show_all_drafts(ContentLibrary& library);

// One URL claimed by more than one page: `kept` is the source path the URL index points to.
struct UrlCollision {
  std::string url;
  std::filesystem::path kept;
  std::filesystem::path lost;
};
// Every page whose URL the URL index gives to another page, ordered by URL then path.
std::vector<UrlCollision> find_url_collisions(const ContentLibrary& library);
// The build's warning for one collision, naming both source files.
std::string url_collision_warning(const UrlCollision& collision);

// The page at content-relative `path`, compared as paths, or null.
const Page* find_page_by_path(const std::map<std::filesystem::path, Page>& pages,
                              const std::filesystem::path& path);

// The URL of the page at `target`, else at `target` + ".md", else nothing; nothing without a
// map. A "#" fragment is not split off.
std::optional<std::string> resolve_page_link(const std::map<std::filesystem::path, Page>* pages,
                                             std::string_view target);

// (section directory, language) to that section's index page in that language; of two with one
// key the later in map order wins, except over _index.md or _index.{lang}.md by one with a stray
// suffix, as for Section::index. Pointers into `pages`.
using SectionIndexMap = std::map<std::pair<std::filesystem::path, std::string>, const Page*>;
SectionIndexMap collect_sections(const std::map<std::filesystem::path, Page>& pages);

}  // namespace pelmor
