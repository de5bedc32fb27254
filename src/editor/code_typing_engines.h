#pragma once

// The code-typing engines as the editor state sees them: it builds each
// region's typing schedule and syntax tokens through these two interfaces and
// keeps the results as caches. The engines themselves live with the
// code-typing overlay; an editor without them keeps the caches empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/code_typing_region.h"

namespace korvane {

// One step of a typing schedule.
struct TypingEvent {
  double time = 0.0;                 // seconds from the start of typing
  int committedLen = 0;              // characters of the display text typed so far
  std::optional<char32_t> typoChar;  // a wrong character shown at the typing position

  friend bool operator==(const TypingEvent&, const TypingEvent&) = default;
};

enum class SyntaxTokenType { keyword, string, comment, number, type, function, operator_, plain };

// One highlighted piece of a code text; the range counts characters.
struct SyntaxToken {
  std::size_t start = 0;
  std::size_t length = 0;
  SyntaxTokenType type = SyntaxTokenType::plain;

  friend bool operator==(const SyntaxToken&, const SyntaxToken&) = default;
};

class CodeTypingBurstEngine {
 public:
  struct Schedule {
    std::string displayText;  // the source without its pause directives
    std::vector<TypingEvent> events;
    double totalDuration = 0.0;  // seconds
  };

  virtual ~CodeTypingBurstEngine() = default;

  // The same arguments always give the same schedule. A target duration of 0
  // or less keeps the natural timing.
  virtual Schedule buildSchedule(const std::string& sourceCode, double charsPerSecond, double burstVariance,
                                 std::uint64_t seed, double targetDuration, double typoChance) const = 0;
};

class CodeTypingSyntaxHighlighter {
 public:
  virtual ~CodeTypingSyntaxHighlighter() = default;

  // Tokens of `text` sorted by position.
  virtual std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage language) const = 0;
};

}  // namespace korvane
