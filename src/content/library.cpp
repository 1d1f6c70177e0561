/*
 * Builds the in-memory content library from a directory of Markdown files and answers questions
 * about it afterwards. walk_content lists the `.md` files in byte order of their relative paths.
 * load_library_with_options reads each one, checks it and parses its front matter, takes a
 * language from the file name, computes the URL and files the page under its directory's Section.
 * Only after every file is in are the section lists sorted, pages with the same directory and base
 * name linked as translations, and the URL index built. show_all_drafts, find_url_collisions,
 * resolve_page_link and collect_sections work on a library that is already loaded.
 */
#include "content/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <system_error>

#include "content/permalink.h"
#include "content/site_paths.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace pelmor {
namespace fs = std::filesystem;
namespace {

// `rel` is relative to the walked root and is what every key and message uses; `abs` is only used
// to open the file.
struct FoundFile {
  fs::path rel;
  fs::path abs;
};

// Lists regular *.md files without following links; unreadable entries are skipped.
std::vector<FoundFile> walk_content(const fs::path& root) {
  std::vector<FoundFile> files;
  // A stack of (absolute dir, relative dir) pairs walked depth-first; the visiting order does not
  // matter because the result is sorted at the end.
  std::vector<std::pair<fs::path, fs::path>> pending{{root, fs::path()}};
  while (!pending.empty()) {
    auto [abs_dir, rel_dir] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(abs_dir, ec);
    // A directory that cannot be listed is skipped, the root included, which leaves the list empty
    // rather than failing.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // An error while advancing stops this directory but keeps the entries already seen.
      if (ec) break;
      const fs::directory_entry& entry = *it;
      // The entry's cached type comes from the listing itself, so no stat per file.
      std::error_code sec;
      // Links to files and to directories are both skipped, so the walk cannot loop; an entry
      // whose type cannot be read is skipped too.
      if (entry.is_symlink(sec) || sec) continue;
      fs::path name = entry.path().filename();
      if (entry.is_directory(sec)) {
        pending.emplace_back(entry.path(), rel_dir / name);
      } else if (!sec && entry.is_regular_file(sec) && name.extension() == ".md") {
        // The extension match is exact and case-sensitive: `a.md` and `post.fr.md` are listed,
        // `a.MD` is not.
        files.push_back(FoundFile{rel_dir / name, entry.path()});
      }
    }
  }
  // This sorts by raw bytes, so the listing order of the file system never shows through: `b.md`
  // sorts before `b/x.md` because '.' is below '/'.
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.rel.native() < b.rel.native(); });
  return files;
}

// Reads one content file: no link is followed and nothing but a regular file is read, even if
// the entry changed since the walk listed it; a file of known size takes a single read.
Result<std::string> read_content_file(const fs::path& path, const fs::path& rel) {
  auto failure = [&rel](int err) {
    return fail(Error(utf8::to_lossy(rel.native()) + ": " + errno_text(err)));
  };
  // O_NOFOLLOW makes the open fail if the last component is a link, and O_NONBLOCK keeps the open
  // from waiting on a FIFO that replaced the file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return failure(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A file that is not regular is reported as EINVAL.
    int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return failure(err);
  }
  std::string out;
  // One spare byte lets a single read show that the file ended where fstat said. With st_size 100
  // the buffer is 101 bytes, a read returns 100 and the loop stops. If the file grew to 150, the
  // read fills 101 bytes, the buffer doubles to 202 and the next read of 49 ends the loop.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of failing the load.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failure(err);
    }
    // The file ended early; this also covers a file that shrank after fstat.
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    // Once the size fstat promised is in, a read short of the buffer is the end of the file.
    if (used < out.size() && used >= static_cast<std::size_t>(st.st_size)) break;
  }
  ::close(fd);
  // Trims the spare and unused capacity so the string holds exactly the bytes read.
  out.resize(used);
  return out;
}

std::optional<CalendarDate> read_date(const std::optional<std::string>& text) {
  // An absent date field gives no date, so it never hides a page.
  if (!text) return std::nullopt;
  return parse_date_value(*text);
}

std::string with_file(const fs::path& rel, const std::string& detail) {
  return utf8::to_lossy(rel.native()) + ": " + detail;
}

