#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace korvane::test {

// A fresh folder for one test, removed with everything in it when the object goes.
// It lies under $KORVANE_TEST_TMP when set (the build's test-tmp folder), else the system's temp folder.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("KORVANE_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::random_device device;
    for (;;) {
      path_ = root / ("korvane-test-" + std::to_string(device()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::test
