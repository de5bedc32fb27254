#include "model/code_typing_region.h"

#include "model/smoothstep.h"

namespace korvane {

double CodeTypingRegionModel::opacity(double t) const {
  if (!(t >= startTime) || !(t < endTime)) return 0.0;
  double o = 1.0;
  if (fadeInDuration > 0 && fadeInDuration > t - startTime) o = smoothstep((t - startTime) / fadeInDuration);
  if (fadeOutDuration > 0 && endTime - t < fadeOutDuration) o *= smoothstep((endTime - t) / fadeOutDuration);
  return o;
}

void CodeTypingRegionModel::applyProperties(const CodeTypingRegionModel& source) {
  if (&source == this) return;
  sourceCode = source.sourceCode;
  language = source.language;
  theme = source.theme;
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