using TranslationKey = std::pair<std::string, std::string>;  // (dir text, base name)

// _index.md, or _index.{lang}.md in the page's own language.
bool is_canonical_index(const Page& page) {
  // `_index.md` has stem `_index`, and `_index.fr.md` has stem `_index.fr`, which matches only
  // when the page's language is `fr`.
  const std::string stem = page.path.stem().native();
  return stem == "_index" || stem == "_index." + page.lang;
}

// Of two index files for one section and language the later wins, except that one with a stray
// suffix (_index.zz.md, "zz" not configured) never displaces the section's own file.
bool index_replaces(const Page& current, const Page& candidate) {
  // With current `_index.md` and candidate `_index.zz.md`, the candidate is not canonical and the
  // current one is, so this returns false and the current file stays.
  return is_canonical_index(candidate) || !is_canonical_index(current);
}

}  // namespace

bool page_is_visible(const Page& page, const CalendarDate& today) {
  const FrontMatter& fm = page.front_matter;
  if (fm.draft) return false;
  // A page dated exactly today is visible; only a later date hides it.
  if (auto d = read_date(fm.date); d && *d > today) return false;
  // An expiry date equal to today still shows the page.
  if (auto d = read_date(fm.expiry_date); d && *d < today) return false;
  return true;
}

bool section_order_less(const std::optional<int32_t>& wa, const std::optional<std::string>& da,
                        const std::optional<int32_t>& wb, const std::optional<std::string>& db) {
  // Weighted pages come before unweighted ones regardless of date.
  if (wa && !wb) return true;
  if (!wa && wb) return false;
  if (wa && wb && *wa != *wb) return *wa < *wb;
  if (da && !db) return true;
  // Date texts are compared as strings with the greater first, so "b" sorts before "a". Fully
  // equal keys return false, which keeps this a strict ordering.
  if (da && db) return *da > *db;
  return false;
}

bool section_page_less(const Page& a, const Page& b) {
  return section_order_less(a.front_matter.weight, a.front_matter.date, b.front_matter.weight,
                            b.front_matter.date);
}

void sort_section_pages(std::vector<Page>& pages) {
  // Stability keeps pages with equal keys in walk order, which is byte order of path.
  std::stable_sort(pages.begin(), pages.end(), section_page_less);
}

