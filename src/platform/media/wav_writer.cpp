#include "platform/media/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace korvane::media {
namespace {

constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;

void put16(std::uint8_t*& p, std::uint16_t value) {
  *p++ = static_cast<std::uint8_t>(value);
  *p++ = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t*& p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(value >> (8 * i));
}
void putTag(std::uint8_t*& p, const char* tag) {
  std::memcpy(p, tag, 4);
  p += 4;
}

}  // namespace

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, AudioFormat format) {
  if (format.channels < 1 || format.channels > 8) return Error{"Invalid channel count for a WAV file"};
  if (format.sampleRate < 1 || format.sampleRate > 768000) return Error{"Invalid sample rate for a WAV file"};
  WavWriter writer;
  writer.path_ = path;
  writer.format_ = format;
  writer.file_ = std::fopen(path.c_str(), "wb");
  if (!writer.file_) return Error{"Cannot create \"" + path.string() + "\": " + std::strerror(errno)};
  if (Status header = writer.writeHeader(); !header) {
    writer.cancel();
    return header.error();
  }
  return writer;
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : path_(std::move(other.path_)),
      format_(other.format_),
      file_(std::exchange(other.file_, nullptr)),
      dataBytes_(other.dataBytes_) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this != &other) {
    cancel();
    path_ = std::move(other.path_);
    format_ = other.format_;
    file_ = std::exchange(other.file_, nullptr);
    dataBytes_ = other.dataBytes_;
  }
  return *this;
}

WavWriter::~WavWriter() {
  cancel();
}

Status WavWriter::writeHeader() {
  const bool isFloat = format_.sampleFormat == SampleFormat::float32;
  const std::uint16_t bytesPerSample = static_cast<std::uint16_t>(format_.bytesPerSample());
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(bytesPerSample * format_.channels);
  std::array<std::uint8_t, 44> header{};
  std::uint8_t* p = header.data();
  putTag(p, "RIFF");
  put32(p, static_cast<std::uint32_t>(36 + dataBytes_));
  putTag(p, "WAVE");
  putTag(p, "fmt ");
  put32(p, 16);
  put16(p, isFloat ? 3 : 1);
  put16(p, static_cast<std::uint16_t>(format_.channels));
  put32(p, static_cast<std::uint32_t>(format_.sampleRate));
  put32(p, static_cast<std::uint32_t>(format_.sampleRate) * blockAlign);
  put16(p, blockAlign);
  put16(p, static_cast<std::uint16_t>(bytesPerSample * 8));
  putTag(p, "data");
  put32(p, static_cast<std::uint32_t>(dataBytes_));
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), file_) != header.size())
    return Error{"Writing \"" + path_.string() + "\" failed: " + std::strerror(errno)};
  return {};
}

Status WavWriter::write(const void* data, std::size_t bytes, std::size_t sampleCount, SampleFormat type) {
  if (!file_) return Error{"The WAV writer is closed"};
  if (type != format_.sampleFormat) return Error{"The samples do not match the WAV file's format"};
  if (sampleCount % static_cast<std::size_t>(format_.channels) != 0)
    return Error{"The number of samples is not a multiple of the channel count"};
  if (dataBytes_ + bytes > kMaxDataBytes) return Error{"A WAV file cannot hold more than 4 GB"};
  if (bytes == 0) return {};
  if (std::fwrite(data, 1, bytes, file_) != bytes)
    return Error{"Writing \"" + path_.string() + "\" failed: " + std::strerror(errno)};
  dataBytes_ += bytes;
  return {};
}

Status WavWriter::append(std::span<const float> interleaved) {
  static_assert(sizeof(float) == 4);
  return write(interleaved.data(), interleaved.size_bytes(), interleaved.size(), SampleFormat::float32);
}

Status WavWriter::append(std::span<const std::int16_t> interleaved) {
  return write(interleaved.data(), interleaved.size_bytes(), interleaved.size(), SampleFormat::int16);
}

Status WavWriter::finish() {
  if (!file_) return Error{"The WAV writer is closed"};
  Status header = writeHeader();
  const bool flushed = std::fflush(file_) == 0;
  const int closeResult = std::fclose(file_);
  file_ = nullptr;
  if (header && (!flushed || closeResult != 0))
    header = Error{"Writing \"" + path_.string() + "\" failed: " + std::strerror(errno)};
  if (!header) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  return header;
}

void WavWriter::cancel() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace korvane::media
