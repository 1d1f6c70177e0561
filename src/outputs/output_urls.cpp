/*
 * Builds and takes apart site URLs by trimming slashes on string views. join_url puts exactly one
 * '/' between base and path. absolute_url does the same but also keeps a trailing slash of the
 * path. strip_base_url removes the slash-trimmed base prefix again.
 */
#include "outputs/output_urls.h"

namespace pelmor::outputs {
namespace {

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}
std::string_view trim_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string join_url(std::string_view base, std::string_view path) {
  std::string out(trim_trailing_slashes(base));
  out += '/';
  out += trim_leading_slashes(path);
  return out;
}

std::string absolute_url(const SiteSettings& settings, std::string_view path) {
  if (!settings.base_url) return std::string(path);
  std::string b(trim_trailing_slashes(*settings.base_url));
  bool trailing = !path.empty() && path.back() == '/';
  std::string_view core = trim_trailing_slashes(trim_leading_slashes(path));
  // An empty or all-slash path gives the bare base: base "B/" with path "/" gives "B/", and with
  // "" gives "B".
  if (core.empty()) return trailing ? b + "/" : b;
  std::string out = b + "/" + std::string(core);
  if (trailing) out += '/';
  return out;
}

std::string strip_base_url(const SiteSettings& settings, std::string_view url) {
  if (settings.base_url) {
    std::string_view prefix = trim_trailing_slashes(*settings.base_url);
    // The prefix is compared without its trailing slashes, so the result keeps the path's leading
    // '/': base "S/" and url "S/a/" give "/a/", the relative form the translation map is keyed by.
    if (url.substr(0, prefix.size()) == prefix) return std::string(url.substr(prefix.size()));
  }
  return std::string(url);
}

}  // namespace pelmor::outputs
