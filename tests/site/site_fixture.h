// A temporary site directory made in a test: files written by relative path, removed afterwards,
// and the status lines printed meanwhile captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/paths.h"
#include "core/status_line.h"

namespace pelmor::testing_site {

class SiteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelmor-site-XXXXXX").string();
    root_ = std::filesystem::path(::mkdtemp(tmpl.data())) / "site";
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_.parent_path()); }

  void put(const std::string& rel, const std::string& text) {
    const std::filesystem::path path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // site.kdl with a title and `extra` lines.
  void site_kdl(const std::string& extra = {}) { put("site.kdl", "title \"Test\"\n" + extra); }
  std::string file(const std::string& rel) const {
    auto r = read_file(root_ / rel);
    return r ? *r : "<missing>";
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root_ / rel); }
  // The warning lines printed so far, one per line, symbols included.
  std::string warnings() const { return err_.text(); }

  std::filesystem::path root_;
  MapEnvironment env_{{{"HOME", "/nonexistent-home"}}};
  CapturedConsoleStream out_, err_;
  StatusPrinter printer_{out_, err_, env_};
  ScopedStatusPrinter scoped_{printer_};
};

}  // namespace pelmor::testing_site
