/*
 * Copies static files into the output directory. copy_static_assets first gathers the regular
 * files of every root into one map sorted by relative path. Then, for each file, it creates the
 * file's folder, reads the file whole with read_bytes, lets plugins rewrite it through on_asset
 * when any are loaded, and writes the outcome with write_bytes. The two helpers use plain POSIX
 * calls and return the bare system error, which the caller wraps as an io SiteError. The first
 * failure stops the copy and leaves files already written in place.
 */
#include "site/static_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>

#include "assets/asset_walk.h"
#include "core/status_line.h"
#include "core/utf8.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace pelmor {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The whole file; the error is the operating system's, without the path.
Result<std::string, std::error_code> read_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  std::string data;
  // Reads in 64 KiB chunks until a zero-length read marks the end of the file; a read interrupted
  // by a signal is retried.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is captured before close, which may overwrite errno.
      std::error_code ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// Creates or truncates `path` and writes `data` in place.
Result<void, std::error_code> write_bytes(const fs::path& path, const char* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_error());
  // write may accept fewer bytes than asked, so the loop advances past what was written until
  // nothing is left, retrying on EINTR.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  // A failing close is reported as well, since some write errors only surface there.
  if (::close(fd) != 0) return fail(last_error());
  return {};
}

}  // namespace

Result<void, SiteError> copy_static_assets(const std::vector<fs::path>& roots, const fs::path& output_dir,
                                           const SiteSettings& settings, protocol::PluginHost& host) {
  // Path ordering is by components, so files are processed in sorted path order.
  std::map<fs::path, fs::path> files;
  for (const fs::path& root : roots) {
    // Keys are relative paths, so a file in a later root replaces the same path from an earlier
    // root; with roots {theme/static, site/static} both holding css/a.css, only
    // site/static/css/a.css is copied.
    assets::walk_regular_files(root, [&](const fs::path& rel) { files[rel] = root / rel; });
  }
  if (files.empty()) return {};

  // The plugin site config is built once for all files, and only when at least one plugin is
  // loaded.
  const bool plugins = host.plugin_count() > 0;
  protocol::SiteConfig config;
  if (plugins) config = protocol::build_plugin_site_config(settings);

  for (const auto& [rel, source] : files) {
    const fs::path dest = output_dir / rel;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(SiteError::io(ec));
    auto bytes = read_bytes(source);
    if (!bytes.ok()) return fail(SiteError::io(bytes.error()));

    Result<void, std::error_code> written;
    if (plugins) {
      // Plugins receive the forward-slash relative path, converted to valid UTF-8.
      const std::string path = utf8::to_lossy(rel.generic_string());
      protocol::Asset asset{protocol::asset_kind_for_path(path), path,
                            std::vector<std::uint8_t>(bytes->begin(), bytes->end()), config};
      auto result = protocol::dispatch_on_asset(host, std::move(asset));
      if (result.ok()) {
        const auto& content = result->content;
        written = write_bytes(dest, reinterpret_cast<const char*>(content.data()), content.size());
      } else {
        print_warning_line("plugin on_asset dispatch failed for `" + path + "`: " + result.error().display());
        // A failed dispatch falls back to the bytes as read, so the copy goes on.
        written = write_bytes(dest, bytes->data(), bytes->size());
      }
    } else {
      written = write_bytes(dest, bytes->data(), bytes->size());
    }
    if (!written.ok()) return fail(SiteError::io(written.error()));
  }
  return {};
}

}  // namespace pelmor
