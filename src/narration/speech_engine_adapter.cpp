#include "narration/speech_engine_adapter.h"

#include "tts/speech_generator.h"

namespace korvane::narration {

void GeneratorSpeechEngine::generate(const tts::Job& job, const std::filesystem::path& output,
                                     const std::function<void(const tts::Status&)>& onStatus,
                                     std::stop_token stop) {
  generator_.speak(job, output, onStatus, std::move(stop));
}

}  // namespace korvane::narration
