#include "platform/media/caf_file.h"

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

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
void put64(std::vector<unsigned char>& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
void putTag(std::vector<unsigned char>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

Status writeMonoFloatCaf(const std::filesystem::path& path, std::span<const float> samples, int sampleRate) {
  static_assert(std::endian::native == std::endian::little);
  std::vector<unsigned char> bytes;
  putTag(bytes, "caff");
  bytes.push_back(0);
  bytes.push_back(1);  // version 1
  bytes.push_back(0);
  bytes.push_back(0);  // flags
  putTag(bytes, "desc");
  put64(bytes, 32);
  put64(bytes, std::bit_cast<std::uint64_t>(static_cast<double>(sampleRate)));
  putTag(bytes, "lpcm");
  put32(bytes, 1 | 2);  // float, little-endian
  put32(bytes, 4);      // bytes per packet
  put32(bytes, 1);      // frames per packet
  put32(bytes, 1);      // channels
  put32(bytes, 32);     // bits per channel
  putTag(bytes, "data");
  put64(bytes, 4 + samples.size_bytes());
  put32(bytes, 0);  // edit count
  const auto* raw = reinterpret_cast<const unsigned char*>(samples.data());
  bytes.insert(bytes.end(), raw, raw + samples.size_bytes());

  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return Error{"Cannot create " + temporary.string() + ": " + std::strerror(errno)};
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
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
