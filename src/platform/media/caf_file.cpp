#include "platform/media/caf_file.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace korvane::media {

namespace {

// Big-endian fields of the header, written in place.
struct HeaderBytes {
  std::array<unsigned char, 68> bytes{};
  std::size_t at = 0;
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) bytes[at++] = static_cast<unsigned char>(t[i]);
  }
  void u16(std::uint16_t v) {
    bytes[at++] = static_cast<unsigned char>(v >> 8);
    bytes[at++] = static_cast<unsigned char>(v);
  }
  void u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes[at++] = static_cast<unsigned char>(v >> shift);
  }
  void u64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes[at++] = static_cast<unsigned char>(v >> shift);
  }
};

}  // namespace

Status writeMonoFloatCaf(const std::filesystem::path& path, std::span<const float> samples, int sampleRate) {
  static_assert(std::endian::native == std::endian::little);
  HeaderBytes h;
  h.tag("caff");
  h.u16(1);  // version
  h.u16(0);  // flags
  h.tag("desc");
  h.u64(32);
  h.u64(std::bit_cast<std::uint64_t>(static_cast<double>(sampleRate)));
  h.tag("lpcm");
  h.u32(1 | 2);  // float, little-endian
  h.u32(4);      // bytes per packet
  h.u32(1);      // frames per packet
  h.u32(1);      // channels
  h.u32(32);     // bits per channel
  h.tag("data");
  h.u64(4 + samples.size_bytes());
  h.u32(0);  // edit count

  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return Error{"Cannot create " + temporary.string() + ": " + std::strerror(errno)};
  const bool written = std::fwrite(h.bytes.data(), 1, h.at, file) == h.at &&
                       std::fwrite(samples.data(), 1, samples.size_bytes(), file) == samples.size_bytes();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error{"Cannot write " + temporary.string()};
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error{"Cannot rename " + temporary.string() + ": " + ec.message()};
  }
  return {};
}

}  // namespace korvane::media

#include "platform/media/audio_decoder.h"

namespace korvane::media {

Result<std::int64_t> decodedFrameCount(const std::filesystem::path& path, int sampleRate) {
  Result<AudioDecoder> decoder = AudioDecoder::open(path, {sampleRate, 1, SampleFormat::float32});
  if (!decoder) return decoder.error();
  if (decoder->sourceSampleRate() != sampleRate) return Error{"Unexpected sample rate in " + path.string()};
  std::int64_t frames = 0;
  AudioBuffer buffer;
  for (;;) {
    Result<bool> more = decoder->read(buffer);
    if (!more) return more.error();
    if (!*more) return frames;
    frames += buffer.frameCount;
  }
}

Status ensureMonoFloatCaf(const std::filesystem::path& path, std::span<const float> samples, int sampleRate) {
  Result<std::int64_t> frames = decodedFrameCount(path, sampleRate);
  if (frames && *frames == static_cast<std::int64_t>(samples.size())) return {};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{"Cannot create " + path.parent_path().string() + ": " + ec.message()};
  return writeMonoFloatCaf(path, samples, sampleRate);
}

}  // namespace korvane::media
