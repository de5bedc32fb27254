#pragma once

#include <filesystem>
#include <optional>

#include "platform/recognition/speech_model.h"
#include "platform/recognition/speech_recognizer.h"

namespace korvane::recognition {

// US English recognition with pocketsphinx. The file is decoded and resampled to 16 kHz mono by
// the media layer and fed to the recogniser in small blocks; the recogniser's voice activity
// detection cuts it into utterances, whose words are collected as each one ends (fillers and
// silences left out, pronunciation variants such as "read(2)" named by their word), then
// punctuated (punctuation.h).
class PocketsphinxRecognizer final : public SpeechRecognizer {
 public:
  struct Options {
    SpeechModel model = SpeechModel::standard();
    // A JSGF grammar that replaces the language model: only the sentences it allows are
    // recognised, which aligns a known text with the speech.
    std::optional<std::filesystem::path> grammar;
    double sentencePauseMs = 500.0;
  };

  PocketsphinxRecognizer() : PocketsphinxRecognizer(Options()) {}
  explicit PocketsphinxRecognizer(Options options);

  std::string engineName() const override { return "pocketsphinx"; }
  std::string modelName() const override { return "cmusphinx-en-us"; }
  // US English ("en-US", also written "en_US"), while its model is installed.
  bool isAvailable(const std::string& localeIdentifier) const override;
  Recognition recognize(const std::filesystem::path& audioFile, const std::string& localeIdentifier,
                        const std::function<void(double fraction)>& progress, std::stop_token stop) override;

 private:
  Options options_;
};

}  // namespace korvane::recognition
