// The static step: the site's files over the theme's, links left out, plugins rewriting content
// but never paths, and failures as bare io errors.
#include "site/static_files.h"

#include <nlohmann/json.hpp>

#include "protocol/plugin_host.h"
#include "site_fixture.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

using testing_site::SiteFixture;

class StaticFiles : public SiteFixture {
 protected:
  // The theme's static folder is passed before the site's, and files land under public.
  Result<void, SiteError> copy(protocol::PluginHost& host) {
    return copy_static_assets({root_ / "themes/t/static", root_ / "static"}, root_ / "public", settings_, host);
  }
  SiteSettings settings_;
};

TEST_F(StaticFiles, SiteFilesOverrideThemeFilesAndLinksAreSkipped) {
  put("themes/t/static/css/a.css", "theme a");
  put("themes/t/static/css/b.css", "theme b");
  put("static/css/a.css", "site a");
  put("static/img/x.png", "png");
  put("outside/secret.txt", "secret");
  // Links to a file and to a folder outside static are not followed, so nothing from outside
  // reaches public.
  fs::create_symlink(root_ / "outside/secret.txt", root_ / "static/link.txt");
  fs::create_symlink(root_ / "outside", root_ / "static/linkdir");
  // A file already in public survives, so the copy does not clear the output folder first.
  put("public/kept.html", "from an earlier step");
  protocol::NativePluginHost host;
  ASSERT_TRUE(copy(host).ok());
  EXPECT_EQ(file("public/css/a.css"), "site a");
  EXPECT_EQ(file("public/css/b.css"), "theme b");
  EXPECT_EQ(file("public/img/x.png"), "png");
  EXPECT_FALSE(exists("public/link.txt"));
  EXPECT_FALSE(exists("public/linkdir"));
  EXPECT_EQ(file("public/kept.html"), "from an earlier step");
}

// With neither static folder present the step succeeds and does not even create public.
TEST_F(StaticFiles, NoFoldersNoFilesNoError) {
  protocol::NativePluginHost host;
  ASSERT_TRUE(copy(host).ok());
  EXPECT_FALSE(exists("public"));
}

TEST_F(StaticFiles, PluginsSeeKindAndPathAndRewriteOnlyContent) {
  put("static/LOGO.PNG", "img");
  put("static/Makefile", "all:");
  put("static/js/app.js", "js");
  put("static/css/site.css", "css");
  // The plugin records each asset's path, relative to the static folder, and its kind, which is
  // judged from the extension regardless of case ("LOGO.PNG" is an image) and is "other" with no
  // extension; the expected call order matches byte-wise sorted paths.
  std::vector<std::pair<std::string, std::string>> seen;  // path, kind
  protocol::NativePluginHost host;
  host.add({"rewrite", {{"on_asset", 100}}, {}, [&](std::string_view, std::string_view input) -> Result<std::string, std::string> {
              auto asset = nlohmann::json::parse(input);
              seen.emplace_back(asset["path"], asset["kind"]);
              asset["path"] = "moved/" + asset["path"].get<std::string>();
              // Content given as byte values 'o','k' is written as "ok", while the changed path is
              // ignored.
              asset["content"] = std::vector<int>{'o', 'k'};
              return asset.dump();
            }});
  ASSERT_TRUE(copy(host).ok());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"LOGO.PNG", "image"}, {"Makefile", "other"}, {"css/site.css", "css"}, {"js/app.js", "js"}}));
  EXPECT_EQ(file("public/LOGO.PNG"), "ok");
  EXPECT_EQ(file("public/js/app.js"), "ok");
  EXPECT_FALSE(exists("public/moved"));
}

TEST_F(StaticFiles, AFailingDispatchWarnsPerFileAndKeepsTheContent) {
  put("static/a.txt", "a");
  put("static/b.txt", "b");
  protocol::CapturedWarnings sink;
  // Even a strict host turns a failed on_asset into one warning per file, and the original content
  // is still written.
  protocol::NativePluginHost host(/*strict=*/true, sink);
  host.add({"broken", {{"on_asset", 100}}, {}, [](std::string_view, std::string_view) -> Result<std::string, std::string> {
              return fail(std::string("trap"));
            }});
  ASSERT_TRUE(copy(host).ok());
  EXPECT_EQ(file("public/a.txt"), "a");
  EXPECT_EQ(file("public/b.txt"), "b");
  const std::string w = warnings();
  EXPECT_EQ(w.rfind("\xE2\x9A\xA0 plugin on_asset dispatch failed for `a.txt`: ", 0), 0u) << w;
  EXPECT_NE(w.find("\xE2\x9A\xA0 plugin on_asset dispatch failed for `b.txt`: "), std::string::npos) << w;
}

TEST_F(StaticFiles, AWriteFailureIsABareIoError) {
  put("static/page/index.html", "x");
  // A directory sits where the file should go, so writing fails with the system message alone and
  // no path context.
  fs::create_directories(root_ / "public/page/index.html");  // a directory where the file goes
  protocol::NativePluginHost host;
  auto r = copy(host);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), SiteErrorKind::Io);
  EXPECT_EQ(r.error().to_string(), "io error: " + std::error_code(EISDIR, std::generic_category()).message());
}

}  // namespace
}  // namespace pelmor
