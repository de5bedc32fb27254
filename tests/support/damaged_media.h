#pragma once

// Media files with lying headers and damaged indexes, made from files of our
// own writers by overwriting a few header fields.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test {

inline std::vector<unsigned char> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t readBig32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

inline void putBig32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

inline void putLittle32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The offset of the payload of the first box found along `path` (e.g.
// {"moov", "trak", "mdia", "mdhd"}) in an MP4 file; nothing when absent.
// For a full box the version and flags come first in the payload.
inline std::optional<std::size_t> boxPayload(const std::vector<unsigned char>& bytes,
                                             std::initializer_list<std::string_view> path) {
  std::size_t begin = 0, end = bytes.size();
  std::optional<std::size_t> payload;
  for (const std::string_view type : path) {
    payload.reset();
    for (std::size_t at = begin; at + 8 <= end;) {
      std::uint64_t size = readBig32(bytes, at);
      std::size_t header = 8;
      if (size == 1) {
        size = (std::uint64_t{readBig32(bytes, at + 8)} << 32) | readBig32(bytes, at + 12);
        header = 16;
      }
      if (size == 0) size = end - at;
      if (size < header || at + size > end) return std::nullopt;
      if (std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4) == type) {
        payload = at + header;
        begin = at + header;
        end = at + size;
        break;
      }
      at += size;
    }
    if (!payload) return std::nullopt;
  }
  return payload;
}

// A movie or audio file of ours whose headers claim a length of 2³² − 1 s
// (timescale 1) for the file and its first track.
inline bool claimEndlessDuration(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes = readBytes(file);
  const auto movie = boxPayload(bytes, {"moov", "mvhd"});
  const auto media = boxPayload(bytes, {"moov", "trak", "mdia", "mdhd"});
  if (!movie || !media || bytes[*movie] != 0 || bytes[*media] != 0) return false;  // version 0 headers
  // version+flags, creation, modification, timescale, duration
  putBig32(bytes, *movie + 12, 1);
  putBig32(bytes, *movie + 16, 0xFFFFFFFFu);
  putBig32(bytes, *media + 12, 1);
  putBig32(bytes, *media + 16, 0xFFFFFFFFu);
  writeBytes(file, bytes);
  return true;
}

// The damaged index: every sample of the first track a constant 100 bytes,
// 45 million of them, all in the first chunk. Building the index for that
// asks FFmpeg for over a gigabyte.
inline bool damageSampleIndex(const std::filesystem::path& file, std::uint32_t samples = 45'000'000) {
  std::vector<unsigned char> bytes = readBytes(file);
  const auto sizes = boxPayload(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
  const auto chunks = boxPayload(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsc"});
  if (!sizes || !chunks || readBig32(bytes, *chunks + 4) == 0) return false;
  putBig32(bytes, *sizes + 4, 100);           // sample_size
  putBig32(bytes, *sizes + 8, samples);       // sample_count
  putBig32(bytes, *chunks + 8 + 4, samples);  // first entry: samples_per_chunk
  writeBytes(file, bytes);
  return true;
}

// A WAV file of ours claiming another sample rate (and the byte rate to match).
inline bool claimWavRate(const std::filesystem::path& file, std::uint32_t rate) {
  std::vector<unsigned char> bytes = readBytes(file);
  if (bytes.size() < 44) return false;
  const std::uint32_t blockAlign = bytes[32] | (bytes[33] << 8);
  putLittle32(bytes, 24, rate);
  putLittle32(bytes, 28, rate * blockAlign);
  writeBytes(file, bytes);
  return true;
}

// A WAV file of ours whose "data" chunk claims 4 GB of samples.
inline bool claimWavDataSize(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes = readBytes(file);
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size =
        bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (std::uint32_t{bytes[at + 7]} << 24);
    if (std::string_view(reinterpret_cast<const char*>(&bytes[at]), 4) == "data") {
      putLittle32(bytes, 4, 0xFFFFFFFFu);  // RIFF size
      putLittle32(bytes, at + 4, 0xFFFFFFF0u);
      writeBytes(file, bytes);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace korvane::test
