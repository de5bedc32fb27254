#include "platform/recognition/loaded_recognizer.h"

#include "modules/module_loader.h"
#include "platform/recognition/speech_model.h"

namespace korvane::recognition {

std::shared_ptr<SpeechRecognizer> LoadedSpeechRecognizer::loaded() const {
  std::lock_guard hold(lock_);
  return loaded_;
}

std::shared_ptr<SpeechRecognizer> LoadedSpeechRecognizer::load() {
  std::lock_guard hold(lock_);
  if (!loaded_) {
    const modules::LoadedModule module = modules::load(
        {"recognition", "Speech recognition", "libpocketsphinx3 libsphinxbase3", kSpeechRecognizerInterface});
    if (!module) throw RecognitionError(module.error);
    loaded_ = module.as<SpeechRecognizerModule>().makeRecognizer();
  }
  return loaded_;
}

bool LoadedSpeechRecognizer::isAvailable(const std::string& localeIdentifier) const {
  if (const std::shared_ptr<SpeechRecognizer> recognizer = loaded())
    return recognizer->isAvailable(localeIdentifier);
  return SpeechModel::coversLocale(localeIdentifier) && SpeechModel::standard().isInstalled();
}

Recognition LoadedSpeechRecognizer::recognize(const std::filesystem::path& audioFile,
                                              const std::string& localeIdentifier,
                                              const std::function<void(double fraction)>& progress,
                                              std::stop_token stop) {
  const std::shared_ptr<SpeechRecognizer> recognizer = load();
  try {
    return recognizer->recognize(audioFile, localeIdentifier, progress, stop);
  } catch (const RecognitionError&) {
    throw;
  } catch (const std::exception& error) {
    // The module's own copy of the error type, or another failure: the text is what counts.
    throw RecognitionError(error.what());
  }
}

}  // namespace korvane::recognition
