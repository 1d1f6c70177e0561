// The `build` command around a stand-in build (its duration text, its success line, the order
// of its checks and contexts) and the `clean` command with its output-directory guard.
#include "cli/site_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cli/run_cli.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Below one second the duration is whole milliseconds, cut off rather than rounded: 999'999ns
// gives 0ms and 999ms plus 999'999ns gives 999ms. From one second up it is seconds with one
// decimal, rounded: 1260ms gives 1.3s and 61.95s gives 62.0s.
TEST(BuildDuration, MillisecondsBelowOneSecondThenTenthsOfSeconds) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {0ns, "0ms"},
      {999'999ns, "0ms"},
      {742ms, "742ms"},
      {999ms + 999'999ns, "999ms"},
      {1000ms, "1.0s"},
      {1260ms, "1.3s"},
      {2340ms, "2.3s"},
      {61s + 950ms, "62.0s"},
  };
  // The raw nanosecond count is streamed on failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(format_build_duration(c.elapsed), c.text) << c.elapsed.count();
}

// Each test gets a directory in the system temp directory, named after the process id, and removes
// it in TearDown.
class BuildCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmor-build-cmd-" + std::to_string(::getpid()));
    // A directory left by an earlier run with the same process id is cleared first, so a stale
    // site.kdl cannot change a test's outcome.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The exit status and everything written to each stream during one command.
  struct Ran {
    int status;
    std::string out, err;
  };

  // Runs the command line `args` on `table` with colour off, printing errors as the process
  // entry does.
  static Ran run(const std::vector<std::string>& args, const std::vector<CommandRow>& table) {
    CapturedConsoleStream out(false), err(false);
    // The map handed to the console holds only NO_COLOR.
    MapEnvironment env(std::map<std::string, std::string, std::less<>>{{"NO_COLOR", "1"}});
    CliConsole console(out, err, env);
    RunOutcome outcome = run_cli(args, console, table);
    // print_command_error takes no console, so the ScopedCliConsole is created first and kept
    // alive across the call. It is created only on failure, which matches the tests expecting an
    // empty error stream on success.
    if (!outcome.command.ok()) {
      ScopedCliConsole scope(console);
      print_command_error(outcome.command.error());
    }
    // exit_status turns the outcome into the process status: the tests expect 0 after success and
    // 1 after a failed command.
    return Ran{exit_status(outcome), out.text(), err.text()};
  }

  // `build --root dir_` with `runner` in place of the build.
  Ran build(SiteBuildRunner runner) {
    std::vector<CommandRow> table = default_command_table();
    // This relies on `build` being row 1 of default_command_table. If the table order changes,
    // another command's handler is replaced instead.
    table[1].run = build_handler(std::move(runner));
    // `--root` points at the fixture directory, so the result does not depend on the working
    // directory.
    return run({"build", "--root", dir_.string()}, table);
  }

  fs::path dir_;
};

