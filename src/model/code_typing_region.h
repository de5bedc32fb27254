#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

inline constexpr std::array<CodeLanguage, 14> kAllCodeLanguages = {
    CodeLanguage::swift, CodeLanguage::python, CodeLanguage::javascript, CodeLanguage::typescript,
    CodeLanguage::go,    CodeLanguage::rust,   CodeLanguage::ruby,       CodeLanguage::java,
    CodeLanguage::cpp,   CodeLanguage::html,   CodeLanguage::css,        CodeLanguage::json,
    CodeLanguage::shell, CodeLanguage::plain};

// The colour theme of a code-typing window. Raw values equal the case names.
enum class CodeEditorTheme { dark, monokai, githubDark, dracula, oneDark };

inline constexpr std::array<CodeEditorTheme, 5> kAllCodeEditorThemes = {
    CodeEditorTheme::dark, CodeEditorTheme::monokai, CodeEditorTheme::githubDark, CodeEditorTheme::dracula,
    CodeEditorTheme::oneDark};

// Raw text values ("cpp", "githubDark", …) and their exact reverse lookups;
// any other text (including "c++" or "Swift") gives nothing.
std::string_view rawValue(CodeLanguage language);
std::string_view rawValue(CodeEditorTheme theme);
std::optional<CodeLanguage> codeLanguageFromRawValue(std::string_view raw);
std::optional<CodeEditorTheme> codeEditorThemeFromRawValue(std::string_view raw);

// The language's name for menus ("C++", "JavaScript", …).
std::string_view displayName(CodeLanguage language);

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

  // The window's opacity at timeline time t: 0 outside startTime <= t <
  // endTime, smoothstep fades in and out, multiplied where they overlap.
  double opacity(double t) const;

  // Copies the look of `source` (everything but id, times, parent and frame),
  // including its source code and language. Checks nothing.
  void applyProperties(const CodeTypingRegionModel& source);

  friend bool operator==(const CodeTypingRegionModel&, const CodeTypingRegionModel&) = default;
};

}  // namespace korvane