ContentResult<ContentLibrary> load_library_with_options(const fs::path& content_dir,
                                                        const LibraryOptions& options,
                                                        const Clock& clock) {
  std::error_code ec;
  // An error while checking the path also counts as a missing directory.
  if (!fs::is_directory(content_dir, ec)) {
    return fail(content_message("content dir does not exist: " + utf8::to_lossy(content_dir.native())));
  }
  // Taken once so that every page is judged against the same day.
  const CalendarDate today = today_utc_date(clock);
  const std::string& default_lang = options.default_language;

  ContentLibrary lib;
  std::vector<fs::path> walk_order;
  // Key (directory text, base name without language suffix) to the source paths that are language
  // versions of one page.
  std::map<TranslationKey, std::vector<fs::path>> groups;

  // Creates a section on its first use, with its directory and unprefixed URL; later calls return
  // that same section.
  auto ensure_section = [&lib](const fs::path& dir_path, const std::string& dir_text) -> Section& {
    auto [it, inserted] = lib.sections.try_emplace(dir_path);
    if (inserted) {
      it->second.dir = dir_path;
      it->second.url = section_url(dir_text);
    }
    return it->second;
  };

  // The first failing file ends the load, and no partial library is returned.
  for (FoundFile& file : walk_content(content_dir)) {
    auto bytes = read_content_file(file.abs, file.rel);
    if (!bytes.ok()) {
      return fail(ContentError{ContentErrorKind::Io, bytes.error().message(), file.rel});
    }
    std::string text = std::move(bytes).value();
    if (!utf8::is_valid(text)) {
      return fail(ContentError{ContentErrorKind::Io, with_file(file.rel, "stream did not contain valid UTF-8"),
                               file.rel});
    }
    auto parsed = parse_front_matter(text);
    if (!parsed.ok()) {
      ContentError err = std::move(parsed).error();
      // Errors of kind Message keep their own text; other kinds get the file path put in front.
      if (err.kind != ContentErrorKind::Message) err.detail = with_file(file.rel, err.detail);
      err.file = file.rel;
      return fail(std::move(err));
    }

    const std::string stem = file.rel.stem().native();
    // The file's contents were checked for UTF-8 above; its name is checked here because the stem
    // feeds URLs and slugs.
    if (!utf8::is_valid(stem)) {
      return fail(ContentError{ContentErrorKind::Message,
                               "bad filename: " + utf8::to_lossy(file.abs.native()), file.rel});
    }
    std::string base = stem;
    std::string lang = default_lang;
    // Only the last dot counts, and only when its suffix is a configured language. `post.fr` with
    // `fr` configured gives base `post` and language `fr`. `post.zz` keeps base `post.zz` and the
    // default language. In `.fr` the dot is at position 0, so nothing is split.
    if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
      std::string_view suffix = std::string_view(stem).substr(dot + 1);
      if (std::find(options.languages.begin(), options.languages.end(), suffix) != options.languages.end()) {
        base = stem.substr(0, dot);
        lang = std::string(suffix);
      }
    }
    const bool is_index = is_index_file(file.rel);
    const fs::path dir_path = file.rel.parent_path();
    // Generic separators ('/') so the same text serves URLs and translation keys.
    const std::string dir_text = utf8::to_lossy(dir_path.generic_string());

    Page page;
    page.front_matter = std::move(parsed.value().front_matter);
    page.body = std::move(parsed.value().body);
    page.path = file.rel;
    page.lang = lang;
    page.is_index = is_index;
    // Top-level files get no `section` value, but they are still filed under the Section with an
    // empty directory, whose URL is "/".
    if (!dir_path.empty()) page.section = dir_path;

    if (is_index) {
      page.url = with_language_prefix(index_page_url(options.section_permalink, dir_text), lang, default_lang);
      // Index files are grouped too, so `_index.md` and `_index.fr.md` of one directory list each
      // other as translations.
      groups[{dir_text, base}].push_back(file.rel);
      Section& section = ensure_section(dir_path, dir_text);
      // Only a default-language index becomes Section::index. The copy is taken now, before
      // translations exist, so it carries none.
      if (lang == default_lang && (!section.index || index_replaces(*section.index, page))) section.index = page;
    } else {
      // The base name has the language suffix removed, so `post.md` and `post.fr.md` share a slug
      // and differ only by the language prefix.
      const std::string source = page_slug_source(page.front_matter.slug.value_or(base), stem);
      page.url = with_language_prefix(
          page_url(options.page_permalink, dir_text, source, read_date(page.front_matter.date)), lang,
          default_lang);
      Section& section = ensure_section(dir_path, dir_text);
      groups[{dir_text, base}].push_back(file.rel);
      // The section is created even when the page is hidden, so a directory holding only drafts
      // still has a Section. The listed copy is taken before translations are set, so it has none.
      if (page_is_visible(page, today)) section.pages.push_back(page);
    }
    walk_order.push_back(file.rel);
    lib.pages.emplace(file.rel, std::move(page));
  }

  // Sorted only once every page of every section is in.
  for (auto& [dir, section] : lib.sections) sort_section_pages(section.pages);

  for (const auto& [key, members] : groups) {
    // A group with a single member links nothing and leaves `translations` empty.
    if (members.size() < 2) continue;
    for (const fs::path& member : members) {
      auto self = lib.pages.find(member);
      if (self == lib.pages.end()) continue;
      std::vector<Translation> list;
      for (const fs::path& other : members) {
        if (other == member) continue;
        auto it = lib.pages.find(other);
        if (it != lib.pages.end()) list.push_back(Translation{it->second.lang, it->second.url});
      }
      // Stable, so two members with one language keep path order; with default `en` also
      // configured, `post.md` and `post.en.md` are both `en`.
      std::stable_sort(list.begin(), list.end(),
                       [](const Translation& a, const Translation& b) { return a.lang < b.lang; });
      self->second.translations = std::move(list);
    }
  }

  lib.urls.reserve(lib.pages.size());
  // Insertion goes in walk order so that a later path wins a shared URL. Iterating `lib.pages`
  // would not give the same result: path comparison goes element by element and puts `b/x.md`
  // before `b.md`.
  for (const fs::path& rel : walk_order) {
    lib.urls.insert_or_assign(lib.pages.at(rel).url, rel);
  }
  return lib;
}

