/*
 * Checks how SiteError renders each kind: to_string prefixes the message with the kind's display
 * name, debug_string shows the kind with an escaped quoted message, and to_error keeps the display
 * text. It also checks the conversions from ContentError and from std::error_code.
 */
#include "content/site_error.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

TEST(SiteError, KindsShowTheirPrefixes) {
  struct Case {
    SiteError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {SiteError::config("bad node"), "config error: bad node", "Config(\"bad node\")"},
      {SiteError::io("remove public: busy"), "io error: remove public: busy", "Io(\"remove public: busy\")"},
      {SiteError::content("x"), "content error: x", "Content(\"x\")"},
      {SiteError::template_error("say \"hi\"\n"), "template error: say \"hi\"\n", "Template(\"say \\\"hi\\\"\\n\")"},
      {SiteError::markdown("m"), "markdown error: m", "Markdown(\"m\")"},
      {SiteError::asset("asset error: sass"), "asset pipeline error: asset error: sass",
       "Asset(\"asset error: sass\")"},
      {SiteError::plugin("wasm plugin error: trap"), "plugin error: wasm plugin error: trap",
       "Plugin(\"wasm plugin error: trap\")"},
      {SiteError::registry("r"), "registry error: r", "Registry(\"r\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    EXPECT_EQ(c.error.to_error().message(), c.display);
  }
}

TEST(SiteError, ContentAndIoConversionsKeepTheSourceText) {
  ContentError missing = content_message("content dir does not exist: site/content");
  // Wrapping a ContentError embeds its full display, so the "content error:" prefix appears twice.
  EXPECT_EQ(SiteError::content(missing).to_string(),
            "content error: content error: content dir does not exist: site/content");
  ContentError toml{ContentErrorKind::Toml, "x.md: bad", "x.md"};
  EXPECT_EQ(SiteError::content(toml).to_string(), "content error: TOML front matter: x.md: bad");

  SiteError io = SiteError::io(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(io.kind(), SiteErrorKind::Io);
  // An Io error built from an error code keeps the code, and its text is the code's message.
  EXPECT_EQ(io.io_code(), std::errc::permission_denied);
  EXPECT_EQ(io.to_string(), "io error: " + std::make_error_code(std::errc::permission_denied).message());

  Error chained = to_error(toml);
  // to_error on a parser error chains a cause carrying the raw message, and full_text joins the
  // two with ": ". A plain message error has no cause.
  EXPECT_EQ(chained.full_text(), "TOML front matter: x.md: bad: x.md: bad");
  EXPECT_EQ(to_error(missing).cause(), nullptr);
}

}  // namespace
}  // namespace pelmor
