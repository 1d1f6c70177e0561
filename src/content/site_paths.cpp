/*
 * Maps between content files, URLs and output locations: recognising index files, decoding a URL
 * path into a relative path, placing it under the output directory, and naming source files as
 * they appear in messages.
 */
#include "content/site_paths.h"

#include "core/paths.h"
#include "core/utf8.h"

namespace pelmor {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_index_file(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // Only the part before the first dot is compared, so `_index.md`, `_index.fr.md` and
  // `_index.zz.md` all count, while `_indexes.md` does not.
  return std::string_view(name).substr(0, name.find('.')) == "_index";
}

std::string decode_url_path(std::string_view url) {
  std::string bytes;
  bytes.reserve(url.size());
  for (std::size_t i = 0; i < url.size();) {
    // Only a '%' followed by two hex digits is decoded; `%zz` and a trailing `%4` stay as written.
    if (url[i] == '%' && i + 2 < url.size() && hex_value(url[i + 1]) >= 0 && hex_value(url[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(url[i + 1]) * 16 + hex_value(url[i + 2])));
      i += 3;
    } else {
      bytes.push_back(url[i]);
      ++i;
    }
  }
  // Decoded bytes can be any value, so they pass through to_lossy before any further use as text.
  std::string text = utf8::to_lossy(bytes);
  // Leading and trailing slashes are trimmed: `/blog/post/` gives `blog/post`, and `/` or `///`
  // gives an empty string.
  std::size_t b = text.find_first_not_of('/');
  if (b == std::string::npos) return {};
  std::size_t e = text.find_last_not_of('/');
  return text.substr(b, e - b + 1);
}

Result<std::filesystem::path> output_path_for_url(const std::filesystem::path& output_dir,
                                                  std::string_view url) {
  std::string rel = decode_url_path(url);
  // Checked after decoding, because `%00` only becomes a NUL byte at that point.
  if (rel.find('\0') != std::string::npos) {
    return fail(Error("URL `" + std::string(url) + "` holds a NUL byte"));
  }
  // The root URL maps to the output directory itself.
  if (rel.empty()) return output_dir;
  // join_contained refuses a path that would leave the output directory; its error is kept and the
  // URL is added as context.
  auto joined = join_contained(output_dir, rel);
  if (!joined.ok()) {
    return fail(context(std::move(joined).error(),
                        "URL `" + std::string(url) + "` would leave the output directory"));
  }
  return joined;
}

std::filesystem::path image_cache_dir(const std::filesystem::path& site_root) {
  return site_root / ".pelmor" / "img-cache";
}

std::string content_source_path(const std::filesystem::path& path) {
  std::string out = "content";
  // `blog/post.md` gives `content/blog/post.md`. Root, empty, "." and ".." elements are dropped,
  // so the result always begins with `content`.
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    out += '/';
    out += utf8::to_lossy(s);
  }
  return out;
}

}  // namespace pelmor
