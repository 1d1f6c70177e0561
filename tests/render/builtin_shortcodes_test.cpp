/*
 * Tests render_builtin_shortcode against a shortcode context built in a scratch directory per
 * test. The fixture wires in a template loader over site/templates, a native plugin host and a
 * stub image generator that records the source it was given and makes one variant per width. The
 * tests follow the order a shortcode name is resolved in: plugin contributions, then templates
 * under shortcodes/, then the built-in youtube, figure, gist and image forms. Image tests also
 * check where sources are looked up and that they cannot resolve outside the site directory.
 */
#include "render/builtin_shortcodes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folds a result into one string, so rows can compare successes and errors with a single equality.
std::string outcome(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().message(); }

class Shortcodes : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test name, so concurrent runs and tests never
  // share files, and leftovers from an earlier run are removed first.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pelmor-sc-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "site" / "templates");
    install_template_loader(env_, TemplateLoader{root_ / "site" / "templates", std::nullopt, {}});
    context_.page = {{"title", "P"}, {"url", "/p/"}};
    context_.config = {{"title", "Site"}};
    context_.site_root = root_ / "site";
    context_.cache_dir = root_ / "cache";
    context_.templates = &env_;
    context_.plugins = &host_;
    // Stub generator: each width w gives the URL /_img/k_<w>.webp with width w and height w/2, so
    // widths 320 and 640 yield k_320 and k_640.
    context_.generate_images = [this](const fs::path& source, const fs::path& cache, const ImageSettings& settings)
        -> Result<std::vector<images::GeneratedImage>> {
      generated_from_ = source;
      EXPECT_EQ(cache, root_ / "cache");
      // The error is wrapped in the context "decoding image", so tests can check how the shortcode
      // prefixes the whole chain.
      if (fail_images_) return fail(context(Error("bad header"), "decoding image"));
      std::vector<images::GeneratedImage> out;
      for (auto w : settings.widths) out.push_back({"/_img/k_" + std::to_string(w) + ".webp", {}, w, w / 2});
      return out;
    };
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates any parent folders first, then writes the text in binary mode under the scratch root.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  Result<std::string> call(std::string_view name, json args, std::optional<std::string_view> body = std::nullopt) {
    return render_builtin_shortcode(context_, name, args, body);
  }

  fs::path root_;
  jinja::Environment env_;
  protocol::NativePluginHost host_;
  ShortcodeContext context_;
  // The last source passed to the generator; it stays empty while no local image has been
  // processed.
  fs::path generated_from_;
  bool fail_images_ = false;
};

