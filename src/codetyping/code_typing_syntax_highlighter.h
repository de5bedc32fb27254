#pragma once

// Syntax colouring of a code-typing region's display text: one ordered list of
// regular expressions per language, where an earlier pattern's match claims
// its text and later matches that touch claimed text are dropped whole.

#include <string>
#include <string_view>
#include <vector>

#include "codetyping/code_typing_types.h"
#include "model/code_typing_region.h"

namespace korvane::codetyping {

class CodeTypingSyntaxHighlighter {
 public:
  CodeTypingSyntaxHighlighter() = delete;

  // The tokens of a text, sorted by location, with ranges in UTF-16 code
  // units. `plain` gives none. Safe to call from any thread; each language's
  // expressions are compiled once per process, on first use.
  static std::vector<SyntaxToken> tokenize(std::u16string_view text, CodeLanguage language);

  // The same for UTF-8 text (ill-formed sequences count as one U+FFFD each).
  static std::vector<SyntaxToken> tokenize(std::string_view utf8, CodeLanguage language);
};

}  // namespace korvane::codetyping
