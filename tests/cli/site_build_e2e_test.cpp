// The executable end to end: `init` then `build` in a new directory, the written tree and the
// exact console lines; builds that fail and builds that only warn; the output-directory guard;
// and the bundled example site and a generated 1,000-page site, whose sitemaps, feeds and search
// indexes are checked with real readers (xmllint, feedparser, a JSON parser).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "core/paths.h"
#include "core/process.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// PELMOR_BINARY_DIR and PELMOR_SOURCE_DIR come from the build, so the tests run the freshly built
// executable and read fixtures from the source tree.
const std::string kBinary = std::string(PELMOR_BINARY_DIR) + "/pelmor";
const fs::path kSource = PELMOR_SOURCE_DIR;
constexpr const char* kPython = "/usr/bin/python3";  // the one with feedparser

struct Ran {
  // -1 marks a process that could not be started; err then holds the launch error.
  int status = -1;
  std::string out, err;
};

// Runs pelmor in `cwd` with colour off and standard output redirected (so no banner).
Ran pelmor(const std::vector<std::string>& args, const fs::path& cwd) {
  ProcessSpec spec;
  spec.argv = {kBinary};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  // NO_COLOR keeps escape sequences out of the captured output, so lines can be compared exactly.
  spec.env = {{"NO_COLOR", "1"}, {"PELMOR_PLUGIN_STRICT", ""}};
  // Five minutes leaves room for the 1,000-page build.
  spec.timeout = std::chrono::minutes(5);
  auto r = run_process(spec);
  // A launch failure becomes status -1 with the reason in err, so a status assertion fails and
  // prints it.
  if (!r.ok()) return Ran{-1, "", r.error().message()};
  return Ran{r->exit_code, r->out, r->err};
}

std::string slurp(const fs::path& p) {
  auto r = read_file(p);
  // A missing or unreadable file reads as empty text, so a find-based check fails instead of
  // stopping the test.
  return r.ok() ? *r : std::string();
}

