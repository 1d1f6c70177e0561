/*
 * Finds, names and publishes cached image variants. probe_image_cache builds each width's file
 * name with variant_file_name and keeps only widths whose regular file exists. It fills in each
 * height by reading up to 256 KiB of the file and parsing its header. publish_image_cache mirrors
 * every regular file of the cache's _img directory into the output's _img, by hard link or,
 * failing that, by copy.
 */
#include "images/image_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/paths.h"
#include "images/image_format.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

// Enough of the file to hold any of the four formats' dimensions (JPEG may carry EXIF first).
std::string read_head(const fs::path& path, std::size_t limit) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened gives an empty string, which read_header_size then rejects, so
  // its height becomes 0.
  if (fd < 0) return out;
  out.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Shrinks to the bytes actually read, so a short file or a failed read leaves no zero padding
  // for the header parsers.
  out.resize(got);
  return out;
}

std::uint32_t header_height(const fs::path& path, std::string_view extension) {
  auto format = format_from_extension(extension);
  // Only extensions that format_from_extension knows get a height; AVIF is known there but
  // read_header_size has no reader for it, so it also ends at 0.
  if (!format) return 0;
  std::string head = read_head(path, 256 * 1024);
  auto size = read_header_size(head, *format);
  return size ? size->height : 0;
}

Error io_error(std::string message, const std::error_code& ec) { return Error(std::move(message), Error(ec.message())); }

}  // namespace

std::string variant_file_name(std::string_view key, std::uint32_t width, std::string_view extension) {
  std::string name(key);
  name += '_';
  name += std::to_string(width);
  name += '.';
  name += extension;
  return name;
}

std::vector<GeneratedImage> probe_image_cache(const std::vector<std::uint32_t>& widths, std::string_view key,
                                              std::string_view extension, const fs::path& variant_dir) {
  std::vector<GeneratedImage> out;
  for (std::uint32_t w : widths) {
    std::string name = variant_file_name(key, w, extension);
    fs::path path = variant_dir / name;
    std::error_code ec;
    // A status error leaves the variant out, just as a missing file does.
    if (!fs::is_regular_file(path, ec)) continue;
    out.push_back({"/_img/" + name, path, w, header_height(path, extension)});
  }
  return out;
}

Result<void> publish_image_cache(const fs::path& cache_root, const fs::path& output_dir) {
  const fs::path source = cache_root / "_img";
  const fs::path target = output_dir / "_img";
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) {
    // No cache directory yet means nothing was generated, which counts as success.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return fail(io_error("reading image cache: " + source.string(), ec));
  }
  fs::create_directories(target, ec);
  if (ec) return fail(io_error("creating output image dir: " + target.string(), ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(Error(ec.message()));
    const fs::path& file = it->path();
    std::error_code kind_ec;
    // Entries that are not regular files, or whose status cannot be read, are skipped.
    if (!fs::is_regular_file(file, kind_ec)) continue;
    fs::path dest = target / file.filename();
    std::error_code link_ec;
    fs::create_hard_link(file, dest, link_ec);
    // An existing target counts as published and is left untouched; any other link failure, such
    // as one across devices, falls back to a copy.
    if (!link_ec || link_ec == std::errc::file_exists) continue;
    std::error_code copy_ec;
    fs::copy_file(file, dest, fs::copy_options::overwrite_existing, copy_ec);
    if (copy_ec) {
      return fail(io_error("publishing image variant " + file.string() + " -> " + dest.string() +
                               " (hardlink failed, fell back to copy)",
                           copy_ec));
    }
  }
  // An increment error can also end the loop, so it is checked once more here.
  if (ec) return fail(Error(ec.message()));
  return {};
}

}  // namespace pelmor::images