// The runner receives the root exactly as passed and reports 7 pages. The output directory in the
// success line is the site.kdl text `dist/www`, not a resolved path.
TEST_F(BuildCommand, SuccessLineNamesPagesOutputDirAndDuration) {
  std::ofstream(dir_ / "site.kdl") << "title \"T\"\noutput_dir \"dist/www\"\n";
  fs::path seen;
  Ran r = build([&](const fs::path& root) -> Result<std::uint64_t, SiteError> {
    seen = root;
    return std::uint64_t{7};
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(seen, dir_);
  // The runner returns at once, so the duration stays under one second and is printed as digits
  // followed by `ms`. The regex has to match the whole output, trailing newline included.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("\xE2\x9C\x93 Built 7 pages into dist/www in [0-9]+ms\n"))) << r.out;
  EXPECT_EQ(r.err, "");
}

// The cases follow the order of the checks: a missing site.kdl, then an invalid site.kdl, then a
// failing build. `runner_called` shows that the first two stop before the build runs. Each case
// must give exit status 1, nothing on standard output, and the whole error on standard error.
TEST_F(BuildCommand, FailuresInOrderOfTheChecks) {
  struct Case {
    const char* name;
    std::optional<std::string> site_kdl;  // none: no site.kdl at all
    bool build_fails;
    bool runner_called;
    std::string err;
  } cases[] = {
      {"no site.kdl", std::nullopt, false, false,
       "\xE2\x9C\x96 no `site.kdl` in " + dir_.string() +
           " \xE2\x80\x94 run `pelmor init` to create a site here, or pass `--root <DIR>` to point at an existing one\n"},
      {"site.kdl without a title", "output_dir \"public\"\n", false, false,
       "\xE2\x9C\x96 loading site.kdl\nconfig error: missing required `title` in site.kdl\n"},
      {"the build fails", "title \"T\"\n", true, true,
       "\xE2\x9C\x96 build failed\ntemplate error: templates dir does not exist: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This clears the previous case's site.kdl. fs::remove only returns false when the file is
    // already gone.
    fs::remove(dir_ / "site.kdl");
    // A case with no text leaves the directory without any site.kdl.
    if (c.site_kdl) std::ofstream(dir_ / "site.kdl") << *c.site_kdl;
    bool called = false;
    Ran r = build([&](const fs::path&) -> Result<std::uint64_t, SiteError> {
      called = true;
      if (c.build_fails) return fail(SiteError::template_error("templates dir does not exist: x"));
      return std::uint64_t{1};
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(called, c.runner_called);
    EXPECT_EQ(r.out, "");
    // The second and third cases print a context line first (`loading site.kdl`, `build failed`)
    // and the underlying error's display on the next line. The first case prints one line naming
    // the root as passed.
    EXPECT_EQ(r.err, c.err);
  }
}

// Uses the unchanged default table, so the real `clean` handler runs against the same temporary
// site directory.
class CleanCommand : public BuildCommand {
 protected:
  Ran clean(bool output) {
    std::vector<std::string> args = {"clean", "--root", dir_.string()};
    // Without `--output` only the image cache is a candidate for removal.
    if (output) args.push_back("--output");
    return run(args, default_command_table());
  }
  void site_kdl(const std::string& output_dir) {
    // Rewrites site.kdl with a title and the given output_dir, replacing any earlier file.
    std::ofstream(dir_ / "site.kdl") << "title \"T\"\noutput_dir \"" << output_dir << "\"\n";
  }
};

// Both forms report nothing to clean until something exists. Then the cache goes alone, then the
// cache and output go together, and the `content` directory is never touched.
TEST_F(CleanCommand, RemovesTheCacheAndWithOutputTheOutputDir) {
  site_kdl("public");
  fs::create_directories(dir_ / "content");
  EXPECT_EQ(clean(false).out, "\xE2\x9C\x93 Nothing to clean.\n");
  EXPECT_EQ(clean(true).out, "\xE2\x9C\x93 Nothing to clean.\n");

  // The cache is nested one level deeper, so its removal has to be recursive.
  fs::create_directories(dir_ / ".pelmor/img-cache/_img");
  fs::create_directories(dir_ / "public/blog");
  Ran r = clean(false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xE2\x9C\x93 Removed image cache (`.pelmor/img-cache`).\n");
  EXPECT_FALSE(fs::exists(dir_ / ".pelmor/img-cache"));
  EXPECT_TRUE(fs::exists(dir_ / "public/blog"));

  fs::create_directories(dir_ / ".pelmor/img-cache");
  r = clean(true);
  // Both removed items are reported on one line, the cache before the output directory.
  EXPECT_EQ(r.out, "\xE2\x9C\x93 Removed image cache (`.pelmor/img-cache`), output (`public`).\n");
  EXPECT_FALSE(fs::exists(dir_ / "public"));
  EXPECT_TRUE(fs::exists(dir_ / "content"));

  // A file where a directory is expected counts as nothing to clean and stays.
  std::ofstream(dir_ / "public") << "x";
  // The cache was removed by the previous call, and `public` is now a file, so neither counts.
  EXPECT_EQ(clean(true).out, "\xE2\x9C\x93 Nothing to clean.\n");
  EXPECT_TRUE(fs::exists(dir_ / "public"));
}

// Each value resolves to the site root, its parent, content directories, the state directory or
// the filesystem root. With `--output` every one is refused with status 1, and not even the image
// cache is removed.
TEST_F(CleanCommand, RefusedOutputDirRemovesNothing) {
  fs::create_directories(dir_ / "content/blog");
  for (const char* value : {".", "..", "content", "content/blog", ".pelmor", "/"}) {
    SCOPED_TRACE(value);
    site_kdl(value);
    // The cache is recreated on every pass so that its survival is checked for each value.
    fs::create_directories(dir_ / ".pelmor/img-cache");
    Ran r = clean(true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the start of the message is compared; the resolved path that follows depends on the
    // temporary directory.
    EXPECT_TRUE(r.err.starts_with(std::string("\xE2\x9C\x96 config error: output_dir `") + value + "` resolves to "))
        << r.err;
    EXPECT_TRUE(fs::is_directory(dir_ / ".pelmor/img-cache"));
    EXPECT_TRUE(fs::is_directory(dir_ / "content/blog"));
  }
}

// When site.kdl cannot be loaded, the cache is removed anyway and the load error is reported with
// status 1.
TEST_F(CleanCommand, BrokenSiteKdlStillLetsTheCacheGoFirst) {
  std::ofstream(dir_ / "site.kdl") << "title \"unterminated\n";
  fs::create_directories(dir_ / ".pelmor/img-cache");
  Ran r = clean(true);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("\xE2\x9C\x96 loading site.kdl\nconfig error: failed to parse site.kdl: "
                                "Failed to parse KDL document\n"))
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / ".pelmor/img-cache"));
  // A second run without `--output` finds nothing, which confirms that the cache really went.
  EXPECT_EQ(clean(false).out, "\xE2\x9C\x93 Nothing to clean.\n");
}

}  // namespace
}  // namespace pelmor
