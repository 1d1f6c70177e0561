/*
 * Checks the content loader from start to finish. Each test builds a throwaway directory tree with
 * TempTree and loads it through load_ok or load_library, using the fixed clock kClock. It then
 * inspects three results: the pages map, keyed by path relative to the content directory; the
 * per-directory sections with their ordered page lists; and the URL-to-path map. The tests cover
 * file selection, language suffixes and translations, visibility by draft flag and dates,
 * permalink patterns, URL collisions, symbolic links, error reporting and page-link resolution.
 * Every date decision is made against kClock, so the results do not depend on the real day.
 */
#include "content/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "temp_tree.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// "Today" for every test: 2024-06-15.
const FixedClock kClock(std::chrono::sys_days{std::chrono::year{2024} / 6 / 15} + std::chrono::hours{12});

// Records a test failure that carries the error's display text when loading fails. It then returns
// an empty library, so the calling test keeps running and its later checks fail instead of
// throwing on an error result.
ContentLibrary load_ok(const TempTree& tree, LibraryOptions options = {}) {
  auto r = load_library_with_options(tree.path("content"), options, kClock);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : content_error_to_string(r.error()));
  return r.ok() ? std::move(r).value() : ContentLibrary{};
}

// Returns the paths listed by the section at dir, in the library's order, or an empty list when
// dir is not a section, so a test can check membership and order with one vector comparison.
std::vector<std::string> section_page_paths(const ContentLibrary& lib, const fs::path& dir) {
  std::vector<std::string> out;
  auto it = lib.sections.find(dir);
  if (it == lib.sections.end()) return out;
  for (const Page& p : it->second.pages) out.push_back(p.path.string());
  return out;
}

// Yields "<missing>" for a path that was not loaded, so a failed EXPECT_EQ prints a readable value
// instead of throwing the way at() would.
std::string url_of(const ContentLibrary& lib, const char* path) {
  auto it = lib.pages.find(path);
  return it == lib.pages.end() ? "<missing>" : it->second.url;
}

// An existing but empty content directory loads as an empty library. A missing path is an error
// whose text names the full path.
TEST(Library, EmptyAndMissingContentDirectories) {
  TempTree tree;
  tree.mkdir("content");
  ContentLibrary lib = load_ok(tree);
  EXPECT_TRUE(lib.pages.empty());
  EXPECT_TRUE(lib.sections.empty());
  EXPECT_TRUE(lib.urls.empty());

  auto missing = load_library(tree.path("nope"), kClock);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(content_error_to_string(missing.error()),
            "content error: content dir does not exist: " + tree.path("nope").string());
  // A regular file in place of the directory is also rejected; only the failure itself is checked
  // here.
  tree.write("file", "x");
  EXPECT_FALSE(load_library(tree.path("file"), kClock).ok());
}

