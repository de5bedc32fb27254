#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/enum_names.h"
#include "model/export_geometry.h"
#include "model/uuid.h"

namespace korvane {

// The language whose syntax a code-typing window colours.
enum class CodeLanguage {
  swift,
  python,
  javascript,
  typescript,
  go,
  rust,
  ruby,
  java,
  cpp,
  html,
  css,
  json,
  shell,
  plain,
};

// A language's raw text ("cpp") and its name for menus ("C++").
struct CodeLanguageText {
  CodeLanguage value;
  std::string_view raw;
  std::string_view displayName;
};

inline constexpr auto kCodeLanguageTexts = enumTable<CodeLanguageText>({
    {CodeLanguage::swift, "swift", "Swift"},
    {CodeLanguage::python, "python", "Python"},
    {CodeLanguage::javascript, "javascript", "JavaScript"},
    {CodeLanguage::typescript, "typescript", "TypeScript"},
    {CodeLanguage::go, "go", "Go"},
    {CodeLanguage::rust, "rust", "Rust"},
    {CodeLanguage::ruby, "ruby", "Ruby"},
    {CodeLanguage::java, "java", "Java"},
    {CodeLanguage::cpp, "cpp", "C++"},
    {CodeLanguage::html, "html", "HTML"},
    {CodeLanguage::css, "css", "CSS"},
    {CodeLanguage::json, "json", "JSON"},
    {CodeLanguage::shell, "shell", "Shell"},
    {CodeLanguage::plain, "plain", "Plain Text"},
});
inline constexpr auto kAllCodeLanguages = kCodeLanguageTexts.values();

// The colour theme of a code-typing window. Raw values equal the case names.
enum class CodeEditorTheme { dark, monokai, githubDark, dracula, oneDark };

inline constexpr auto kCodeEditorThemeNames = enumNames<CodeEditorTheme>({
    {CodeEditorTheme::dark, "dark"},
    {CodeEditorTheme::monokai, "monokai"},
    {CodeEditorTheme::githubDark, "githubDark"},
    {CodeEditorTheme::dracula, "dracula"},
    {CodeEditorTheme::oneDark, "oneDark"},
});
inline constexpr auto kAllCodeEditorThemes = kCodeEditorThemeNames.values();

// Raw text values ("cpp", "githubDark", …) and their exact reverse lookups;
// any other text (including "c++" or "Swift") gives nothing.
inline std::string_view rawValue(CodeLanguage language) {
  return kCodeLanguageTexts.rawValue(language);
}
inline std::string_view rawValue(CodeEditorTheme theme) {
  return kCodeEditorThemeNames.rawValue(theme);
}
inline std::optional<CodeLanguage> codeLanguageFromRawValue(std::string_view raw) {
  return kCodeLanguageTexts.fromRawValue(raw);
}
inline std::optional<CodeEditorTheme> codeEditorThemeFromRawValue(std::string_view raw) {
  return kCodeEditorThemeNames.fromRawValue(raw);
}

// The language's name for menus ("C++", "JavaScript", …).
inline std::string_view displayName(CodeLanguage language) {
  return kCodeLanguageTexts.entry(language).displayName;
}

// An editor-like window laid over the video for a span of the timeline, in
// which source code is typed out. Times are seconds on the recording's
// timeline; geometry is in fractions of the parent layer's frame from its
// top-left corner. The record checks nothing.
struct CodeTypingRegionModel {
  Uuid id = Uuid::generate();
  double startTime = 0.0;
  double endTime = 0.0;
  LayerParent parent = LayerParent::video;
  std::string sourceCode = "// Paste your code here\n";
  CodeLanguage language = CodeLanguage::swift;
  CodeEditorTheme theme = CodeEditorTheme::dark;
  double x = 0.05;
  double y = 0.05;
  double width = 0.9;
  double height = 0.9;
  double typingSpeed = 25;  // characters per second
  double burstVariance = 0.3;
  double typoChance = 0;  // 0…1
  bool showLineNumbers = true;
  bool showTitleBar = true;
  std::string titleText = "main.swift";
  double fontSize = 14;
  double cornerRadius = 12;
  double holdDuration = 2;  // seconds the finished code stays before endTime
  bool soundEnabled = true;
  double soundVolume = 0.5;  // 0…1
  double fadeInDuration = 0;
  double fadeOutDuration = 0;

  // A language or theme text read from a project file that names none of
  // ours (a newer version's, or a hand edit). While `language` and `theme`
  // stay at the fallbacks the region is drawn with, the unknown text is what
  // is saved, so the file loses nothing; choosing another value replaces it.
  static constexpr CodeLanguage kFallbackLanguage = CodeLanguage::plain;
  static constexpr CodeEditorTheme kFallbackTheme = CodeEditorTheme::dark;
  std::string unknownLanguage;
  std::string unknownTheme;

  // The texts to store: the unknown text while the fallback stands, else the
  // raw value.
  std::string languageText() const;
  std::string themeText() const;

  // The window's opacity at timeline time t: 0 outside startTime <= t <
  // endTime, smoothstep fades in and out, multiplied where they overlap.
  double opacity(double t) const;

  // Copies the look of `source` (everything but id, times, parent and frame),
  // including its source code and language (an unknown one too). Checks nothing.
  void applyProperties(const CodeTypingRegionModel& source);

  friend bool operator==(const CodeTypingRegionModel&, const CodeTypingRegionModel&) = default;
};

}  // namespace korvane
