/*
 * Drives the sass and TypeScript asset steps end to end against real compilers. Each test writes
 * sources into a fresh temporary site root, then runs choose_sass_source, compile_sass_dir or
 * compile_ts_dir, and checks the files under root/public and the error text. The fixture's
 * toolchain looks for tools in the build folder of the current directory, so these tests need the
 * compilers that setup puts there. Plugin behaviour is checked through a native plugin host
 * holding the marking plugin, which records each asset it is offered and rewrites that asset's
 * content and path.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "assets/sass_step.h"
#include "assets/ts_step.h"
#include "core/paths.h"
#include "protocol/plugin_host.h"

namespace fs = std::filesystem;

namespace pelmor::assets {
namespace {

class AssetSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable buffer;
    // that is why it is built as a std::string and passed through data().
    std::string tmpl = (fs::temp_directory_path() / "pelmor-steps-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    // Every step writes its outputs under public, which out() reads and TearDown removes with the
    // rest of the root.
    out_ = root_ / "public";
    // The tests run from the source tree, whose tools/ folder scripts/setup fills.
    tools_ = {&runner_, &env_, fs::current_path() / "build"};
  }
  // Removing the whole temporary tree keeps one test's files from being seen by another.
  void TearDown() override { fs::remove_all(root_); }
  // Missing parent folders are created first, and binary mode writes the text byte for byte, which
  // the byte-level sources below rely on.
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // A failed read gives the marker <missing> rather than aborting, so the EXPECT_EQ message shows
  // what went wrong.
  std::string out(const std::string& rel) {
    auto r = read_file(out_ / rel);
    return r ? *r : "<missing>";
  }
  // A plugin that appends a marker to every asset and answers with another path.
  protocol::NativePlugin marking_plugin(std::vector<std::string>* seen) {
    protocol::NativePlugin p;
    p.name = "marker";
    p.hooks = {{"on_asset", 0}};
    // The handler parses the asset JSON and logs kind:path into seen. It then appends the five
    // marker characters one by one to content, which is handled as an array of byte values, and
    // points path elsewhere. The tests then check that the content change reaches the output file
    // while the new path does not. seen is a raw pointer, so the vector must outlive every call
    // the host makes.
    p.handler = [seen](std::string_view, std::string_view input) -> Result<std::string, std::string> {
      auto asset = nlohmann::json::parse(input);
      seen->push_back(asset["kind"].get<std::string>() + ":" + asset["path"].get<std::string>());
      for (char c : std::string("/*m*/")) asset["content"].push_back(static_cast<unsigned char>(c));
      asset["path"] = "moved/elsewhere.css";
      return asset.dump();
    };
    return p;
  }
  fs::path root_, out_;
  SystemProcessRunner runner_;
  MapEnvironment env_;
  AssetToolchain tools_;
  // Default site settings; TypeScriptFailures changes ts.target on this copy within its own run.
  SiteSettings settings_;
};

// When the site's sass folder holds only partials, the theme's folder is chosen with no extra load
// paths. Once the site has an entry of its own, the site folder wins and the theme folder becomes
// an extra load path.
TEST_F(AssetSteps, SassSourceChoice) {
  put("themes/t/sass/main.scss", "a{b:c}");
  put("sass/_tokens.scss", "$x: 1;");
  auto only_partials = choose_sass_source(root_, root_ / "themes/t");
  EXPECT_EQ(only_partials.dir, root_ / "themes/t/sass");
  EXPECT_TRUE(only_partials.extra_load_paths.empty());
  // Neither the partial nor the file with an uppercase suffix makes the folder count as having
  // sources.
  put("sass/main.SCSS", "a{b:c}");
  EXPECT_FALSE(has_sass_sources(root_ / "sass"));  // the suffix test is case-sensitive
  put("sass/main.scss", "a{b:c}");
  auto own = choose_sass_source(root_, root_ / "themes/t");
  EXPECT_EQ(own.dir, root_ / "sass");
  EXPECT_EQ(own.extra_load_paths, (std::vector<fs::path>{root_ / "themes/t/sass"}));
  // With no theme and no sass folder at all, the site's own sass path is still returned even
  // though it does not exist.
  EXPECT_EQ(choose_sass_source(root_ / "nowhere", std::nullopt).dir, root_ / "nowhere/sass");
}

