#pragma once

// Files a fuzz target needs: its input as a regular file, as the media
// readers need one, inside a folder of this process's own that is removed
// when the process ends (scripts/fuzz also points the temporary folder at
// the build folder, so that a run killed half-way leaves nothing in /tmp).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace korvane::fuzz {

// A folder of this process's own, removed with everything in it at exit.
inline const std::filesystem::path& privateFolder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      path = std::filesystem::temp_directory_path() / ("korvane-fuzz-" + std::to_string(::getpid()));
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::filesystem::path writeInput(const std::uint8_t* data, std::size_t size, const char* extension) {
  const std::filesystem::path file = privateFolder() / (std::string("input") + extension);
  writeFile(file, data, size);
  return file;
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace korvane::fuzz
