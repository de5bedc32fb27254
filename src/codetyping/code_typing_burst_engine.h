#pragma once

// The typing schedule of a code-typing region: the moments at which its
// visible text changes as the source is typed in bursts, with pauses written
// into the text and typos that are shown and erased; what is visible at a
// moment; and which steps make a key click.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codetyping/code_typing_types.h"

namespace korvane::codetyping {

// The pause directive: a line whose trimmed text begins with this, followed by
// a number of seconds.
inline constexpr std::string_view kPauseDirective = "//~pause";

// Key clicks closer together than this sound as one.
inline constexpr double kMinimumClickSpacing = 0.1;

struct ParsedPauses {
  std::string displayCode;
  std::map<int, double> pauses;  // character index → seconds to wait after typing it
};

struct VisibleTypingState {
  int committedLen = 0;
  std::optional<char32_t> typoChar;

  friend bool operator==(const VisibleTypingState&, const VisibleTypingState&) = default;
};

// Pure functions on values; all of them are reentrant. Characters are
// extended grapheme clusters of UTF-8 text; ill-formed UTF-8 in a source is
// read as U+FFFD.
class CodeTypingBurstEngine {
 public:
  CodeTypingBurstEngine() = delete;

  // The schedule of typing `sourceCode` at `charsPerSecond`, with burst
  // variance, typos at `typoChance` (limited to 0…1) per letter or digit, and
  // the author's pauses. A positive `targetDuration` scales every time so that
  // the schedule lasts exactly that long. An empty display text or a speed
  // that is not positive gives no events and a total of 0. The same arguments
  // always give the same schedule.
  static TypingSchedule buildSchedule(std::string_view sourceCode, double charsPerSecond,
                                      double burstVariance, std::uint64_t seed, double targetDuration,
                                      double typoChance);

  // Takes the pause directive lines out of a source. Each usable number is
  // added to the pause of the display text's last character before the
  // directive (the first character when none precedes it). Numbers that are
  // negative or not finite are ignored, so times never run backwards.
  static ParsedPauses parsePauses(std::string_view sourceCode);

  // What is shown `elapsed` seconds after typing began.
  static VisibleTypingState visibleState(double elapsed, const std::vector<TypingEvent>& events);

  // Whether the step at `index` shows a new key press: a new wrong character,
  // or newly committed text whose last character is not white space. An index
  // outside the events does not qualify.
  static bool isQualifyingClickEvent(const std::vector<TypingEvent>& events, std::size_t index,
                                     const std::vector<std::string>& chars);

  // Whether the step at `index` makes a click: it qualifies and comes at least
  // 0.1 s after the last step that clicked. Walks from the first event.
  static bool shouldClickForEvent(const std::vector<TypingEvent>& events, std::size_t index,
                                  const std::vector<std::string>& chars);

  // The indices of every step that makes a click, in one walk; the same
  // answers as shouldClickForEvent for each index.
  static std::vector<std::size_t> clickingEventIndices(const std::vector<TypingEvent>& events,
                                                       const std::vector<std::string>& chars);
};

}  // namespace korvane::codetyping
