#pragma once

// The values a code-typing region's caches hold: its typing schedule and the
// syntax tokens of its display text. Plain records, shared by the engines
// that make them and the editor that keeps them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One step of a typing schedule: from `time` on, the first `committedLen`
// characters (grapheme clusters) of the display text are typed, followed by
// the wrongly typed `typoChar` when there is one.
struct TypingEvent {
  double time = 0.0;                 // seconds from the start of typing
  int committedLen = 0;              // characters of the display text typed so far
  std::optional<char32_t> typoChar;  // a wrong character shown at the typing position

  friend bool operator==(const TypingEvent&, const TypingEvent&) = default;
};

// A region's whole typing schedule, as the schedule builder makes it and the
// editor keeps it.
struct TypingSchedule {
  std::string displayCode;  // the source without its pause directive lines
  std::vector<TypingEvent> events;
  double totalDuration = 0.0;  // time of the last step, or the target it was scaled to

  friend bool operator==(const TypingSchedule&, const TypingSchedule&) = default;
};

// `operator_` and `plain` are never produced by the highlighter; they exist
// for colouring.
enum class SyntaxTokenType { keyword, string, comment, number, type, function, operator_, plain };

// One highlighted piece of a code text. The range counts UTF-16 code units of
// the text, as a QString or an ICU string indexes it.
struct SyntaxToken {
  std::size_t location = 0;
  std::size_t length = 0;
  SyntaxTokenType type = SyntaxTokenType::plain;

  friend bool operator==(const SyntaxToken&, const SyntaxToken&) = default;
};

}  // namespace korvane