void spit(const fs::path& p, const std::string& text) {
  // Parent directories are created first, so damage can be written into folders the scaffold
  // lacks; an existing file is overwritten.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The page count of a "✓ Built {} pages into {} in {}" line, checking its exact form; -1 when
// the output is not that one line.
long built_pages(const std::string& out, const std::string& output_dir = "public") {
  std::smatch m;
  // The duration must be up to three digits of milliseconds or seconds with one decimal, e.g. "in
  // 250ms" or "in 1.4s"; "in 1250ms" is rejected.
  const std::regex line("\xE2\x9C\x93 Built ([0-9]+) pages into " + output_dir +
                        " in ([0-9]{1,3}ms|[0-9]+\\.[0-9]s)\n");
  // regex_match needs the whole output to match, so any second line on standard output gives -1.
  if (!std::regex_match(out, m, line)) return -1;
  return std::stol(m[1]);
}

// Files under `dir`, relative and "/"-separated, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> files;
  // Only regular files are listed, so empty directories never appear; generic_string gives "/"
  // separators.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

// The checker's report on the sitemaps, feeds and search indexes of a built site.
Ran check_outputs(const fs::path& output) {
  ProcessSpec spec;
  // The checker script lives in the source tree; its exit status and printed summary are what the
  // tests check.
  spec.argv = {kPython, (kSource / "tests/cli/check_site_outputs.py").string(), output.string()};
  auto r = run_process(spec);
  if (!r.ok()) return Ran{-1, "", r.error().message()};
  return Ran{r->exit_code, r->out, r->err};
}

class SiteBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the directory, so each test gets its own folder; remove_all then
    // clears anything left by an earlier run with the same process id.
    dir_ = fs::temp_directory_path() / ("pelmor-e2e-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A scaffolded site at dir_/site.
  fs::path init_site() {
    // init runs from dir_ with a relative name, so the site lands at dir_/site.
    Ran r = pelmor({"init", "site"}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / "site";
  }

  fs::path dir_;
};

TEST_F(SiteBuild, InitThenBuildWritesTheSite) {
  Ran init = pelmor({"init", "site"}, dir_);
  ASSERT_EQ(init.status, 0) << init.err;
  // The init report lists the created files as a tree; only its first and last entries are
  // checked, so the middle can change.
  EXPECT_TRUE(init.out.starts_with("\xE2\x9C\x93 Created site scaffold in site\n\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 "
                                   "site.kdl\n"))
      << init.out;
  EXPECT_TRUE(init.out.ends_with("\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 .gitignore\n")) << init.out;
  EXPECT_EQ(init.err, "");

  // --root is relative and resolves against dir_, the working directory.
  Ran build = pelmor({"build", "--root", "site"}, dir_);
  ASSERT_EQ(build.status, 0) << build.err;
  // Three posts and five listings: home and two blog pager pages in English, home and blog in French.
  EXPECT_EQ(built_pages(build.out), 8) << build.out;
  EXPECT_EQ(build.err, "");

  const fs::path out = dir_ / "site/public";
  const auto files = tree(out);
  // Each expected path must be among the written files; extra files are allowed.
  for (const char* f : {"index.html", "fr/index.html", "blog/index.html", "blog/hello-world/index.html",
                        "blog/second-post/index.html", "fr/blog/hello-world/index.html", "tags/index.html",
                        "tags/hello/index.html", "tags/intro/index.html", "highlight.css", "main.css", "main.js",
                        "sitemap.xml", "robots.txt", "rss.xml", "atom.xml", "search.json"})
    EXPECT_TRUE(std::find(files.begin(), files.end(), f) != files.end()) << f;

  const std::string hello = slurp(out / "blog/hello-world/index.html");
  EXPECT_NE(hello.find("<html lang=\"en\""), std::string::npos);
  EXPECT_NE(hello.find("<title>Hello World \xC2\xB7 My Pelmor Site</title>"), std::string::npos);
  EXPECT_NE(hello.find("<a href=\"/tags/intro/\">#intro</a>"), std::string::npos);
  EXPECT_NE(hello.find("class=\"toc\""), std::string::npos);
  EXPECT_NE(hello.find("Hello, Pelmor!"), std::string::npos);
  EXPECT_NE(hello.find("<table>"), std::string::npos);
  // The English post must link to its French translation.
  EXPECT_NE(hello.find("hreflang=\"fr\""), std::string::npos);
  EXPECT_NE(slurp(out / "fr/blog/hello-world/index.html").find("<html lang=\"fr\""), std::string::npos);
  // One post per page in English: the blog section has a second pager page.
  EXPECT_NE(slurp(out / "blog/index.html").find("Page 1 / 2"), std::string::npos);

  // The external checker parses the sitemap, feeds and search index of the built tree.
  Ran check = check_outputs(out);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Splits console text into its lines (without the line breaks).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each line ends at a newline, and text after the last newline becomes one more line, so "a\nb"
  // and "a\nb\n" both give {"a", "b"} and empty text gives none.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

const std::string kBreak = "{% include \"no-such-partial.html\" %}";
const std::string kNotFound = "template not found: template 'no-such-partial.html' not found";

TEST_F(SiteBuild, SiteWideFailuresEndTheBuildWithTheirChain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> err;  // every line of standard error
  } cases[] = {
      {"bad site.kdl", [](const fs::path& s) { spit(s / "site.kdl", "title \"unterminated\n"); },
       {"\xE2\x9C\x96 loading site.kdl", "config error: failed to parse site.kdl: Failed to parse KDL document",
        "line 1, column 20: a quoted string cannot hold a literal newline; use `\\n` or a multi-line string"}},
      {"no templates folder", [](const fs::path& s) { fs::remove_all(s / "templates"); },
       {"\xE2\x9C\x96 build failed", "template error: templates dir does not exist: site/templates"}},
      {"taxonomy template", [](const fs::path& s) { spit(s / "templates/taxonomy.html", kBreak); },
       {"\xE2\x9C\x96 build failed", "template error: render taxonomy.html: taxonomy.html:1: " + kNotFound}},
      {"archive template", [](const fs::path& s) { spit(s / "templates/archive.html", kBreak); },
       {"\xE2\x9C\x96 build failed", "template error: render archive.html: archive.html:1: " + kNotFound}},
      {"404 template", [](const fs::path& s) { spit(s / "templates/404.html", kBreak); },
       {"\xE2\x9C\x96 build failed", "template error: render 404.html: 404.html:1: " + kNotFound}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh scaffold, so damage from the previous case is gone.
    fs::remove_all(dir_ / "site");
    const fs::path site = init_site();
    c.damage(site);
    Ran r = pelmor({"build", "--root", "site"}, dir_);
    // Site-wide failures stop the build with status 1 and print nothing on standard output, not
    // even the summary line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Whole-line comparison fixes the chain: the headline, then each cause on its own line.
    EXPECT_EQ(lines_of(r.err), c.err);
  }
}

TEST_F(SiteBuild, FailingPageOrSectionTemplateOnlyWarns) {
  struct Case {
    const char* name;
    const char* tmpl;
    const char* prefix;   // what every warning line starts with
    const char* warning;  // the start of one of them
  } cases[] = {
      {"page template", "templates/page.html", "\xE2\x9A\xA0 page /", "\xE2\x9A\xA0 page /blog/hello-world/: "},
      {"section template", "templates/index.html", "\xE2\x9A\xA0 section /", "\xE2\x9A\xA0 section /blog/: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "site");
    const fs::path site = init_site();
    spit(site / c.tmpl, kBreak);
    Ran r = pelmor({"build", "--root", "site"}, dir_);
    // Failing page or section templates only warn: the status stays 0 and the summary line still
    // appears.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(built_pages(r.out), 0) << r.out;
    // Only warnings of this kind, one of them for the page or section named, each with the error.
    bool warned = false;
    for (const auto& line : lines_of(r.err)) {
      // warned stays true once any line names the expected page or section, while every line must
      // still carry the same prefix.
      warned = warned || line.starts_with(c.warning);
      EXPECT_TRUE(line.starts_with(c.prefix)) << line;
      // substr(10) drops the 10-character "templates/" prefix, leaving e.g. "page.html", the name
      // the message uses.
      EXPECT_TRUE(line.ends_with(": template error: render " + std::string(c.tmpl).substr(10) + ": " +
                                 std::string(c.tmpl).substr(10) + ":1: " + kNotFound))
          << line;
    }
    EXPECT_TRUE(warned) << r.err;
    // The sitemap is still written, so the build continued past the failed pages.
    EXPECT_TRUE(fs::exists(site / "public/sitemap.xml"));
  }
}

TEST_F(SiteBuild, OutputDirThatWouldTakeSourcesIsRefusedBeforeAnythingIsRemoved) {
  const fs::path site = init_site();
  // A cache directory that must also survive the refused commands.
  fs::create_directories(site / ".pelmor/img-cache/_img");
  const std::string kdl = slurp(site / "site.kdl");
  for (const char* value : {".", "..", "content", "templates/out", "/"}) {
    SCOPED_TRACE(value);
    std::string text = kdl;
    // 19 is the length of `output_dir "public"`, text the scaffold's site.kdl must contain; only
    // that setting changes.
    text.replace(text.find("output_dir \"public\""), 19, std::string("output_dir \"") + value + "\"");
    spit(site / "site.kdl", text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", "--root", "site"}, {"clean", "--output", "--root", "site"}}) {
      Ran r = pelmor(args, dir_);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_NE(r.err.find("config error: "), std::string::npos) << r.err;
      // The error message quotes the configured value in backticks.
      EXPECT_NE(r.err.find(std::string("`") + value + "`"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    // Sources and cache still exist, so the refusal came before any removal.
    EXPECT_TRUE(fs::exists(site / "content/blog/hello-world.md"));
    EXPECT_TRUE(fs::exists(site / "templates/base.html"));
    EXPECT_TRUE(fs::is_directory(site / ".pelmor/img-cache/_img"));
  }
}

// Copies the bundled example into the test directory, so a build never writes into the tree.
fs::path copy_example(const fs::path& to) {
  fs::copy(kSource / "examples/blog", to, fs::copy_options::recursive);
  // Output and cache copied from the source tree are removed, so the build starts without earlier
  // results.
  fs::remove_all(to / "public");
  fs::remove_all(to / ".pelmor");
  return to;
}

TEST_F(SiteBuild, ExampleSiteShowsWhatABuildDoes) {
  const fs::path site = copy_example(dir_ / "blog");
  Ran r = pelmor({"build", "--root", "blog"}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The example builds 14 pages and writes nothing to standard error.
  EXPECT_EQ(built_pages(r.out), 14) << r.out;
  EXPECT_EQ(r.err, "");
  const fs::path out = site / "public";
  struct Case {
    const char* file;
    const char* holds;
  } cases[] = {
      {"index.html", "<html lang=\"en\">"},
      {"fr/index.html", "<html lang=\"fr\">"},
      {"blog/index.html", "Page 1 / 3"},
      {"blog/page/2/index.html", "Page 2 / 3"},
      {"blog/welcome/index.html", "hreflang=\"fr\""},
      {"fr/blog/welcome/index.html", "<html lang=\"fr\">"},
      {"blog/math/index.html", "katex"},
      {"blog/math/index.html", "math-display"},
      {"blog/highlighted-code/index.html", "<span class="},
      {"blog/shortcodes/index.html", "<aside class=\"note note-tip\"><strong>Tip:</strong>"},
      {"blog/shortcodes/index.html", "<figure><img src=\"/images/pipeline.svg\""},
      {"blog/shortcodes/index.html", "/embed/dQw4w9WgXcQ"},
      {"blog/shortcodes/index.html", "href=\"/blog/math/\""},
      {"tags/index.html", "/tags/pelmor/"},
      {"tags/math/index.html", "Math on the page"},
      {"archive/index.html", "2026"},
      {"fr/archive/index.html", "Bienvenue"},
      {"404.html", "404 \xE2\x80\x94 Not Found"},
      {"main.css", "box-sizing"},
      {"main.js", "aria-current"},
      {"print.css", "@media print"},
      {"images/logo.svg", "<svg"},
      {"favicon.svg", "<svg"},
      {"sitemap.xml", "https://example.org/blog/welcome/"},
      {"robots.txt", "Sitemap"},
      {"rss.xml", "Welcome to the example blog"},
      {"fr/rss.xml", "Bienvenue sur le blog"},
      {"search.json", "Highlighted code"},
  };
  // Each case is one substring in one output file; a file may appear in several cases.
  for (const auto& c : cases) {
    const std::string text = slurp(out / c.file);
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.file << " lacks " << c.holds;
  }
  // The draft stays out, and the math stays off pages without math.
  EXPECT_FALSE(fs::exists(out / "blog/draft-ideas"));
  // The welcome post has no math, so no "katex" appears in it.
  EXPECT_EQ(slurp(out / "blog/welcome/index.html").find("katex"), std::string::npos);

  Ran check = check_outputs(out);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // The checker's summary counts what it found in this tree.
  EXPECT_NE(check.out.find("4 feeds, 1 search indexes"), std::string::npos) << check.out;
}

TEST_F(SiteBuild, GeneratedThousandPageSiteHasValidOutputs) {
  ProcessSpec gen;
  // The generator takes a page count and a destination directory.
  gen.argv = {kPython, (kSource / "bench/site/generate-site.py").string(), "1000", (dir_ / "big").string()};
  auto g = run_process(gen);
  // The message is the launch error if the generator never started, otherwise its standard error.
  ASSERT_TRUE(g.ok() && g->exit_code == 0) << (g.ok() ? g->err : g.error().message());
  Ran r = pelmor({"build", "--root", "big"}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(built_pages(r.out), 1000 + 1 + 100) << r.out;  // the posts, the home page, 100 pager pages
  // The last post and the last pager page exist as files, matching the page count above.
  EXPECT_TRUE(fs::exists(dir_ / "big/public/posts/post-01000/index.html"));
  EXPECT_TRUE(fs::exists(dir_ / "big/public/posts/page/100/index.html"));
  Ran check = check_outputs(dir_ / "big/public");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // For this site the checker must find one sitemap, two feeds and one search index.
  EXPECT_NE(check.out.find("checked 1 sitemaps, 2 feeds, 1 search indexes"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace pelmor
