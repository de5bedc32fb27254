#pragma once

// The files the speech engine loads (tensors, metadata.json, tokenizer.json, the model
// manifest) are read the way the package readers read theirs: a symbolic link in the last
// component is not followed, a pipe, socket or device is never opened for reading (nothing
// waits on it), only a regular file is read, and its size is known before anything is read,
// so a file that claims to be small cannot feed an endless stream.

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvane::tts {

class EngineFile {
 public:
  // Throws std::filesystem::filesystem_error naming the file: a link, something other than a
  // regular file, or a file that cannot be opened.
  explicit EngineFile(const std::filesystem::path& file);
  ~EngineFile();
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  // The size it had when it was opened.
  std::uintmax_t size() const { return size_; }
  // The whole file; throws std::filesystem::filesystem_error when it is larger than
  // `maxBytes` (checked before reading, and again while reading in case it grows).
  std::string read(std::uintmax_t maxBytes);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
};

// A document of the engine (metadata.json, tokenizer.json, the manifest) as a whole.
inline constexpr std::uintmax_t kMaxEngineDocumentBytes = std::uintmax_t{64} << 20;
std::string readEngineFile(const std::filesystem::path& file,
                           std::uintmax_t maxBytes = kMaxEngineDocumentBytes);

}  // namespace korvane::tts
