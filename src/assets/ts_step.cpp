/*
 * Compiles every TypeScript and TSX file below a directory to JavaScript through esbuild, writes
 * each result under the output directory, and then hands the written files to the plugins. The
 * source tree is walked in full before anything else runs. esbuild is located, and the target
 * settings are built and checked once, only when at least one entry exists. Each file is then
 * read, transpiled and written in turn. The first failure returns at once and skips the plugin
 * pass, and files already written stay on disk.
 */
#include "assets/ts_step.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "assets/asset_hooks.h"
#include "assets/asset_walk.h"
#include "assets/external_tool.h"
#include "assets/ts_transpile.h"
#include "content/asset_error.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace fs = std::filesystem;

namespace pelmor::assets {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Result<void, SiteError> compile_ts_dir(const fs::path& source_dir, const fs::path& output_dir,
                                       const SiteSettings& settings, protocol::PluginHost& host,
                                       const AssetToolchain& tools) {
  std::error_code ec;
  // A missing source directory, or one whose status cannot be read, is not an error: the step
  // succeeds and writes nothing.
  if (!fs::is_directory(source_dir, ec)) return {};
  struct Entry {
    fs::path rel;
    SourceKind kind;
  };
  std::vector<Entry> entries;
  walk_regular_files(source_dir, [&](const fs::path& rel) {
    std::string name = rel.filename().string();
    // Names that are not valid UTF-8 and declaration files are skipped without a message; the
    // extension is lower-cased, so "App.TSX" counts as TSX.
    if (!utf8::is_valid(name) || ends_with(name, ".d.ts")) return;
    std::string ext = ascii_lower(rel.extension().string());
    if (ext == ".ts") entries.push_back({rel, SourceKind::TypeScript});
    if (ext == ".tsx") entries.push_back({rel, SourceKind::Tsx});
  });
  // Returning before the tool lookup means a site with no TypeScript sources needs no esbuild
  // installed.
  if (entries.empty()) return {};

  auto esbuild = find_external_tool(esbuild_tool(), *tools.env, tools.exe_dir);
  if (!esbuild) return fail(AssetError::message(esbuild.error().message()).to_site_error());
  const JsxRuntime jsx = settings.ts.jsx;

  // The settings are built and checked lazily, on the first file only, so the error names that
  // file's path and esbuild's check runs once per build.
  std::optional<TransformSettings> transform;  // read and checked at the first entry file
  std::vector<fs::path> written;
  for (const auto& entry : entries) {
    const fs::path path = source_dir / entry.rel;
    auto text = read_file(path);
    if (!text) return fail(AssetError::message("read " + path.string() + ": " + text.error().message()).to_site_error());
    if (!utf8::is_valid(*text)) {
      return fail(AssetError::message("read " + path.string() + ": stream did not contain valid UTF-8").to_site_error());
    }
    if (!transform) {
      auto made = make_transform_settings(settings.ts.target, jsx);
      // A failure to build the settings is folded into `checked`, so both failures reach the same
      // "ts options for" message.
      Result<void> checked = made ? check_transform_settings(*tools.runner, *esbuild, *made) : Result<void>(fail(made.error()));
      if (!checked) {
        return fail(AssetError::message("ts options for " + path.string() + ": " + checked.error().message()).to_site_error());
      }
      transform = std::move(*made);
    }
    auto out = ts_transpile(*tools.runner, *esbuild, *text, entry.kind, path.string(), *transform, settings.ts.minify);
    if (!out) return fail(AssetError::message("ts compile " + path.string() + ": " + out.error().message()).to_site_error());
    if (!out->diagnostics.empty()) {
      return fail(AssetError::message("ts compile " + path.string() + ": " + std::to_string(out->diagnostics.size()) +
                                      " error(s): " + render_diagnostics(out->diagnostics))
                      .to_site_error());
    }
    // The relative path is kept and only the extension changes, e.g. ts/app/main.tsx becomes
    // <output>/app/main.js.
    fs::path dest = output_dir / entry.rel;
    dest.replace_extension(".js");
    // `ec` is reused from the directory test; the error_code overload clears it on success, so the
    // test below sees only this call's failure.
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(AssetError::io(ec).to_site_error());
    std::ofstream file(dest, std::ios::binary | std::ios::trunc);
    file.write(out->code.data(), static_cast<std::streamsize>(out->code.size()));
    // Closing before the stream test makes a failure to flush the buffered output show up as a
    // write error.
    file.close();
    if (!file) return fail(AssetError::io("cannot write " + dest.string()).to_site_error());
    written.push_back(dest);
  }
  // Plugins see the files only after every file has been written, all as JavaScript assets under
  // `output_dir`.
  return offer_to_plugins(written, output_dir, protocol::AssetKind::Js, settings, host);
}

}  // namespace pelmor::assets
