/*
 * Tests path helpers and the process runner. In these cases is_plain_name accepts one path
 * component that is not empty, "." or "..", with no slash, backslash or NUL. join_contained joins
 * a relative path to a base and refuses results that leave the base by ".." or through a symlink.
 * write_file_atomic replaces a file's content. run_process runs an argv directly, with optional
 * stdin data, working directory, environment and timeout, and captures stdout, stderr and exit
 * status.
 */
#include "core/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/process.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

// A test-local directory from mkdtemp, removed with its contents at scope end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pelmor-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Paths, PlainNames) {
  struct Case { const char* name; bool plain; };
  const Case cases[] = {{"theme", true}, {"my-theme.v2", true}, {"", false}, {".", false},
                        {"..", false}, {"a/b", false}, {"a\\b", false}, {"...", true}};
  for (const auto& c : cases) EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
}

TEST(Paths, JoinContainedRefusesEscapes) {
  TempDir dir;
  fs::create_directories(dir.path() / "site" / "content");
  fs::create_directories(dir.path() / "outside");
  fs::create_symlink(dir.path() / "outside", dir.path() / "site" / "link-out");
  fs::create_symlink(dir.path() / "site" / "content", dir.path() / "site" / "link-in");
  const fs::path base = dir.path() / "site";
  struct Case { const char* rel; bool ok; };
  // Targets that do not exist yet are allowed. A symlink whose target lies inside the base passes,
  // while one pointing outside fails even as the last component.
  const Case cases[] = {
      {"content/post.md", true},   {"a/../b", true},          {"new/dir/file", true},
      {"link-in/x.md", true},      {"../outside", false},     {"a/../../x", false},
      {"/etc/passwd", false},      {"link-out/x", false},     {"link-out", false},
      {"content/../../x", false},
  };
  for (const auto& c : cases) {
    auto r = join_contained(base, c.rel);
    EXPECT_EQ(r.ok(), c.ok) << c.rel;
  }
  // "." segments are dropped from the joined result.
  EXPECT_EQ(*join_contained(base, "a/./b"), base / "a/b");
}

TEST(Paths, WriteAtomicReplacesAndKeepsMode) {
  TempDir dir;
  fs::path f = dir.path() / "dev-overrides.json";
  ASSERT_TRUE(write_file_atomic(f, "one").ok());
  ::chmod(f.c_str(), 0600);
  // The 0600 mode set between the two writes must survive the second write, and no ".tmp" file may
  // be left behind.
  ASSERT_TRUE(write_file_atomic(f, "two").ok());
  EXPECT_EQ(*read_file(f), "two");
  EXPECT_FALSE(fs::exists(dir.path() / "dev-overrides.json.tmp"));
  struct stat st {};
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto bad = write_file_atomic(dir.path() / "missing" / "x", "data");
  ASSERT_FALSE(bad.ok());
  // A missing parent directory is not created; the write fails with "cannot create" in its
  // message.
  EXPECT_NE(bad.error().message().find("cannot create"), std::string::npos);
  EXPECT_FALSE(read_file(dir.path() / "nope").ok());
}

TEST(Process, CapturesOutputAndStatus) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "printf out; printf err >&2; exit 3"};
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
}

TEST(Process, ArgumentsAreNeverShellParsed) {
  ProcessSpec spec;
  // printf gets each argument verbatim, so "$(echo hi)" and the "; rm" text come back as plain
  // text, each followed by "|".
  spec.argv = {"printf", "%s|", "$(echo hi)", "a b; rm -rf /"};
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "$(echo hi)|a b; rm -rf /|");
}

TEST(Process, StdinCwdEnvAndTimeout) {
  TempDir dir;
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "cat; pwd; printf \"$PELMOR_X\""};
  // 200000 bytes is well above a usual pipe buffer, so the run completes only if stdin is fed
  // while output is being read.
  spec.stdin_data = std::string(200000, 'x');
  spec.cwd = dir.path();
  spec.env = {{"PELMOR_X", "set"}};
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  // The expected directory is canonicalised because pwd prints the resolved path when the temp
  // path passes through a symlink.
  EXPECT_EQ(r->out, std::string(200000, 'x') + fs::canonical(dir.path()).string() + "\nset");

  ProcessSpec slow;
  slow.argv = {"sleep", "5"};
  // The timeout is 100 ms against a 5 s sleep. The call still succeeds and reports timed_out, and
  // success() is false.
  slow.timeout = std::chrono::milliseconds(100);
  auto t = run_process(slow);
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->timed_out);
  EXPECT_FALSE(t->success());

  ProcessSpec missing;
  missing.argv = {"pelmor-no-such-program"};
  // A program that cannot be started makes run_process itself fail, rather than return an exit
  // code.
  EXPECT_FALSE(run_process(missing).ok());
}

}  // namespace
}  // namespace pelmor
