// Page and section URLs: the default rules, permalink patterns with :slug, :section, :year,
// :month and :day, the prefix of non-default languages, and the URLs of paginated lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/date_value.h"

namespace pelmor {

// The URL of `pattern` for one page, or nothing when the pattern uses a date token and `date`
// is absent. Unknown tokens stay as written; the result starts and ends with "/" and holds no
// "//".
std::optional<std::string> expand_permalink(std::string_view pattern, std::string_view section,
                                            std::string_view slug_source,
                                            std::optional<CalendarDate> date);

// "/" for the content directory (empty text), else "/{dir}/"; the directory is not slugified.
std::string section_url(std::string_view dir);

// The base URL for page 0 and 1, else "{base}page/{n}/".
std::string pager_url(std::string_view base, uint64_t page);

// "/{lang}{url}" when `lang` is not the default language, else `url`.
std::string with_language_prefix(std::string url, std::string_view lang, std::string_view default_lang);

// The slug source a page URL uses: `slug_source` when it slugs to something, else the file
// stem, else "page", so that no page URL can end in "//" or land on its section's URL.
std::string page_slug_source(std::string_view slug_source, std::string_view file_stem);

// The URL of a page (not an `_index` file) before the language prefix.
std::string page_url(const std::optional<std::string>& pattern, std::string_view dir,
                     std::string_view slug_source, std::optional<CalendarDate> date);

// The URL of an `_index` page record before the language prefix.
std::string index_page_url(const std::optional<std::string>& pattern, std::string_view dir);

}  // namespace pelmor
