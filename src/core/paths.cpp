/*
 * Checks names and paths that come from outside, and reads and rewrites files with POSIX calls.
 * join_contained first refuses a relative path by counting its components, then resolves the base
 * and the joined path through the filesystem and compares them component by component with
 * is_within. read_file and write_file_atomic retry interrupted calls and report failures through
 * Result, naming the path and the errno text.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace pelmor {

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

namespace {

// Whole components are compared, so a root of /srv/site accepts /srv/site/a but rejects
// /srv/site2/a, which a string prefix test would accept.
bool is_within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), re = root.end();
  auto i = p.begin(), ie = p.end();
  for (; r != re; ++r, ++i) {
    if (r->empty()) continue;  // trailing separator of root
    if (i == ie || *i != *r) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> join_contained(const fs::path& base, std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos) return fail(Error("path contains a NUL byte"));
  fs::path relp(rel);
  if (relp.is_absolute()) return fail(Error("path `" + std::string(rel) + "` is absolute"));
  // Lexical check: no prefix of the relative path may climb above the base.
  int depth = 0;
  // Example: "a/../../x" gives depth 1, then 0, then -1 and is refused, while "a/../x" never drops
  // below 0. This check runs before any filesystem access.
  for (const auto& part : relp) {
    if (part == "..") {
      if (--depth < 0) return fail(Error("path `" + std::string(rel) + "` leaves its directory"));
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  fs::path joined = (base / relp).lexically_normal();
  // Through links: the deepest existing ancestor must resolve inside the resolved base.
  std::error_code ec;
  // weakly_canonical follows links in the existing part of each path, so a link under base that
  // points elsewhere puts real outside real_base. The lexical joined path is still what gets
  // returned.
  fs::path real_base = fs::weakly_canonical(base, ec);
  if (ec) return fail(Error("cannot resolve `" + base.string() + "`: " + ec.message()));
  fs::path real = fs::weakly_canonical(joined, ec);
  if (ec) return fail(Error("cannot resolve `" + joined.string() + "`: " + ec.message()));
  if (!is_within(real_base, real)) {
    return fail(Error("path `" + std::string(rel) + "` leaves its directory"));
  }
  return joined;
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error("cannot read `" + path.string() + "`: " + errno_text(errno)));
  std::string out;
  struct stat st {};
  // The size hint is taken only for regular files; any file is read until end of input either way.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(Error("cannot read `" + path.string() + "`: " + errno_text(err)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view data, const fs::path& tmp_arg) {
  fs::path tmp = tmp_arg.empty() ? fs::path(path.string() + ".tmp") : tmp_arg;
  mode_t mode = 0644;
  struct stat st {};
  // A new file gets 0644. An existing file passes on all its permission bits, including setuid,
  // setgid and sticky.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  auto failure = [&](const char* what, int err) {
    return fail(Error(std::string(what) + " `" + tmp.string() + "`: " + errno_text(err)));
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failure("cannot create", errno);
  ::fchmod(fd, mode);  // the umask must not narrow a kept mode
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return failure("cannot write", err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // fsync runs before rename, so the data is flushed before it appears under path. A failed fsync
  // or close removes the temporary file and leaves path untouched.
  int sync_err = ::fsync(fd) != 0 ? errno : 0;
  int close_err = ::close(fd) != 0 ? errno : 0;
  if (sync_err != 0 || close_err != 0) {
    int err = sync_err != 0 ? sync_err : close_err;
    ::unlink(tmp.c_str());
    return failure("cannot flush", err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(Error("cannot rename `" + tmp.string() + "` to `" + path.string() + "`: " + errno_text(err)));
  }
  return {};
}

}  // namespace pelmor
