#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "model/transcript.h"

namespace korvane::recognition {

// What a recogniser heard in a file: its words with their times in milliseconds from the start
// of the file, in order, punctuation attached.
struct Recognition {
  std::vector<TranscriptWord> words;
  // Nothing in the file was taken for speech (silence, noise); `words` is empty then.
  bool noSpeech = false;
};

// A failure the user is shown as it is ("The audio file could not be read: …").
struct RecognitionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns the speech of an audio file into timed words. recognize() blocks and runs off the main
// thread; everything else may be asked on any thread.
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  // Written into the transcript: which recogniser and which model made it.
  virtual std::string engineName() const = 0;
  virtual std::string modelName() const = 0;

  // Whether speech in the language `localeIdentifier` ("en-US") can be recognised here.
  virtual bool isAvailable(const std::string& localeIdentifier) const = 0;

  // Recognises `audioFile`. `progress` is told the share of the file done (0…1, rising) as
  // the file is worked through. Returns early, with what it has, once `stop` is requested.
  // Throws RecognitionError when the file cannot be read or the recogniser cannot start.
  virtual Recognition recognize(const std::filesystem::path& audioFile, const std::string& localeIdentifier,
                                const std::function<void(double fraction)>& progress,
                                std::stop_token stop) = 0;
};

}  // namespace korvane::recognition