TEST(Library, PagesSectionsAndUrls) {
  TempTree tree;
  tree.write("content/about.md", "+++\ntitle = \"About\"\n+++\nHi");
  tree.write("content/blog/2024/post.md", "---\ntitle: Post\n---\nBody\n");
  tree.write("content/blog/2024/named.md", "+++\nslug = \"My Post\"\n+++\n");
  tree.write("content/.hidden.md", "");
  tree.write("content/.md", "");
  tree.write("content/upper.MD", "");
  tree.write("content/long.markdown", "");
  tree.write("content/notes.txt", "");
  tree.write("content/Docs Dir/x.md", "");
  // Only a lowercase .md extension on a non-empty stem is loaded, so upper.MD, long.markdown,
  // notes.txt and the file named just .md are skipped.
  ContentLibrary lib = load_ok(tree);

  // The five pages are about, post, named, .hidden and Docs Dir/x.
  EXPECT_EQ(lib.pages.size(), 5u);
  const Page& about = lib.pages.at("about.md");
  EXPECT_EQ(about.url, "/about/");
  // A page directly in the content directory has no section value, even though the root section
  // exists below under the key "".
  EXPECT_FALSE(about.section);
  EXPECT_EQ(about.body, "Hi");
  EXPECT_EQ(about.lang, "en");
  // Loading fills body with the text after the front matter and leaves content empty; the language
  // falls back to "en" when no options are given.
  EXPECT_TRUE(about.content.empty());
  EXPECT_FALSE(about.is_index);

  EXPECT_EQ(url_of(lib, "blog/2024/post.md"), "/blog/2024/post/");
  EXPECT_EQ(lib.pages.at("blog/2024/post.md").section, fs::path("blog/2024"));
  // A front-matter slug replaces the file stem and is itself slugified, so "My Post" becomes
  // my-post.
  EXPECT_EQ(url_of(lib, "blog/2024/named.md"), "/blog/2024/my-post/");
  // The stem of .hidden.md is .hidden, and slugifying turns the leading dot into a dropped
  // separator.
  EXPECT_EQ(url_of(lib, ".hidden.md"), "/hidden/");
  // Directory parts keep their spaces and case; only the page's own slug is slugified.
  EXPECT_EQ(url_of(lib, "Docs Dir/x.md"), "/Docs Dir/x/");

  ASSERT_TRUE(lib.sections.count(""));
  EXPECT_EQ(lib.sections.at("").url, "/");
  EXPECT_EQ(lib.sections.at("blog/2024").url, "/blog/2024/");
  EXPECT_FALSE(lib.sections.count("blog")) << "a directory holding only directories is no section";
  // With no weight or date, root pages come out in path byte order, so '.' sorts before 'a'.
  EXPECT_EQ(section_page_paths(lib, ""), (std::vector<std::string>{".hidden.md", "about.md"}));

  // Every page's URL maps back to its own path, which also shows that no two pages in this tree
  // collide.
  for (const auto& [path, page] : lib.pages) EXPECT_EQ(lib.urls.at(page.url), path);
}

TEST(Library, LanguagesTranslationsAndIndexFiles) {
  TempTree tree;
  tree.write("content/post.md", "");
  tree.write("content/post.fr.md", "");
  tree.write("content/post.de.md", "");  // "de" is not configured
  tree.write("content/post.en.md", "");  // the default, but not configured
  tree.write("content/post.it.md", "");
  tree.write("content/blog/_index.md", "+++\ntitle = \"Blog\"\n+++\n");
  tree.write("content/blog/_index.fr.md", "+++\ntitle = \"Le blog\"\n+++\n");
  tree.write("content/blog/_index.zz.md", "+++\ntitle = \"Unconfigured\"\n+++\n");
  tree.write("content/blog/a.md", "");
  tree.write("content/blog/a.fr.md", "");
  // The options are the default language, the other configured languages, then the page and index
  // permalink patterns, both left unset here.
  ContentLibrary lib = load_ok(tree, LibraryOptions{"en", {"fr", "it"}, {}, {}});

  // Only a configured suffix sets the language and the /fr/-style URL prefix. An unconfigured
  // suffix, even the default's own "en", stays part of the stem, so post.de.md slugifies to
  // post-de. Index files are recognised whatever their suffix, and _index.zz.md falls back to the
  // default language and the plain section URL.
  struct Expect {
    const char* path;
    const char* lang;
    const char* url;
    bool is_index;
  } expected[] = {
      {"post.md", "en", "/post/", false},
      {"post.fr.md", "fr", "/fr/post/", false},
      {"post.it.md", "it", "/it/post/", false},
      {"post.de.md", "en", "/post-de/", false},
      {"post.en.md", "en", "/post-en/", false},
      {"blog/_index.md", "en", "/blog/", true},
      {"blog/_index.fr.md", "fr", "/fr/blog/", true},
      {"blog/_index.zz.md", "en", "/blog/", true},
      {"blog/a.fr.md", "fr", "/fr/blog/a/", false},
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(lib.pages.count(e.path)) << e.path;
    const Page& p = lib.pages.at(e.path);
    EXPECT_EQ(p.lang, e.lang) << e.path;
    EXPECT_EQ(p.url, e.url) << e.path;
    EXPECT_EQ(p.is_index, e.is_index) << e.path;
  }

  using T = std::vector<Translation>;
  // Translations list the other language variants of the same page with their URLs and leave out
  // the page itself.
  EXPECT_EQ(lib.pages.at("post.md").translations, (T{{"fr", "/fr/post/"}, {"it", "/it/post/"}}));
  EXPECT_EQ(lib.pages.at("post.fr.md").translations, (T{{"en", "/post/"}, {"it", "/it/post/"}}));
  // post.de.md is not a variant of post.md because its suffix names no configured language.
  EXPECT_TRUE(lib.pages.at("post.de.md").translations.empty());
  // Only one "en" translation appears for the French index, although both _index.md and
  // _index.zz.md resolve to "en".
  EXPECT_EQ(lib.pages.at("blog/_index.fr.md").translations, (T{{"en", "/blog/"}}));

  const Section& blog = lib.sections.at("blog");
  EXPECT_EQ(blog.url, "/blog/");
  ASSERT_TRUE(blog.index);
  EXPECT_EQ(blog.index->path, fs::path("blog/_index.md")) << "the unconfigured suffix never wins";
  // The index and page entries reached through the section carry no translations, unlike the same
  // pages read from lib.pages above.
  EXPECT_TRUE(blog.index->translations.empty());
  // A section lists pages of every language together and leaves its index files out.
  EXPECT_EQ(section_page_paths(lib, "blog"), (std::vector<std::string>{"blog/a.fr.md", "blog/a.md"}));
  for (const Page& p : blog.pages) EXPECT_TRUE(p.translations.empty()) << p.path;

  // collect_sections keys index pages by directory and language, so blog gets exactly one key for
  // fr and one for en.
  SectionIndexMap indexes = collect_sections(lib.pages);
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(indexes.at({"blog", "fr"})->path, fs::path("blog/_index.fr.md"));
  // Two default-language index files share a key: the section's own file stays, as in `index`.
  EXPECT_EQ(indexes.at({"blog", "en"})->path, fs::path("blog/_index.md"));
}

