#include "tts/errors.h"

namespace korvane::tts {

GeneratorError GeneratorError::modelsNotInstalled(std::vector<std::string> missing) {
  std::string description = "The Chatterbox speech models are not installed. Missing: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) description += ", ";
    description += missing[i];
  }
  description +=
      ". Download the speech models again (the narration dialog offers the download) and try once more.";
  return GeneratorError(Kind::modelsNotInstalled, description, std::move(missing), {});
}

GeneratorError GeneratorError::inferenceFailed(std::string message) {
  const std::string description = "TTS inference failed: " + message;
  return GeneratorError(Kind::inferenceFailed, description, {}, std::move(message));
}

}  // namespace korvane::tts
