#pragma once

// The speech engine as narration uses it: every chunk is spoken by the application's speech
// generator on the coordinator's worker thread, so the model set is loaded by the first chunk
// that can load it and then kept for the generator's life, shared with every other synthesis.

#include "narration/narration_coordinator.h"

namespace korvane::tts {
class SpeechGenerator;
}

namespace korvane::narration {

class GeneratorSpeechEngine final : public NarrationSpeechEngine {
 public:
  // `generator` must outlive the engine (SpeechGenerator::shared() lives for the program).
  explicit GeneratorSpeechEngine(tts::SpeechGenerator& generator) : generator_(generator) {}

  void generate(const tts::Job& job, const std::filesystem::path& output,
                const std::function<void(const tts::Status&)>& onStatus, std::stop_token stop) override;

 private:
  tts::SpeechGenerator& generator_;
};

}  // namespace korvane::narration
