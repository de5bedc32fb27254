#include "model/code_typing_region.h"

#include "model/smoothstep.h"

namespace korvane {

namespace {

template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& cases, std::string_view raw) {
  for (E value : cases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::swift:
      return "swift";
    case CodeLanguage::python:
      return "python";
    case CodeLanguage::javascript:
      return "javascript";
    case CodeLanguage::typescript:
      return "typescript";
    case CodeLanguage::go:
      return "go";
    case CodeLanguage::rust:
      return "rust";
    case CodeLanguage::ruby:
      return "ruby";
    case CodeLanguage::java:
      return "java";
    case CodeLanguage::cpp:
      return "cpp";
    case CodeLanguage::html:
      return "html";
    case CodeLanguage::css:
      return "css";
    case CodeLanguage::json:
      return "json";
    case CodeLanguage::shell:
      return "shell";
    case CodeLanguage::plain:
      return "plain";
  }
  return "plain";
}

std::string_view rawValue(CodeEditorTheme theme) {
  switch (theme) {
    case CodeEditorTheme::dark:
      return "dark";
    case CodeEditorTheme::monokai:
      return "monokai";
    case CodeEditorTheme::githubDark:
      return "githubDark";
    case CodeEditorTheme::dracula:
      return "dracula";
    case CodeEditorTheme::oneDark:
      return "oneDark";
  }
  return "dark";
}

std::optional<CodeLanguage> codeLanguageFromRawValue(std::string_view raw) {
  return fromRaw(kAllCodeLanguages, raw);
}

std::optional<CodeEditorTheme> codeEditorThemeFromRawValue(std::string_view raw) {
  return fromRaw(kAllCodeEditorThemes, raw);
}

std::string_view displayName(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::swift:
      return "Swift";
    case CodeLanguage::python:
      return "Python";
    case CodeLanguage::javascript:
      return "JavaScript";
    case CodeLanguage::typescript:
      return "TypeScript";
    case CodeLanguage::go:
      return "Go";
    case CodeLanguage::rust:
      return "Rust";
    case CodeLanguage::ruby:
      return "Ruby";
    case CodeLanguage::java:
      return "Java";
    case CodeLanguage::cpp:
      return "C++";
    case CodeLanguage::html:
      return "HTML";
    case CodeLanguage::css:
      return "CSS";
    case CodeLanguage::json:
      return "JSON";
    case CodeLanguage::shell:
      return "Shell";
    case CodeLanguage::plain:
      return "Plain Text";
  }
  return "Plain Text";
}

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
