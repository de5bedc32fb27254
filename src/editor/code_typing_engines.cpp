#include "editor/code_typing_engines.h"

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/code_typing_syntax_highlighter.h"

namespace korvane {

namespace {

class LibraryBurstEngine final : public CodeTypingBurstEngine {
 public:
  Schedule buildSchedule(const std::string& sourceCode, double charsPerSecond, double burstVariance,
                         std::uint64_t seed, double targetDuration, double typoChance) const override {
    codetyping::ScheduleResult result = codetyping::CodeTypingBurstEngine::buildSchedule(
        sourceCode, charsPerSecond, burstVariance, seed, targetDuration, typoChance);
    return {std::move(result.displayCode), std::move(result.events), result.totalDuration};
  }
};

class LibrarySyntaxHighlighter final : public CodeTypingSyntaxHighlighter {
 public:
  std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage language) const override {
    return codetyping::CodeTypingSyntaxHighlighter::tokenize(std::string_view(text), language);
  }
};

}  // namespace

std::shared_ptr<const CodeTypingBurstEngine> CodeTypingBurstEngine::standard() {
  return std::make_shared<const LibraryBurstEngine>();
}

std::shared_ptr<const CodeTypingSyntaxHighlighter> CodeTypingSyntaxHighlighter::standard() {
  return std::make_shared<const LibrarySyntaxHighlighter>();
}

}  // namespace korvane
