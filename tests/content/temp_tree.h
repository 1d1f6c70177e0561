// A throw-away directory tree for content tests: files written by relative path, removed at
// the end of the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pelmor::testing {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelmor-content-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    root_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view rel) const { return root_ / rel; }

  void write(std::string_view rel, std::string_view text) const {
    std::filesystem::path p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  void mkdir(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }
  void symlink(std::string_view target, std::string_view rel) const {
    std::filesystem::create_directories(path(rel).parent_path());
    std::filesystem::create_symlink(target, path(rel));
  }

 private:
  std::filesystem::path root_;
};

}  // namespace pelmor::testing
