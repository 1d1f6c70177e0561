// A scratch output directory per test, removed afterwards, and a reader for what was written.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelmor::testing {

class OutputDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named from the process id, suite and test, so tests and concurrent test processes get
    // separate directories. remove_all first clears leftovers from an earlier run.
    root_ = std::filesystem::temp_directory_path() /
            ("pelmor-render-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(out());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path out() const { return root_ / "public"; }
  bool written(const std::string& rel) const { return std::filesystem::exists(out() / rel); }
  // A missing file reads as an empty string, so written() is the check for existence.
  std::string read(const std::string& rel) const {
    std::ifstream in(out() / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Relative to root_, not out(), so "public/x" lands in the output directory while other paths
  // stay beside it.
  void write(const std::filesystem::path& rel, const std::string& text) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }

  std::filesystem::path root_;
};

}  // namespace pelmor::testing