TEST_F(AssetSteps, SassCompilesEveryEntryAndOffersItToPlugins) {
  put("themes/t/sass/_palette.scss", "$accent: blue;");
  put("sass/_tokens.scss", "$c: red;");
  put("sass/main.scss", "@use 'tokens';\n@use 'palette';\na { color: tokens.$c; b: palette.$accent }");
  put("sass/pages/Print.SCSS", "p { margin: 0 }");
  put("sass/notes.txt", "not sass");
  fs::create_directories(root_ / "elsewhere");
  put("elsewhere/linked.scss", "x{y:z}");
  // The link points outside the sass folder, and the step is expected to skip it.
  fs::create_symlink(root_ / "elsewhere/linked.scss", root_ / "sass/linked.scss");

  protocol::NativePluginHost none;
  // An empty host has no plugins, so each output is the compiler's text unchanged.
  ASSERT_TRUE(compile_sass_dir(root_ / "sass", out_, settings_, none, {root_ / "themes/t/sass"}, tools_).ok());
  EXPECT_EQ(out("main.css"), "a{color:red;b:blue}");
  EXPECT_EQ(out("pages/Print.css"), "p{margin:0}");
  EXPECT_FALSE(fs::exists(out_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(out_ / "linked.css"));
  EXPECT_FALSE(fs::exists(out_ / "_tokens.css"));

  std::vector<std::string> seen;
  protocol::NativePluginHost host;
  host.add(marking_plugin(&seen));
  // The second run overwrites the same outputs. The plugin's content change is kept, but its new
  // path is ignored, so nothing appears under moved.
  ASSERT_TRUE(compile_sass_dir(root_ / "sass", out_, settings_, host, {root_ / "themes/t/sass"}, tools_).ok());
  EXPECT_EQ(out("pages/Print.css"), "p{margin:0}/*m*/");
  EXPECT_FALSE(fs::exists(out_ / "moved"));
  // Sorting makes the check independent of the order in which entries are compiled.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"css:main.css", "css:pages/Print.css"}));
}

TEST_F(AssetSteps, SassStopsAtTheFirstBrokenEntry) {
  put("sass/a.scss", "a { color: ; }");
  put("sass/b.scss", "b { c: d }");
  std::vector<std::string> seen;
  protocol::NativePluginHost host;
  host.add(marking_plugin(&seen));
  auto r = compile_sass_dir(root_ / "sass", out_, settings_, host, {}, tools_);
  ASSERT_FALSE(r.ok());
  // rfind from position 0 only matches at the start, so this is a prefix check. The message chain
  // names the step, the file and the compiler's first line, and then goes on with the rest of its
  // report.
  EXPECT_EQ(r.error().to_string().rfind("asset pipeline error: asset error: sass compile " + (root_ / "sass/a.scss").string() +
                                            ": Error: Expected expression.",
                                        0),
            0u)
      << r.error().to_string();
  // seen stays empty, so even the valid b.scss is not offered to the plugin once a.scss fails.
  EXPECT_TRUE(seen.empty());
  // A sass folder that does not exist is not an error; the step just has nothing to do.
  EXPECT_TRUE(compile_sass_dir(root_ / "missing", out_, settings_, host, {}, tools_).ok());
}

TEST_F(AssetSteps, SassNeedsItsCompiler) {
  put("sass/a.scss", "a{b:c}");
  // PELMOR_SASS names a file that does not exist, and the tool folder is bogus, so no compiler can
  // be found.
  MapEnvironment nowhere({{"PELMOR_SASS", (root_ / "no-sass").string()}});
  AssetToolchain tools{&runner_, &nowhere, "/nonexistent"};
  protocol::NativePluginHost host;
  auto r = compile_sass_dir(root_ / "sass", out_, settings_, host, {}, tools);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("Dart Sass not found"), std::string::npos) << r.error().to_string();
}

// Sources ending in .ts or .tsx, in any letter case, become .js files at the same relative path,
// and .tsx uses the automatic JSX runtime import. Lowercase .d.ts declarations and plain .js files
// give nothing. An uppercase .D.TS file is treated as an ordinary source, and .test.ts files are
// not left out.
TEST_F(AssetSteps, TypeScriptFilesAndOutputs) {
  put("ts/main.ts", "export const answer: number = 42;\n");
  put("ts/widgets/menu.tsx", "export const Menu = () => <nav>menu</nav>;\n");
  put("ts/App.TSX", "export const App = () => <div/>;\n");
  put("ts/types.d.ts", "declare const x: number;\n");
  put("ts/types.D.TS", "export type T = number;\n");
  put("ts/plain.js", "var x = 1;\n");
  put("ts/util.test.ts", "export function t() { return 1 }\n");
  protocol::NativePluginHost none;
  ASSERT_TRUE(compile_ts_dir(root_ / "ts", out_, settings_, none, tools_).ok());
  EXPECT_NE(out("main.js").find("42"), std::string::npos);
  EXPECT_NE(out("widgets/menu.js").find("react/jsx-runtime"), std::string::npos);
  EXPECT_TRUE(fs::exists(out_ / "App.js"));
  EXPECT_TRUE(fs::exists(out_ / "types.D.js"));
  EXPECT_TRUE(fs::exists(out_ / "util.test.js"));
  EXPECT_FALSE(fs::exists(out_ / "types.d.js"));
  EXPECT_FALSE(fs::exists(out_ / "plain.js"));
}

// Three failures are checked. A syntax error fails with the compiler's diagnostics and writes no
// output. A repeated target fails while options are being made for the first file. A source that
// cannot be read as text fails with the read message and the file's path.
TEST_F(AssetSteps, TypeScriptFailures) {
  protocol::NativePluginHost none;
  put("ts/bad.ts", "let x = 1 +\n");
  auto r = compile_ts_dir(root_ / "ts", out_, settings_, none, tools_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "asset pipeline error: asset error: ts compile " + (root_ / "ts/bad.ts").string() +
                                       ": 1 error(s): [error: Unexpected end of file at " +
                                       (root_ / "ts/bad.ts").string() + ":2:0]");
  EXPECT_FALSE(fs::exists(out_ / "bad.js"));

  // bad.ts is removed so that the next run gets as far as building options instead of stopping at
  // the syntax error.
  fs::remove(root_ / "ts/bad.ts");
  put("ts/ok.ts", "export const a = 1;\n");
  settings_.ts.target = "es2015,es2015";
  auto twice = compile_ts_dir(root_ / "ts", out_, settings_, none, tools_);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().to_string().rfind("asset pipeline error: asset error: ts options for " + (root_ / "ts/ok.ts").string(), 0), 0u);
  // The target is set back to a valid value so that the next failure can only come from reading
  // the file.
  settings_.ts.target = "esnext";
  put("ts/latin1.ts", "const s = '\xE9';\n");
  auto bad_text = compile_ts_dir(root_ / "ts", out_, settings_, none, tools_);
  ASSERT_FALSE(bad_text.ok());
  EXPECT_NE(bad_text.error().to_string().find("read " + (root_ / "ts/latin1.ts").string() + ": "), std::string::npos);
}

}  // namespace
}  // namespace pelmor::assets
