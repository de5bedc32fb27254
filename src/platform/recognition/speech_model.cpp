#include "platform/recognition/speech_model.h"

#include <system_error>

namespace korvane::recognition {

SpeechModel SpeechModel::standard() {
  return in(KORVANE_SPEECH_MODEL_DIR);
}

SpeechModel SpeechModel::in(const std::filesystem::path& folder) {
  return {folder / "en-us", folder / "en-us.lm.bin", folder / "cmudict-en-us.dict"};
}

bool SpeechModel::isInstalled() const {
  std::error_code ec;
  const auto file = [&](const std::filesystem::path& path) {
    return std::filesystem::is_regular_file(path, ec);
  };
  return file(acousticModel / "mdef") && file(acousticModel / "means") && file(acousticModel / "variances") &&
         file(languageModel) && file(dictionary);
}

bool SpeechModel::coversLocale(const std::string& localeIdentifier) {
  std::string locale = localeIdentifier;
  for (char& c : locale)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return locale == "en-us" || locale == "en_us";
}

}  // namespace korvane::recognition
