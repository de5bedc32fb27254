#pragma once

// The top-level boxes of an MP4/MOV/M4A file, to check how a writer laid it out.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test {

// Type and start of each top-level box, up to the end of the file or a damaged box.
inline std::vector<std::pair<std::string, std::uint64_t>> topLevelBoxes(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::uint64_t>> boxes;
  std::ifstream in(path, std::ios::binary);
  std::uint64_t offset = 0;
  const std::uint64_t end = std::filesystem::file_size(path);
  while (offset + 8 <= end) {
    unsigned char header[16];
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(header), 8);
    std::uint64_t size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (size == 1) {
      in.read(reinterpret_cast<char*>(header + 8), 8);
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    }
    boxes.emplace_back(std::string(reinterpret_cast<char*>(header + 4), 4), offset);
    if (size < 8) break;
    offset += size;
  }
  return boxes;
}

// The box types in file order, e.g. "ftyp moov mdat".
inline std::string boxTypes(const std::filesystem::path& path) {
  std::string types;
  for (const auto& [type, offset] : topLevelBoxes(path)) types += (types.empty() ? "" : " ") + type;
  return types;
}

// An ordinary file with its movie header before the media data: no fragments, "moov" first.
inline bool isOrdinaryWithHeaderFirst(const std::filesystem::path& path) {
  const std::string types = boxTypes(path);
  const auto moov = types.find("moov");
  const auto mdat = types.find("mdat");
  return types.find("moof") == std::string::npos && moov != std::string::npos && mdat != std::string::npos &&
         moov < mdat;
}

}  // namespace korvane::test
