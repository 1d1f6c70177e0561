#include "site/output_guard.h"

#include <optional>
#include <string>
#include <system_error>

namespace pelmor {
namespace fs = std::filesystem;

namespace {

// The path with links of its existing part resolved and "." and ".." folded; the lexical
// absolute form when the file system cannot answer.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  fs::path canon = fs::weakly_canonical(abs, ec);
  if (ec) canon = abs.lexically_normal();
  // weakly_canonical keeps a trailing separator of "dir/"; compare without it.
  if (!canon.has_filename() && canon.has_parent_path() && canon != canon.root_path()) canon = canon.parent_path();
  return canon;
}

// True when `inner` is `outer` or lies below it, compared component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

SiteError refuse(std::string_view value, const fs::path& target, std::string_view why) {
  return SiteError::config("output_dir `" + std::string(value) + "` resolves to " + target.string() + ", " +
                           std::string(why) +
                           "; the build and `clean --output` remove the output directory, so choose a "
                           "directory that holds no sources");
}

}  // namespace

Result<fs::path, SiteError> checked_output_dir(const fs::path& site_root, std::string_view output_dir,
                                               const Environment& env) {
  const fs::path joined = site_root / fs::path(std::string(output_dir));
  const fs::path target = resolved(joined);
  const fs::path root = resolved(site_root);

  if (target == target.root_path()) return fail(refuse(output_dir, target, "which is the file system root"));
  if (std::optional<fs::path> home = home_dir(env)) {
    if (target == resolved(*home)) return fail(refuse(output_dir, target, "which is the home directory"));
  }
  if (target == root) return fail(refuse(output_dir, target, "which is the site root"));
  if (is_within(root, target)) return fail(refuse(output_dir, target, "which is an ancestor of the site root"));
  for (std::string_view folder : kSiteSourceFolders) {
    const fs::path source = site_root / folder;
    // Both the folder as named and where its link points hold sources.
    for (const fs::path& form : {resolved(source), (root / folder).lexically_normal()}) {
      if (is_within(target, form)) {
        return fail(refuse(output_dir, target, "which is or lies inside the source folder `" + std::string(folder) + "`"));
      }
    }
  }
  return joined;
}

}  // namespace pelmor
