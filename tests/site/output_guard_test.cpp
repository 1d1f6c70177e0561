// The output directory guard: the settings the build and `clean --output` refuse before they
// remove anything, and those they allow.
#include "site/output_guard.h"

#include "site_fixture.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

using testing_site::SiteFixture;

// Reuses SiteFixture, so root_ is a fresh "site" folder inside a temporary parent, which gives the
// cases a real parent directory to climb into and siblings to point at.
class OutputGuard : public SiteFixture {};

TEST_F(OutputGuard, RefusesSettingsThatWouldRemoveSources) {
  // Each case pairs an output_dir value with a phrase that the refusal message must contain.
  struct Case {
    std::string value;
    std::string reason;  // empty: allowed
  };
  // outside is a sibling of the site root, so it is neither the root, an ancestor, the home folder
  // nor a source folder, and its absolute path is allowed.
  const fs::path outside = root_.parent_path() / "www";
  const fs::path home = root_.parent_path() / "home";
  fs::create_directories(home);
  fs::create_directories(root_ / "content");
  // content-link resolves into content, so "content-link/x" must be refused like a path under
  // content, which shows that links are followed before paths are compared.
  fs::create_symlink(root_ / "content", root_ / "content-link");
  fs::create_symlink(root_.parent_path(), root_ / "up");
  // HOME points at the sibling home folder, so both its absolute path and "../home" are refused as
  // the home directory.
  MapEnvironment env{{{"HOME", home.string()}}};
  // "contents" and "static-out" share a prefix with source folders yet are allowed, so a source
  // folder matches only as a whole path component; the long run of ".." segments stops at "/".
  const std::vector<Case> cases = {
      {"public", ""},
      {"public/", ""},
      {"./build/site", ""},
      {"contents", ""},
      {"static-out", ""},
      {outside.string(), ""},
      {"", "which is the site root"},
      {".", "which is the site root"},
      {"public/..", "which is the site root"},
      {root_.string(), "which is the site root"},
      {"..", "which is an ancestor of the site root"},
      {"../..", "which is an ancestor of the site root"},
      {"up", "which is an ancestor of the site root"},
      {"/", "which is the file system root"},
      {"../../../../../../../../..", "which is the file system root"},
      {home.string(), "which is the home directory"},
      {"../home", "which is the home directory"},
      {"content", "the source folder `content`"},
      {"content/public", "the source folder `content`"},
      {"content-link/x", "the source folder `content`"},
      {"static/../templates", "the source folder `templates`"},
      {"static", "the source folder `static`"},
      {"sass", "the source folder `sass`"},
      {"ts/out", "the source folder `ts`"},
      {"themes/blue/public", "the source folder `themes`"},
      {"plugins", "the source folder `plugins`"},
      {".pelmor", "the source folder `.pelmor`"},
      {".pelmor/img-cache", "the source folder `.pelmor`"},
  };
  for (const Case& c : cases) {
    auto r = checked_output_dir(root_, c.value, env);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().to_string();
      // Allowed values come back as root_ joined with the value, e.g. root_ / "public/" keeps its
      // trailing slash, and the absolute outside path replaces root_ entirely under path joining.
      EXPECT_EQ(*r, root_ / c.value) << c.value;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error().kind(), SiteErrorKind::Config) << c.value;
    const std::string text = r.error().to_string();
    // rfind at position 0 is a prefix test: the message must start with the value quoted back,
    // before the reason.
    EXPECT_EQ(text.rfind("config error: output_dir `" + c.value + "` resolves to ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.value << ": " << text;
  }
}

// A path whose folders do not exist yet is still accepted, and the check leaves no folder behind.
TEST_F(OutputGuard, ChecksNothingOnDiskAndCreatesNothing) {
  auto r = checked_output_dir(root_, "deep/new/public", env_);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(fs::exists(root_ / "deep"));
}

}  // namespace
}  // namespace pelmor
