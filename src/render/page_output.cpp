/*
 * Writes one rendered page to disk. write_page_output maps the URL to a directory under the output
 * root through output_path_for_url, creates it, and can minify the HTML and check that the result
 * is UTF-8. write_whole_file then replaces index.html there. Each step's failure becomes a
 * SiteError carrying the path and the system's error text.
 */
#include "render/page_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "content/asset_error.h"
#include "content/site_paths.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "htmlmin/html_minify.h"

namespace pelmor {
namespace {

// Builds "{what} {path}: {errno text}" with a generic-category code, for example "cannot write
// out/a/index.html: …".
SiteError io_error(int err, const std::string& what, const std::filesystem::path& path) {
  return SiteError::io(std::error_code(err, std::generic_category()),
                       what + " " + path.string() + ": " + errno_text(err));
}

// A plain replace, not write_file_atomic: the output directory is rebuilt wholesale, and a
// sync per page would dominate large builds.
Result<void, SiteError> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  // O_TRUNC replaces any existing file. O_NOFOLLOW refuses to open when the last path component is
  // a symbolic link, so nothing is written through a link. The 0644 mode applies only to new files
  // and is reduced by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(io_error(errno, "cannot write", path));
  const char* data = text.data();
  std::size_t left = text.size();
  // write may store fewer bytes than asked, so the loop advances by the count it returns until
  // nothing is left; EINTR simply retries the call.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      return fail(io_error(err, "cannot write", path));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // close can report a failed write too, so its result is checked rather than ignored.
  if (::close(fd) != 0) return fail(io_error(errno, "cannot write", path));
  return {};
}

}  // namespace

Result<void, SiteError> write_page_output(const std::filesystem::path& output_dir, std::string_view url,
                                          std::string_view html, bool minify) {
  auto dir = output_path_for_url(output_dir, url);
  if (!dir.ok()) {
    // A URL that cannot be mapped inside the output directory is reported as an io error of kind
    // invalid_argument, carrying the mapping's full text.
    return fail(SiteError::io(std::make_error_code(std::errc::invalid_argument), dir.error().full_text()));
  }
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    return fail(SiteError::io(ec, "cannot create directory " + dir->string() + ": " + ec.message()));
  }
  const std::filesystem::path file = *dir / "index.html";
  if (!minify) return write_whole_file(file, html);
  std::string minified = htmlmin::minify_html(html);
  if (!utf8::is_valid(minified)) {
    return fail(AssetError::message("minified output was not valid UTF-8: " + describe_utf8_error(minified))
                    .to_site_error());
  }
  return write_whole_file(file, minified);
}

}  // namespace pelmor