// A built-in whose required argument is missing or not a string reports it as an unknown
// shortcode, while image reports its own missing-src error, even when the args are an array. A
// body that is only white space, including a no-break space, adds no caption; any other body goes
// into figcaption unchanged. Remote http and https images are written as plain img tags.
TEST_F(Shortcodes, BuiltIns) {
  struct Row {
    const char* name;
    const char* shortcode;
    json args;
    std::optional<std::string_view> body;
    std::string want;
  } rows[] = {
      {"youtube", "youtube", {{"id", "abc"}}, std::nullopt,
       "<div class=\"video\"><iframe src=\"https://www.youtube-nocookie.com/embed/abc\" title=\"YouTube video\" "
       "allowfullscreen loading=\"lazy\"></iframe></div>"},
      {"youtube without id", "youtube", json::object(), std::nullopt, "error: unknown shortcode `youtube`"},
      {"youtube id not text", "youtube", {{"id", 5}}, std::nullopt, "error: unknown shortcode `youtube`"},
      {"figure", "figure", {{"src", "/a.png"}, {"alt", "A"}}, std::nullopt,
       "<figure><img src=\"/a.png\" alt=\"A\" loading=\"lazy\"></figure>"},
      {"figure blank body", "figure", {{"src", "/a.png"}}, " \n\t\u00a0", "<figure><img src=\"/a.png\" alt=\"\" loading=\"lazy\"></figure>"},
      {"figure caption keeps its white space and markup", "figure", {{"src", "a.png"}}, "\n *Fig* <b>1</b> \n",
       "<figure><img src=\"a.png\" alt=\"\" loading=\"lazy\"><figcaption>\n *Fig* <b>1</b> \n</figcaption></figure>"},
      {"figure without src", "figure", {{"alt", "A"}}, "cap", "error: unknown shortcode `figure`"},
      {"gist", "gist", {{"user", "u"}, {"id", "123"}}, std::nullopt, "<script src=\"https://gist.github.com/u/123.js\"></script>"},
      {"gist without id", "gist", {{"user", "u"}}, std::nullopt, "error: unknown shortcode `gist`"},
      {"gist without user", "gist", {{"id", "1"}}, std::nullopt, "error: unknown shortcode `gist`"},
      {"remote image", "image", {{"src", "https://e.org/a.png"}}, std::nullopt,
       "<img src=\"https://e.org/a.png\" alt=\"\" loading=\"lazy\">"},
      {"http image", "image", {{"src", "http://e.org/a.png"}, {"alt", "A"}}, std::nullopt,
       "<img src=\"http://e.org/a.png\" alt=\"A\" loading=\"lazy\">"},
      {"image without src", "image", {{"alt", "A"}}, std::nullopt, "error: image shortcode missing `src`"},
      {"image src not text", "image", {{"src", 1}}, std::nullopt, "error: image shortcode missing `src`"},
      {"image args not an object", "image", json::array(), std::nullopt, "error: image shortcode missing `src`"},
      {"unknown", "note", json::object(), "body", "error: unknown shortcode `note`"},
      // Argument values never break out of the attribute they are written into.
      {"escaped youtube", "youtube", {{"id", "x\" onload=\"alert(1)"}}, std::nullopt,
       "<div class=\"video\"><iframe src=\"https://www.youtube-nocookie.com/embed/x&quot; onload=&quot;alert(1)\" "
       "title=\"YouTube video\" allowfullscreen loading=\"lazy\"></iframe></div>"},
      {"escaped figure", "figure", {{"src", "a.png?a=1&b=2"}, {"alt", "<'x'>"}}, std::nullopt,
       "<figure><img src=\"a.png?a=1&amp;b=2\" alt=\"&lt;&#39;x&#39;&gt;\" loading=\"lazy\"></figure>"},
      {"escaped gist", "gist", {{"user", "u\"><script>"}, {"id", "1"}}, std::nullopt,
       "<script src=\"https://gist.github.com/u&quot;&gt;&lt;script&gt;/1.js\"></script>"},
      {"escaped remote image", "image", {{"src", "https://e.org/\"a"}, {"alt", "\""}}, std::nullopt,
       "<img src=\"https://e.org/&quot;a\" alt=\"&quot;\" loading=\"lazy\">"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(call(row.shortcode, row.args, row.body)), row.want) << row.name;
  // Remote sources never reach the generator, so no source is recorded.
  EXPECT_TRUE(generated_from_.empty()) << "remote images read no file";
}

// /img/a.png exists in both static and the site root, and static wins; b.png exists only under the
// site root and is found there. Extra leading slashes are dropped, so "//img/b.png" still
// resolves.
TEST_F(Shortcodes, ImageLooksInStaticThenSiteRoot) {
  write("site/static/img/a.png", "png");
  write("site/img/a.png", "png");
  write("site/img/b.png", "png");
  context_.image.widths = {320, 640};
  // src is the widest variant, and srcset lists every variant in width order with its "w" suffix.
  EXPECT_EQ(outcome(call("image", {{"src", "/img/a.png"}, {"alt", "A"}})),
            "<img src=\"/_img/k_640.webp\" srcset=\"/_img/k_320.webp 320w, /_img/k_640.webp 640w\" alt=\"A\" "
            "loading=\"lazy\">");
  EXPECT_EQ(generated_from_, root_ / "site/static/img/a.png");
  EXPECT_EQ(outcome(call("image", {{"src", "//img/b.png"}})),
            "<img src=\"/_img/k_640.webp\" srcset=\"/_img/k_320.webp 320w, /_img/k_640.webp 640w\" alt=\"\" "
            "loading=\"lazy\">");
  EXPECT_EQ(generated_from_, root_ / "site/img/b.png");

  // No variants (a source narrower than every width): the image keeps its own address.
  context_.image.widths = {};
  EXPECT_EQ(outcome(call("image", {{"src", "img/b.png"}})), "<img src=\"img/b.png\" srcset=\"\" alt=\"\" loading=\"lazy\">");

  fail_images_ = true;
  // A generator failure is reported with the source as written, followed by the generator's
  // context chain.
  EXPECT_EQ(outcome(call("image", {{"src", "/img/a.png"}})),
            "error: image processing failed for `/img/a.png`: decoding image: bad header");
  EXPECT_EQ(outcome(call("image", {{"src", "/img/none.png"}})), "error: image shortcode: source not found for `/img/none.png`");
}

// A ".." path that climbs above the site is refused before any lookup. A symlink in static that
// points back up reads as not found rather than outside, and neither case reaches the generator.
TEST_F(Shortcodes, ImageSourceMustStayInsideTheSite) {
  write("secret.png", "png");
  write("site/static/ok.png", "png");
  generated_from_.clear();
  EXPECT_EQ(outcome(call("image", {{"src", "/../secret.png"}})),
            "error: image shortcode: source `/../secret.png` is outside the site directory");
  EXPECT_EQ(outcome(call("image", {{"src", "../../secret.png"}})),
            "error: image shortcode: source `../../secret.png` is outside the site directory");
  fs::create_directory_symlink(root_, root_ / "site/static/up");
  EXPECT_EQ(outcome(call("image", {{"src", "up/secret.png"}})), "error: image shortcode: source not found for `up/secret.png`");
  EXPECT_TRUE(generated_from_.empty());
  // A ".." that stays inside the static folder is no escape.
  EXPECT_TRUE(call("image", {{"src", "/x/../ok.png"}}).ok());
  // The recorded source is the normalised path, with x/.. removed.
  EXPECT_EQ(generated_from_, root_ / "site/static/ok.png");
}

// A template under shortcodes/<name>.html replaces the built-in of the same name and is given
// args, body, page and config.
TEST_F(Shortcodes, TemplateReplacesBuiltIn) {
  write("site/templates/shortcodes/youtube.html",
        "[{{ args.id }}|{{ body }}|{{ page.title }}|{{ config.title }}|{{ args | length }}]");
  write("site/templates/shortcodes/broken.html", "{{ 1 / }}");
  write("site/templates/shortcodes/failing.html", "{{ nothing.at.all }}");
  // With no body given, body renders as None, and args | length counts the argument keys, here 1.
  EXPECT_EQ(outcome(call("youtube", {{"id", "abc"}})), "[abc|None|P|Site|1]");
  EXPECT_EQ(outcome(call("youtube", json::object(), "inner")), "[|inner|P|Site|0]");
  // A template that does not compile is one the environment cannot load.
  EXPECT_EQ(outcome(call("broken", json::object())), "error: unknown shortcode `broken`");
  auto failing = call("failing", json::object());
  ASSERT_FALSE(failing.ok());
  // A template that compiles but fails while rendering is reported with the shortcode name and the
  // template path in front of the engine's message.
  EXPECT_TRUE(failing.error().message().starts_with("shortcode template `failing` render failed: render shortcodes/failing.html: "))
      << failing.error().message();
}

// Builds a native plugin that contributes each given name as a shortcode and answers every call
// through the one handler.
protocol::NativePlugin shortcode_plugin(std::string name, std::vector<std::string> shortcodes,
                                        protocol::NativePlugin::Handler handler) {
  protocol::NativePlugin p;
  p.name = std::move(name);
  for (auto& s : shortcodes) p.contributions.push_back({protocol::ContributionKind::Shortcode, std::move(s)});
  p.handler = std::move(handler);
  return p;
}

// The handler is called through the "contribute" export with a JSON object holding kind, name,
// args and body. Its reply must be an object whose value is a string.
TEST_F(Shortcodes, PluginContributionComesFirst) {
  write("site/templates/shortcodes/note.html", "template note");
  std::vector<std::string> inputs;
  host_.add(shortcode_plugin("p", {"youtube", "note", "bad"},
                             [&](std::string_view export_name, std::string_view input) -> Result<std::string, std::string> {
                               EXPECT_EQ(export_name, "contribute");
                               inputs.emplace_back(input);
                               auto call = json::parse(input);
                               if (call["name"] == "note") return fail(std::string("boom"));
                               if (call["name"] == "bad") return std::string(R"({"value":3})");
                               return std::string(R"({"value":"<b>plugin</b>"})");
                             }));
  EXPECT_EQ(outcome(call("youtube", {{"id", "abc"}}, "b")), "<b>plugin</b>");
  EXPECT_EQ(json::parse(inputs.back()), json::parse(R"({"kind":"shortcode","name":"youtube","args":{"id":"abc"},"body":"b"})"));
  // Arguments that are not an object are sent to the plugin as an empty object.
  EXPECT_EQ(outcome(call("youtube", json::array({1}))), "<b>plugin</b>");
  EXPECT_EQ(json::parse(inputs.back())["args"], json::object());
  // A failing contribution is passed over silently.
  EXPECT_EQ(outcome(call("note", json::object())), "template note");
  // A reply whose value is not a string is an error and does not fall through to later sources.
  EXPECT_EQ(outcome(call("bad", json::object())), "error: shortcode `bad` did not return a string");
  // Names no plugin contributes go on to the built-ins.
  EXPECT_EQ(outcome(call("gist", {{"user", "u"}, {"id", "1"}})), "<script src=\"https://gist.github.com/u/1.js\"></script>");
}

}  // namespace
}  // namespace pelmor
