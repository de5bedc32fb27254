#pragma once

// Reads the start of any audio file the media layer decodes as mono 32-bit float samples at a
// chosen rate. A file of several channels gives its first channel alone (no downmix).

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::tts {

class AudioReadError : public std::runtime_error {
 public:
  enum class Kind { couldNotOpen, conversionFailed, converterInitFailed };

  // "couldn't open audio: " + why
  static AudioReadError couldNotOpen(const std::string& why);
  // "audio conversion failed: " + why
  static AudioReadError conversionFailed(const std::string& why);
  // "couldn't initialize audio converter"
  static AudioReadError converterInitFailed();

  Kind kind() const { return kind_; }

 private:
  AudioReadError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
  Kind kind_;
};

struct AudioReader {
  // At most floor(targetSampleRate × maxSeconds) samples from the start of the file, fewer when
  // it is shorter; a file without samples gives an empty list. Only the start of the file is
  // decoded. Throws AudioReadError.
  static std::vector<float> read(const std::filesystem::path& file, double targetSampleRate,
                                 double maxSeconds);
};

}  // namespace korvane::tts
