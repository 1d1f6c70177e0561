// Helpers shared by the template library tests: render a template text in an environment and
// make a temporary site directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jinja/environment.h"

namespace pelmor::testing_support {

// The rendered text, or "ERROR: " and the engine's error detail.
inline std::string render_text(const jinja::Environment& env, const std::string& source,
                               const jinja::Value& context = jinja::Value(jinja::Map()),
                               const std::string& name = "t.txt") {
  auto tpl = env.from_string(source, name);
  if (!tpl.ok()) return "ERROR: " + tpl.error().detail;
  auto out = (*tpl)->render(context);
  if (!out.ok()) return "ERROR: " + out.error().detail;
  return *out;
}

// One row of a template table: a name for the failure message, the source, the output.
struct TemplateRow {
  const char* name;
  std::string source;
  std::string want;
};

// A fresh directory under the temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("pelmor-lib-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::filesystem::path& rel, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pelmor::testing_support