// With default options "fr" is not configured, yet _index.fr.md is still taken as the root index;
// it gets URL / and is kept out of the root's page list.
TEST(Library, IndexFileWithUnconfiguredLanguageIsStillAnIndex) {
  TempTree tree;
  tree.write("content/_index.fr.md", "");
  tree.write("content/page.md", "");
  ContentLibrary lib = load_ok(tree);
  const Page& idx = lib.pages.at("_index.fr.md");
  EXPECT_TRUE(idx.is_index);
  EXPECT_EQ(idx.url, "/");
  EXPECT_EQ(lib.sections.at("").index->path, fs::path("_index.fr.md"));
  EXPECT_EQ(section_page_paths(lib, ""), (std::vector<std::string>{"page.md"}));
}

// The clock reads 2024-06-15 at noon. Only the calendar day counts: a date later the same day
// still shows, and an expiry equal to today still shows. A date text that does not parse, or a
// TOML date value that is not a string, counts as no date.
TEST(Library, VisibilityByDraftDateAndExpiryWithInjectedClock) {
  TempTree tree;
  struct Case {
    const char* file;
    const char* front_matter;
    bool listed;
  } cases[] = {
      {"draft.md", "draft = true", false},
      {"tomorrow.md", "date = \"2024-06-16\"", false},
      {"today.md", "date = \"2024-06-15T23:59:59\"", true},
      {"expired.md", "expiry_date = \"2024-06-14\"", false},
      {"expires-today.md", "expiry_date = \"2024-06-15\"", true},
      {"bad-date.md", "date = \"next week\"", true},
      {"bare-toml-date.md", "date = 2099-01-01", true},  // not a text: no date at all
      {"plain.md", "", true},
  };
  // Each case becomes a TOML front-matter file; the empty case yields fences around a blank line.
  for (const auto& c : cases) tree.write(std::string("content/") + c.file, std::string("+++\n") + c.front_matter + "\n+++\n");
  tree.write("content/_index.md", "+++\ndraft = true\n+++\n");
  ContentLibrary lib = load_ok(tree);

  std::vector<std::string> listed = section_page_paths(lib, "");
  for (const auto& c : cases) {
    EXPECT_TRUE(lib.pages.count(c.file)) << c.file;
    bool is_listed = std::find(listed.begin(), listed.end(), c.file) != listed.end();
    EXPECT_EQ(is_listed, c.listed) << c.file;
    // page_is_visible with the same day must agree with the section listing, so both apply one
    // rule.
    EXPECT_EQ(page_is_visible(lib.pages.at(c.file), CalendarDate{2024, 6, 15}), c.listed) << c.file;
  }
  EXPECT_TRUE(lib.sections.at("").index) << "index files are not tested for visibility";
}

