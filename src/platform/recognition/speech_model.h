#pragma once

#include <filesystem>
#include <string>

namespace korvane::recognition {

// The US English model of pocketsphinx: the acoustic model folder, the language model and the
// pronunciation dictionary. The folder is Debian's pocketsphinx-en-us unless one is named.
struct SpeechModel {
  std::filesystem::path acousticModel;  // en-us/
  std::filesystem::path languageModel;  // en-us.lm.bin
  std::filesystem::path dictionary;     // cmudict-en-us.dict

  // The installed model.
  static SpeechModel standard();
  // The model whose files lie in `folder`, named as Debian names them.
  static SpeechModel in(const std::filesystem::path& folder);

  // Every file the recogniser loads is there: the acoustic model's definition, means and
  // variances, the language model and the dictionary.
  bool isInstalled() const;

  // Whether the model is of the language `localeIdentifier`: US English ("en-US", also
  // written "en_US", in any case).
  static bool coversLocale(const std::string& localeIdentifier);
};

}  // namespace korvane::recognition
