/*
 * Compiles a site's or theme's Sass folder to CSS and hands the results to plugins.
 * `choose_sass_source` picks the folder to build and any extra import folders, using
 * `has_sass_sources` to decide whether the site's own folder counts. `compile_sass_dir` then finds
 * Dart Sass, compiles each entry file in walk order to the same relative path under the output
 * folder with a .css extension, and passes all written files through `offer_to_plugins` as CSS.
 * Files whose names start with an underscore are never compiled on their own.
 */
#include "assets/sass_step.h"

#include <fstream>
#include <system_error>

#include "assets/asset_hooks.h"
#include "assets/asset_walk.h"
#include "assets/external_tool.h"
#include "assets/sass_compiler.h"
#include "content/asset_error.h"
#include "core/utf8.h"

namespace fs = std::filesystem;

namespace pelmor::assets {
namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

const AssetToolchain& system_toolchain() {
  static SystemProcessRunner runner;
  // Built on the first call; the executable directory is read then and never again.
  static const AssetToolchain tools{&runner, &process_environment(), executable_dir()};
  return tools;
}

bool has_sass_sources(const fs::path& dir) {
  bool found = false;
  walk_regular_files(dir, [&](const fs::path& rel) {
    std::string name = rel.filename().string();
    // Once a match is found, the remaining files are still visited but not checked. This suffix
    // check is case-sensitive, unlike the entry filter in `compile_sass_dir`.
    if (found || name.empty() || name[0] == '_') return;
    auto ends = [&](std::string_view suffix) {
      return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    found = ends(".scss") || ends(".sass");
  });
  return found;
}

SassSource choose_sass_source(const fs::path& site_root, const std::optional<fs::path>& theme_root) {
  const fs::path site_sass = site_root / "sass";
  // The site folder wins only when it holds at least one non-partial source, and the theme's sass
  // folder is then added for imports. Otherwise a theme sass folder is used alone, and failing
  // that the site path is returned even if it does not exist, which `compile_sass_dir` treats as
  // nothing to do.
  if (is_dir(site_sass) && has_sass_sources(site_sass)) {
    SassSource s{site_sass, {}};
    if (theme_root) s.extra_load_paths.push_back(*theme_root / "sass");
    return s;
  }
  if (theme_root && is_dir(*theme_root / "sass")) return {*theme_root / "sass", {}};
  return {site_sass, {}};
}

Result<void, SiteError> compile_sass_dir(const fs::path& source_dir, const fs::path& output_dir,
                                         const SiteSettings& settings, protocol::PluginHost& host,
                                         const std::vector<fs::path>& extra_load_paths, const AssetToolchain& tools) {
  if (!is_dir(source_dir)) return {};
  std::vector<fs::path> load_paths{source_dir};
  // Imports resolve against the source folder, then its parent, then the extra paths; e.g.
  // site/sass gives site/sass, site, then theme/sass.
  if (source_dir.has_parent_path()) load_paths.push_back(source_dir.parent_path());
  load_paths.insert(load_paths.end(), extra_load_paths.begin(), extra_load_paths.end());

  std::vector<fs::path> entries;
  walk_regular_files(source_dir, [&](const fs::path& rel) {
    std::string name = rel.filename().string();
    // Names that are not valid UTF-8 and partials starting with an underscore are skipped; the
    // extension check ignores case, so A.SCSS counts.
    if (!utf8::is_valid(name) || name.empty() || name[0] == '_') return;
    std::string ext = ascii_lower(rel.extension().string());
    if (ext == ".scss" || ext == ".sass") entries.push_back(rel);
  });
  // The compiler is looked up only when there is something to compile, so a site without Sass
  // works without it installed.
  if (entries.empty()) return {};

  auto sass = find_external_tool(dart_sass_tool(), *tools.env, tools.exe_dir);
  if (!sass) return fail(AssetError::message(sass.error().message()).to_site_error());

  std::vector<fs::path> written;
  for (const auto& rel : entries) {
    const fs::path entry = source_dir / rel;
    auto css = compile_sass_file(*tools.runner, *sass, entry, load_paths);
    // The first failing file stops the step; files already written stay on disk but are not
    // offered to plugins.
    if (!css) return fail(AssetError::message("sass compile " + entry.string() + ": " + css.error().report).to_site_error());
    fs::path out = output_dir / rel;
    // E.g. themes/dark.scss below the source folder becomes themes/dark.css below the output
    // folder.
    out.replace_extension(".css");
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    if (ec) return fail(AssetError::io(ec).to_site_error());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(css->data(), static_cast<std::streamsize>(css->size()));
    file.close();
    if (!file) return fail(AssetError::io("cannot write " + out.string()).to_site_error());
    written.push_back(out);
  }
  return offer_to_plugins(written, output_dir, protocol::AssetKind::Css, settings, host);
}

}  // namespace pelmor::assets
