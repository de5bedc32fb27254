#pragma once

// The code-typing engines as the editor state sees them: it builds each
// region's typing schedule and syntax tokens through these two interfaces and
// keeps the results as caches. The engines themselves live with the
// code-typing overlay; an editor without them keeps the caches empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codetyping/code_typing_types.h"
#include "model/code_typing_region.h"

namespace korvane {

// Builds a region's typing schedule.
class TypingScheduler {
 public:
  virtual ~TypingScheduler() = default;

  // The schedule builder of the code-typing library.
  static std::shared_ptr<const TypingScheduler> standard();

  // The same arguments always give the same schedule. A target duration of 0
  // or less keeps the natural timing.
  virtual TypingSchedule buildSchedule(const std::string& sourceCode, double charsPerSecond,
                                       double burstVariance, std::uint64_t seed, double targetDuration,
                                       double typoChance) const = 0;
};

class CodeTypingSyntaxHighlighter {
 public:
  virtual ~CodeTypingSyntaxHighlighter() = default;

  // The highlighter of the code-typing library.
  static std::shared_ptr<const CodeTypingSyntaxHighlighter> standard();

  // Tokens of `text` sorted by position.
  virtual std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage language) const = 0;
};

}  // namespace korvane
