#include "model/code_typing_region.h"

#include "model/smoothstep.h"

namespace korvane {

double CodeTypingRegionModel::opacity(double t) const {
  return fadedLevel(t, startTime, endTime, fadeInDuration, fadeOutDuration);
}

std::string CodeTypingRegionModel::languageText() const {
  if (!unknownLanguage.empty() && language == kFallbackLanguage) return unknownLanguage;
  return std::string(rawValue(language));
}

std::string CodeTypingRegionModel::themeText() const {
  if (!unknownTheme.empty() && theme == kFallbackTheme) return unknownTheme;
  return std::string(rawValue(theme));
}

void CodeTypingRegionModel::applyProperties(const CodeTypingRegionModel& source) {
  if (&source == this) return;
  sourceCode = source.sourceCode;
  language = source.language;
  theme = source.theme;
  unknownLanguage = source.unknownLanguage;
  unknownTheme = source.unknownTheme;
  typingSpeed = source.typingSpeed;
  burstVariance = source.burstVariance;
  typoChance = source.typoChance;
  showLineNumbers = source.showLineNumbers;
  showTitleBar = source.showTitleBar;
  titleText = source.titleText;
  fontSize = source.fontSize;
  cornerRadius = source.cornerRadius;
  holdDuration = source.holdDuration;
  soundEnabled = source.soundEnabled;
  soundVolume = source.soundVolume;
  fadeInDuration = source.fadeInDuration;
  fadeOutDuration = source.fadeOutDuration;
}

}  // namespace korvane
