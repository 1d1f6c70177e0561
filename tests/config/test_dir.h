// A temporary directory removed with its contents when the test ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pelmor::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelmor-config-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the template has
    // to sit in a writable buffer, which is why it goes through tmpl.data().
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload of remove_all reports failures in ec rather than throwing, so the
    // destructor cannot throw during cleanup.
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object ever removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& rel, const std::string& text) const {
    // Parent directories are created first, so rel may name a nested path such as "a/b.kdl".
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pelmor::testing