ContentResult<ContentLibrary> load_library_with_options(const fs::path& content_dir,
                                                        std::string_view default_language,
                                                        const std::vector<std::string>& languages,
                                                        const std::optional<std::string>& page_permalink,
                                                        const std::optional<std::string>& section_permalink,
                                                        const Clock& clock) {
  LibraryOptions options{std::string(default_language), languages, page_permalink, section_permalink};
  return load_library_with_options(content_dir, options, clock);
}

ContentResult<ContentLibrary> load_library(const fs::path& content_dir, const Clock& clock) {
  return load_library_with_options(content_dir, LibraryOptions{}, clock);
}

void show_all_drafts(ContentLibrary& library) {
  // A snapshot of each section's listed paths, taken before any copies are appended, so calling
  // this a second time adds nothing.
  std::map<fs::path, std::set<fs::path>> listed;
  for (const auto& [dir, section] : library.sections) {
    auto& paths = listed[dir];
    for (const Page& p : section.pages) paths.insert(p.path);
  }
  for (auto& [path, page] : library.pages) {
    // The flag is cleared in the `pages` map, index pages included. Copies appended below are
    // taken after this, so they carry false.
    page.front_matter.draft = false;
    if (page.is_index) continue;
    fs::path dir = page.section.value_or(fs::path());
    auto section = library.sections.find(dir);
    if (section == library.sections.end() || listed[dir].count(path)) continue;
    Page copy = page;
    // Section lists hold no translations, so the appended copies match the pages already listed.
    copy.translations.clear();
    section->second.pages.push_back(std::move(copy));
  }
}

std::vector<UrlCollision> find_url_collisions(const ContentLibrary& library) {
  std::vector<UrlCollision> out;
  for (const auto& [path, page] : library.pages) {
    auto it = library.urls.find(page.url);
    // A URL shared by n pages gives n−1 entries, one for each page the index does not point to.
    if (it != library.urls.end() && it->second != path) {
      out.push_back(UrlCollision{page.url, it->second, path});
    }
  }
  std::sort(out.begin(), out.end(), [](const UrlCollision& a, const UrlCollision& b) {
    if (a.url != b.url) return a.url < b.url;
    // Paths are compared as raw bytes, in the same order as the walk.
    return a.lost.native() < b.lost.native();
  });
  return out;
}

std::string url_collision_warning(const UrlCollision& c) {
  return "pages " + content_source_path(c.lost) + " and " + content_source_path(c.kept) + " share the URL " +
         c.url + "; only " + content_source_path(c.kept) + " is written";
}

const Page* find_page_by_path(const std::map<fs::path, Page>& pages, const fs::path& path) {
  auto it = pages.find(path);
  return it == pages.end() ? nullptr : &it->second;
}

std::optional<std::string> resolve_page_link(const std::map<fs::path, Page>* pages, std::string_view target) {
  if (!pages) return std::nullopt;
  // An exact path is tried first, so `blog/post` resolves to `blog/post.md` only when no page is
  // stored at `blog/post`.
  if (const Page* p = find_page_by_path(*pages, fs::path(target))) return p->url;
  std::string with_md(target);
  with_md += ".md";
  if (const Page* p = find_page_by_path(*pages, fs::path(with_md))) return p->url;
  return std::nullopt;
}

SectionIndexMap collect_sections(const std::map<fs::path, Page>& pages) {
  SectionIndexMap out;
  for (const auto& [path, page] : pages) {
    if (!page.is_index) continue;
    // A new key starts with a null slot. Unlike Section::index this covers every language, and the
    // pointers stay valid only while `pages` is unchanged.
    const Page*& slot = out[{page.section.value_or(fs::path()), page.lang}];
    if (!slot || index_replaces(*slot, page)) slot = &page;
  }
  return out;
}

}  // namespace pelmor
