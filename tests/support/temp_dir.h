#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// Writes a file whole, making its folder first.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// A file's whole content; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points the XDG data folder (and so the recordings' working folder) at a fresh temporary
// folder for the lifetime of the object.
class ScopedDataHome {
 public:
  ScopedDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~ScopedDataHome() {
    if (previous_)
      setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path inProgress() const { return dir_.path() / "Velmora" / "Recordings" / "InProgress"; }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace korvane::test