// show_all_drafts clears every draft flag and appends each hidden page to its section after the
// visible ones, including the French draft but not the draft index. The weight of a-draft does not
// lift it above b-visible.
TEST(Library, ShowingDraftsListsEveryHiddenPageAfterTheVisibleOnes) {
  TempTree tree;
  tree.write("content/b-visible.md", "+++\nweight = 2\n+++\n");
  tree.write("content/a-draft.md", "+++\ndraft = true\nweight = 1\n+++\n");
  tree.write("content/c-future.md", "+++\ndate = \"2030-01-01\"\n+++\n");
  tree.write("content/_index.md", "+++\ndraft = true\n+++\n");
  tree.write("content/a-draft.fr.md", "+++\ndraft = true\n+++\n");
  ContentLibrary lib = load_ok(tree, LibraryOptions{"en", {"fr"}, {}, {}});
  show_all_drafts(lib);
  for (const auto& [path, page] : lib.pages) EXPECT_FALSE(page.front_matter.draft) << path;
  EXPECT_EQ(section_page_paths(lib, ""),
            (std::vector<std::string>{"b-visible.md", "a-draft.fr.md", "a-draft.md", "c-future.md"}));
  for (const Page& p : lib.sections.at("").pages) EXPECT_TRUE(p.translations.empty());
  // c-future stays hidden by its date after the first call, yet the second call must not list it
  // twice.
  show_all_drafts(lib);
  EXPECT_EQ(lib.sections.at("").pages.size(), 4u) << "a second call adds nothing";
}

// Weighted pages come first, in ascending weight; h at -5 leads. Within one weight, dated pages
// come before undated ones, newest first, so g (2021) precedes f (2020), and b, which has no date,
// follows. Unweighted pages are then ordered by date text descending. The YAML bare date of d
// counts as text, and e, with neither, ends the list.
TEST(Library, SectionOrderByWeightThenDateText) {
  TempTree tree;
  tree.write("content/a.md", "+++\nweight = 2\n+++\n");
  tree.write("content/b.md", "---\nweight: 1\n---\n");
  tree.write("content/c.md", "+++\ndate = \"2024-05-01\"\n+++\n");
  tree.write("content/d.md", "---\ndate: 2023-01-01\n---\n");
  tree.write("content/e.md", "");
  tree.write("content/f.md", "+++\nweight = 1\ndate = \"2020-01-01\"\n+++\n");
  tree.write("content/g.md", "+++\nweight = 1\ndate = \"2021-01-01\"\n+++\n");
  tree.write("content/h.md", "+++\nweight = -5\n+++\n");
  // Compared as text: 2023-9-1 sorts above 2023-10-01 although it is older.
  tree.write("content/i.md", "+++\ndate = \"2023-9-1\"\n+++\n");
  // Comparing "2023-9-1" with "2023-10-01" as text, the first difference is '9' against '1', so
  // the descending order puts i before j.
  tree.write("content/j.md", "+++\ndate = \"2023-10-01\"\n+++\n");
  ContentLibrary lib = load_ok(tree);
  EXPECT_EQ(section_page_paths(lib, ""),
            (std::vector<std::string>{"h.md", "g.md", "f.md", "b.md", "a.md", "c.md", "i.md", "j.md", "d.md", "e.md"}));
}

