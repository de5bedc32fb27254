#include "editor/code_typing_engines.h"

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/code_typing_syntax_highlighter.h"

namespace korvane {

namespace {

class LibraryTypingScheduler final : public TypingScheduler {
 public:
  TypingSchedule buildSchedule(const std::string& sourceCode, double charsPerSecond, double burstVariance,
                               std::uint64_t seed, double targetDuration, double typoChance) const override {
    return codetyping::CodeTypingBurstEngine::buildSchedule(sourceCode, charsPerSecond, burstVariance, seed,
                                                            targetDuration, typoChance);
  }
};

class LibrarySyntaxHighlighter final : public CodeTypingSyntaxHighlighter {
 public:
  std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage language) const override {
    return codetyping::CodeTypingSyntaxHighlighter::tokenize(std::string_view(text), language);
  }
};

}  // namespace

std::shared_ptr<const TypingScheduler> TypingScheduler::standard() {
  return std::make_shared<const LibraryTypingScheduler>();
}

std::shared_ptr<const CodeTypingSyntaxHighlighter> CodeTypingSyntaxHighlighter::standard() {
  return std::make_shared<const LibrarySyntaxHighlighter>();
}

}  // namespace korvane
