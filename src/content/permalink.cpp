/*
 * Turns content locations into site URLs. expand_permalink fills a pattern's tokens, and page_url
 * and index_page_url fall back to the default layout when there is no pattern or a date token has
 * no date. with_language_prefix then puts non-default languages under their own path, and
 * pager_url appends pagination.
 */
#include "content/permalink.h"

#include <cstdio>

#include "content/slug.h"

namespace pelmor {
namespace {

// A token name runs over letters, digits and '_', so `:slug-x` ends at '-' while `:slug_x` is read
// as the unknown token `slug_x`.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string two_digits(uint32_t v) {
  char buf[16];
  // Pads to at least two digits and never truncates, so 7 gives "07" and 123 gives "123".
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

}  // namespace

std::optional<std::string> expand_permalink(std::string_view pattern, std::string_view section,
                                            std::string_view slug_source,
                                            std::optional<CalendarDate> date) {
  // The check is by substring, so a pattern containing `:yearly` also needs a date.
  bool needs_date = pattern.find(":year") != std::string_view::npos ||
                    pattern.find(":month") != std::string_view::npos ||
                    pattern.find(":day") != std::string_view::npos;
  // Returning nothing here lets the callers fall back to the default layout.
  if (needs_date && !date) return std::nullopt;
  std::string slug = to_slug(slug_source);

  std::string out;
  out.reserve(pattern.size() + slug.size() + section.size());
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c != ':') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < pattern.size() && is_token_char(pattern[j])) ++j;
    // A ':' not followed by a token character gives an empty name, and the branch at the end
    // writes the ':' back unchanged.
    std::string_view name = pattern.substr(i + 1, j - i - 1);
    if (name == "slug") {
      out += slug;
    } else if (name == "section") {
      out += section;
    } else if (name == "year") {
      char buf[16];
      // Zero-padded to four digits: year 7 gives "0007".
      std::snprintf(buf, sizeof buf, "%04d", date->year);
      out += buf;
    } else if (name == "month") {
      out += two_digits(date->month);
    } else if (name == "day") {
      out += two_digits(date->day);
    } else {
      out.push_back(':');
      out += name;
    }
    i = j;
  }
  // With pattern `/:section/:slug/`, an empty section and slug `hi`, the output is `//hi/`; the
  // pass below turns it into `/hi/`.
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  if (out.back() != '/') out.push_back('/');
  // Collapse in one pass: the same result as replacing "//" until none is left.
  std::string collapsed;
  collapsed.reserve(out.size());
  for (char ch : out) {
    if (ch == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed.push_back(ch);
  }
  return collapsed;
}

std::string section_url(std::string_view dir) {
  // The content directory itself gives "/"; `blog` gives `/blog/`.
  if (dir.empty()) return "/";
  std::string out = "/";
  out += dir;
  out += '/';
  return out;
}

std::string pager_url(std::string_view base, uint64_t page) {
  std::string out(base);
  // Page 0 and page 1 share the base URL. `/blog/` with page 3 gives `/blog/page/3/`; the base is
  // expected to end in '/'.
  if (page < 2) return out;
  out += "page/";
  out += std::to_string(page);
  out += '/';
  return out;
}

std::string with_language_prefix(std::string url, std::string_view lang, std::string_view default_lang) {
  // `/blog/` in `fr`, when `fr` is not the default, gives `/fr/blog/`.
  if (lang == default_lang) return url;
  std::string out = "/";
  out += lang;
  out += url;
  return out;
}

std::string page_slug_source(std::string_view slug_source, std::string_view file_stem) {
  // to_slug is used here only to test for an empty result; the raw text is returned because
  // page_url slugs it again.
  if (!to_slug(slug_source).empty()) return std::string(slug_source);
  if (!to_slug(file_stem).empty()) return std::string(file_stem);
  return "page";
}

std::string page_url(const std::optional<std::string>& pattern, std::string_view dir,
                     std::string_view slug_source, std::optional<CalendarDate> date) {
  if (pattern) {
    // An expansion that fails for lack of a date falls through to the default layout.
    if (auto url = expand_permalink(*pattern, dir, slug_source, date)) return *url;
  }
  std::string slug = to_slug(slug_source);
  std::string out = "/";
  if (!dir.empty()) {
    out += dir;
    out += '/';
  }
  // `/{dir}/{slug}/`, or `/{slug}/` for a top-level page.
  out += slug;
  out += '/';
  return out;
}

std::string index_page_url(const std::optional<std::string>& pattern, std::string_view dir) {
  if (pattern) {
    // With no slug source and no date, any pattern that uses a date token falls back to
    // section_url.
    if (auto url = expand_permalink(*pattern, dir, "", std::nullopt)) return *url;
  }
  return section_url(dir);
}

}  // namespace pelmor