TEST(Library, PermalinkPatterns) {
  TempTree tree;
  tree.write("content/blog/hello.md", "+++\ndate = \"2024-03-05\"\n+++\n");
  tree.write("content/blog/undated.md", "");
  tree.write("content/blog/bad.md", "+++\ndate = \"2024-02-30\"\n+++\n");
  tree.write("content/blog/_index.md", "");
  tree.write("content/blog/hello.fr.md", "+++\ndate = \"2024-03-05\"\n+++\n");
  ContentLibrary lib =
      load_ok(tree, LibraryOptions{"en", {"fr"}, "/:year/:month/:day/:slug", "/sections/:section/:slug"});
  EXPECT_EQ(url_of(lib, "blog/hello.md"), "/2024/03/05/hello/");
  // The language prefix is added after the pattern has been expanded.
  EXPECT_EQ(url_of(lib, "blog/hello.fr.md"), "/fr/2024/03/05/hello/");
  EXPECT_EQ(url_of(lib, "blog/undated.md"), "/blog/undated/");
  // An undated page, and one whose date is not a real day, fall back to the default /section/slug/
  // rule.
  EXPECT_EQ(url_of(lib, "blog/bad.md"), "/blog/bad/");
  // The index has no slug, so the :slug token vanishes and the URL ends at the section.
  EXPECT_EQ(url_of(lib, "blog/_index.md"), "/sections/blog/");
  EXPECT_EQ(lib.sections.at("blog").url, "/blog/") << "the section's own URL ignores the pattern";
}

TEST(Library, EmptySlugsNeverLandOnTheSectionUrl) {
  TempTree tree;
  tree.write("content/blog/_index.md", "");
  tree.write("content/blog/???.md", "");
  tree.write("content/blog/post.md", "+++\nslug = \"!!!\"\n+++\n");
  tree.write("content/blog/x.md", "+++\nslug = \"!!!\"\n+++\n");
  // The pattern lacks a leading slash; expansion adds it.
  ContentLibrary lib = load_ok(tree, LibraryOptions{"en", {}, ":section/:slug", {}});
  // A stem of only punctuation slugifies to nothing, so the slug falls back to "page".
  EXPECT_EQ(url_of(lib, "blog/???.md"), "/blog/page/");
  EXPECT_EQ(url_of(lib, "blog/post.md"), "/blog/post/");
  // Front-matter slugs of "!!!" are empty after slugifying, so each page falls back to its own
  // stem and none takes /blog/.
  EXPECT_EQ(url_of(lib, "blog/x.md"), "/blog/x/");
  EXPECT_EQ(lib.urls.at("/blog/"), fs::path("blog/_index.md"));
  EXPECT_TRUE(find_url_collisions(lib).empty());
}

TEST(Library, DuplicateUrlsKeepTheLastPathInByteOrder) {
  TempTree tree;
  tree.write("content/a.md", "");
  tree.write("content/b.md", "");
  tree.write("content/sub/c.md", "");
  // A pattern without tokens sends all three pages to /blog/.
  ContentLibrary lib = load_ok(tree, LibraryOptions{"en", {}, "blog", {}});
  EXPECT_EQ(lib.pages.size(), 3u);
  EXPECT_EQ(lib.urls.size(), 1u);
  // The URL map keeps the path that sorts last by bytes: "sub/c.md" follows "b.md" and "a.md".
  EXPECT_EQ(lib.urls.at("/blog/"), fs::path("sub/c.md"));
  // One collision is reported per losing page, in path order, each naming the kept path.
  std::vector<UrlCollision> collisions = find_url_collisions(lib);
  ASSERT_EQ(collisions.size(), 2u);
  EXPECT_EQ(collisions[0].url, "/blog/");
  EXPECT_EQ(collisions[0].kept, fs::path("sub/c.md"));
  EXPECT_EQ(collisions[0].lost, fs::path("a.md"));
  EXPECT_EQ(collisions[1].lost, fs::path("b.md"));
  // The warning shows paths with a content/ prefix.
  EXPECT_EQ(url_collision_warning(collisions[0]),
            "pages content/a.md and content/sub/c.md share the URL /blog/; only content/sub/c.md is written");
}

// The content directory is reached through a symbolic link, which is followed. Inside it, links to
// a directory, to a file outside the tree and to a sibling file by relative name are all skipped.
TEST(Library, SymbolicLinksAreNotFollowedButTheContentDirMayBeOne) {
  TempTree tree;
  tree.write("real/post.md", "");
  tree.write("outside/secret.md", "");
  tree.symlink(tree.path("outside").string(), "real/linked-dir");
  tree.symlink(tree.path("outside/secret.md").string(), "real/linked.md");
  tree.symlink("post.md", "real/relative-link.md");
  tree.symlink(tree.path("real").string(), "content");
  ContentLibrary lib = load_ok(tree);
  ASSERT_EQ(lib.pages.size(), 1u);
  EXPECT_TRUE(lib.pages.count("post.md"));
}

