/*
 * Checks that a site root holds site.kdl and labels settings-load failures. Presence is decided
 * with stat, so any kind of entry counts.
 */
#include "cli/site_root.h"

#include <sys/stat.h>

#include <string>

namespace pelmor {

bool path_is_present(std::string_view path) {
  std::string p(path);
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

Result<void> require_site_kdl(std::string_view root) {
  std::string path(root);
  // A slash is added only when it is missing, so "site" and "site/" both give "site/site.kdl". An
  // empty root gives plain "site.kdl", relative to the working directory.
  if (!path.empty() && path.back() != '/') path += '/';
  path += "site.kdl";
  if (path_is_present(path)) return {};
  // The message quotes the root as typed, not the joined path.
  return fail(Error("no `site.kdl` in " + std::string(root) +
                    " — run `pelmor init` to create a site here, or pass `--root <DIR>` to point at an existing one"));
}

Result<SiteSettings> context_loading_site_kdl(Result<SiteSettings, ConfigError> loaded) {
  if (loaded.ok()) return std::move(loaded).value();
  return fail(context(loaded.error().to_error(), "loading site.kdl"));
}

}  // namespace pelmor
