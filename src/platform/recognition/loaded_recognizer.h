#pragma once

// The speech recogniser of the recognition module (korvane-recognition.so, pocketsphinx),
// loaded the first time a file is recognised. Until then it answers from the model's files;
// a module that cannot be loaded fails recognize() with the loader's text, which names what
// is missing.

#include <memory>
#include <mutex>

#include "platform/recognition/speech_recognizer.h"

namespace korvane::recognition {

// What the module offers; the version changes with every change of this class or of
// SpeechRecognizer.
inline constexpr int kSpeechRecognizerInterface = 1;
class SpeechRecognizerModule {
 public:
  virtual ~SpeechRecognizerModule() = default;
  virtual std::shared_ptr<SpeechRecognizer> makeRecognizer() const = 0;
};

class LoadedSpeechRecognizer final : public SpeechRecognizer {
 public:
  std::string engineName() const override { return "pocketsphinx"; }
  std::string modelName() const override { return "cmusphinx-en-us"; }
  // US English while its model is installed, as the module's recogniser says once loaded.
  bool isAvailable(const std::string& localeIdentifier) const override;
  Recognition recognize(const std::filesystem::path& audioFile, const std::string& localeIdentifier,
                        const std::function<void(double fraction)>& progress, std::stop_token stop) override;

 private:
  // The module's recogniser, or nothing until it is loaded.
  std::shared_ptr<SpeechRecognizer> loaded() const;
  std::shared_ptr<SpeechRecognizer> load();

  mutable std::mutex lock_;
  std::shared_ptr<SpeechRecognizer> loaded_;  // under lock_
};

}  // namespace korvane::recognition