// Every failure carries its kind and the failing file relative to the content directory. Parser
// errors add detail after the expected prefix, hence the starts_with check.
TEST(Library, FailuresNameTheirFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    ContentErrorKind kind;
    std::string display;  // expected display text, or its start
  } cases[] = {
      {"invalid utf-8 text", "blog/bad.md", "ok \xff\xfe", ContentErrorKind::Io,
       "io error: blog/bad.md: stream did not contain valid UTF-8"},
      {"bad toml", "x.md", "+++\ntitle = = 1\n+++\n", ContentErrorKind::Toml, "TOML front matter: x.md: "},
      {"bad yaml", "y.md", "\n---\na: [\n---\n", ContentErrorKind::Yaml, "YAML front matter: y.md: "},
      {"unterminated", "z.md", "---\na: 1\n", ContentErrorKind::Message,
       "content error: unterminated front matter fence `---`"},
  };
  // A valid file sits beside each bad one to show that one bad file fails the whole load.
  for (const auto& c : cases) {
    TempTree tree;
    tree.write("content/fine.md", "");
    tree.write("content/" + c.file, c.text);
    auto r = load_library(tree.path("content"), kClock);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().file, fs::path(c.file)) << c.name;
    EXPECT_TRUE(content_error_to_string(r.error()).starts_with(c.display))
        << c.name << ": " << content_error_to_string(r.error());
  }
}

// An invalid byte in a file name fails the whole load. The error shows the absolute path, with a
// replacement sequence standing in for the byte.
TEST(Library, NonUtf8Names) {
  {
    TempTree tree;
    tree.write("content/caf\xe9.md", "");
    auto r = load_library(tree.path("content"), kClock);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(content_error_to_string(r.error()),
              "content error: bad filename: " + tree.path("content").string() + "/caf\xEF\xBF\xBD.md");
  }
  {
    // The same byte in a directory name does not fail the load; the replacement sequence goes into
    // the page and section URLs instead.
    TempTree tree;
    tree.write("content/d\xe9r/post.md", "");
    ContentLibrary lib = load_ok(tree);
    ASSERT_EQ(lib.pages.size(), 1u);
    EXPECT_EQ(lib.pages.begin()->second.url, "/d\xEF\xBF\xBDr/post/");
    EXPECT_EQ(lib.sections.begin()->second.url, "/d\xEF\xBF\xBDr/");
  }
}

TEST(Library, UnreadableDirectoriesAreSkipped) {
  // The test is skipped under root because permission bits would not block reading.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempTree tree;
  tree.write("content/ok.md", "");
  tree.write("content/locked/hidden.md", "");
  fs::permissions(tree.path("content/locked"), fs::perms::none);
  ContentLibrary lib = load_ok(tree);
  // Permissions are restored right after loading, so the tree can still be removed when the test
  // ends.
  fs::permissions(tree.path("content/locked"), fs::perms::owner_all);
  EXPECT_EQ(lib.pages.size(), 1u);
  EXPECT_TRUE(lib.pages.count("ok.md"));
}

// A link resolves by content-relative path, with or without .md and with doubled slashes
// collapsed. A fragment is not stripped, so it fails to resolve. An unloaded file, an empty target
// and a null page map all give nullopt.
TEST(Library, ResolvesPageLinksByPath) {
  TempTree tree;
  tree.write("content/blog/post.md", "");
  tree.write("content/about", "");  // no .md: not loaded
  ContentLibrary lib = load_ok(tree);
  struct Case {
    const char* target;
    std::optional<std::string> expected;
  } cases[] = {
      {"blog/post.md", "/blog/post/"}, {"blog/post", "/blog/post/"}, {"blog//post.md", "/blog/post/"},
      {"blog/post.md#top", std::nullopt}, {"about", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_page_link(&lib.pages, c.target), c.expected) << c.target;
  EXPECT_EQ(resolve_page_link(nullptr, "blog/post.md"), std::nullopt);
}

}  // namespace
}  // namespace pelmor
