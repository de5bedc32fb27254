#include "codetyping/code_typing_syntax_highlighter.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "codetyping/unicode_characters.h"

namespace korvane::codetyping {
namespace {

// "^" and "$" match at every line's start and end.
constexpr std::uint32_t lines = UREGEX_MULTILINE;
// "." also matches line separators.
constexpr std::uint32_t dotAll = UREGEX_DOTALL;

struct PatternSource {
  SyntaxTokenType type;
  std::uint32_t flags;
  const char* pattern;
};

struct Pattern {
  std::unique_ptr<icu::RegexPattern> regex;
  SyntaxTokenType type;
};

using PatternList = std::vector<Pattern>;

PatternList compile(std::initializer_list<PatternSource> sources) {
  PatternList list;
  for (const PatternSource& source : sources) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(source.pattern), source.flags, where, status));
    if (U_FAILURE(status)) {
      // The patterns are fixed; one that does not compile is a programming error.
      std::fprintf(stderr, "codetyping: pattern %s does not compile (%s at offset %d)\n", source.pattern,
                   u_errorName(status), where.offset);
      std::abort();
    }
    list.push_back({std::move(regex), source.type});
  }
  return list;
}

// The ordered pattern list of a language; earlier patterns win.
PatternList buildPatterns(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::swift:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, dotAll, R"re(\"\"\"[\s\S]*?\"\"\")re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(import|func|var|let|class|struct|enum|protocol|extension|if|else|guard|switch|case|default|for|while|repeat|return|break|continue|throw|throws|try|catch|defer|do|in|where|as|is|self|Self|super|init|deinit|nil|true|false|static|private|public|internal|fileprivate|open|override|mutating|nonmutating|lazy|weak|unowned|optional|required|convenience|final|async|await|actor|some|any|typealias|associatedtype|inout|willSet|didSet|get|set)\b)re"},
          {SyntaxTokenType::keyword, lines, R"re(@\w+)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*\())re"},
      });
    case CodeLanguage::python:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(#.*$)re"},
          {SyntaxTokenType::string, dotAll, R"re(\"\"\"[\s\S]*?\"\"\")re"},
          {SyntaxTokenType::string, dotAll, R"re('''[\s\S]*?''')re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(and|as|assert|async|await|break|class|continue|def|del|elif|else|except|finally|for|from|global|if|import|in|is|lambda|nonlocal|not|or|pass|raise|return|try|while|with|yield|True|False|None|self)\b)re"},
          {SyntaxTokenType::keyword, lines, R"re(@\w+)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*\())re"},
      });
    case CodeLanguage::javascript:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re(`[^`\\]*(\\.[^`\\]*)*`)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(async|await|break|case|catch|class|const|continue|debugger|default|delete|do|else|export|extends|finally|for|from|function|if|import|in|instanceof|let|new|of|return|super|switch|this|throw|try|typeof|var|void|while|with|yield|true|false|null|undefined)\b)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_$][a-zA-Z0-9_$]*(?=\s*\())re"},
      });
    case CodeLanguage::typescript:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re(`[^`\\]*(\\.[^`\\]*)*`)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(abstract|as|async|await|break|case|catch|class|const|continue|debugger|declare|default|delete|do|else|enum|export|extends|finally|for|from|function|if|implements|import|in|instanceof|interface|let|module|namespace|new|of|return|super|switch|this|throw|try|type|typeof|var|void|while|with|yield|true|false|null|undefined)\b)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_$][a-zA-Z0-9_$]*(?=\s*[\(<]))re"},
      });
    case CodeLanguage::go:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re(`[^`]*`)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(break|case|chan|const|continue|default|defer|else|fallthrough|for|func|go|goto|if|import|interface|map|package|range|return|select|struct|switch|type|var|true|false|nil|iota)\b)re"},
          {SyntaxTokenType::type, lines,
           R"re(\b(int|int8|int16|int32|int64|uint|uint8|uint16|uint32|uint64|float32|float64|complex64|complex128|byte|rune|string|bool|error|any)\b)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*\())re"},
      });
    case CodeLanguage::rust:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(as|async|await|break|const|continue|crate|dyn|else|enum|extern|fn|for|if|impl|in|let|loop|match|mod|move|mut|pub|ref|return|self|Self|static|struct|super|trait|type|unsafe|use|where|while|true|false)\b)re"},
          {SyntaxTokenType::type, lines,
           R"re(\b(i8|i16|i32|i64|i128|isize|u8|u16|u32|u64|u128|usize|f32|f64|bool|char|str|String|Vec|Option|Result|Box|Rc|Arc)\b)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*[\(<]))re"},
          {SyntaxTokenType::keyword, lines, R"re(#\[.*?\])re"},
      });
    case CodeLanguage::ruby:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(#.*$)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(alias|and|begin|break|case|class|def|defined\?|do|else|elsif|end|ensure|for|if|in|module|next|nil|not|or|redo|rescue|retry|return|self|super|then|true|false|undef|unless|until|when|while|yield|require|include|extend|attr_accessor|attr_reader|attr_writer|puts|print)\b)re"},
          {SyntaxTokenType::string, lines, R"re(:[a-zA-Z_][a-zA-Z0-9_]*)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*[?!]?(?=\s*[\(]))re"},
      });
    case CodeLanguage::java:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?[fFdDlL]?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(abstract|assert|boolean|break|byte|case|catch|char|class|const|continue|default|do|double|else|enum|extends|final|finally|float|for|goto|if|implements|import|instanceof|int|interface|long|native|new|package|private|protected|public|return|short|static|strictfp|super|switch|synchronized|this|throw|throws|transient|try|void|volatile|while|true|false|null)\b)re"},
          {SyntaxTokenType::keyword, lines, R"re(@\w+)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*\())re"},
      });
    case CodeLanguage::cpp:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(//.*$)re"},
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^'\\]*(\\.[^'\\]*)*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?[fFlLuU]*\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(#\s*(include|define|ifdef|ifndef|endif|pragma|if|else|elif|undef)\b.*$)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(auto|bool|break|case|catch|char|class|const|constexpr|continue|decltype|default|delete|do|double|else|enum|explicit|extern|float|for|friend|goto|if|inline|int|long|mutable|namespace|new|noexcept|nullptr|operator|override|private|protected|public|register|return|short|signed|sizeof|static|static_cast|struct|switch|template|this|throw|try|typedef|typeid|typename|union|unsigned|using|virtual|void|volatile|while|true|false|NULL)\b)re"},
          {SyntaxTokenType::type, lines,
           R"re(\b(std|string|vector|map|set|list|pair|shared_ptr|unique_ptr|size_t|cout|cin|endl)\b)re"},
          {SyntaxTokenType::type, lines, R"re(\b[A-Z][a-zA-Z0-9]+\b)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-z_][a-zA-Z0-9_]*(?=\s*[\(<]))re"},
      });
    case CodeLanguage::html:
      return compile({
          {SyntaxTokenType::comment, dotAll, R"re(<!--[\s\S]*?-->)re"},
          {SyntaxTokenType::string, lines, R"re("[^"]*")re"},
          {SyntaxTokenType::string, lines, R"re('[^']*')re"},
          {SyntaxTokenType::keyword, lines, R"re(</?[a-zA-Z][a-zA-Z0-9-]*)re"},
          {SyntaxTokenType::keyword, lines, R"re(/?\s*>)re"},
          {SyntaxTokenType::function, lines, R"re(\b[a-zA-Z-]+(?=\s*=))re"},
      });
    case CodeLanguage::css:
      return compile({
          {SyntaxTokenType::comment, dotAll, R"re(/\*[\s\S]*?\*/)re"},
          {SyntaxTokenType::string, lines, R"re("[^"]*")re"},
          {SyntaxTokenType::string, lines, R"re('[^']*')re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?(px|em|rem|%|vh|vw|pt|s|ms)?\b)re"},
          {SyntaxTokenType::number, lines, R"re(#[0-9a-fA-F]{3,8}\b)re"},
          {SyntaxTokenType::type, lines, R"re([.#][a-zA-Z_-][a-zA-Z0-9_-]*)re"},
          {SyntaxTokenType::keyword, lines, R"re([a-zA-Z-]+(?=\s*:))re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(important|inherit|initial|unset|none|auto|block|inline|flex|grid|absolute|relative|fixed|static|hidden|visible|solid|dashed|dotted|normal|bold|italic)\b)re"},
          {SyntaxTokenType::function, lines, R"re([a-zA-Z-]+(?=\s*\())re"},
      });
    case CodeLanguage::json:
      return compile({
          {SyntaxTokenType::keyword, lines, R"re("[^"\\]*(\\.[^"\\]*)*"\s*:)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?([eE][+-]?\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines, R"re(\b(true|false|null)\b)re"},
      });
    case CodeLanguage::shell:
      return compile({
          {SyntaxTokenType::comment, lines, R"re(#.*$)re"},
          {SyntaxTokenType::string, lines, R"re("[^"\\]*(\\.[^"\\]*)*")re"},
          {SyntaxTokenType::string, lines, R"re('[^']*')re"},
          {SyntaxTokenType::type, lines, R"re(\$\{?[a-zA-Z_][a-zA-Z0-9_]*\}?)re"},
          {SyntaxTokenType::number, lines, R"re(\b\d+(\.\d+)?\b)re"},
          {SyntaxTokenType::keyword, lines,
           R"re(\b(if|then|else|elif|fi|for|while|do|done|case|esac|in|function|return|exit|local|export|source|alias|unalias|echo|printf|read|cd|ls|grep|sed|awk|cat|mkdir|rm|cp|mv|chmod|chown|sudo|apt|brew|npm|pip|git|docker|curl|wget)\b)re"},
      });
    case CodeLanguage::plain:
      return {};
  }
  return {};
}

const PatternList& patterns(CodeLanguage language) {
  static std::array<std::once_flag, kAllCodeLanguages.size()> built;
  static std::array<PatternList, kAllCodeLanguages.size()> lists;
  const auto index = static_cast<std::size_t>(language);
  std::call_once(built[index], [&] { lists[index] = buildPatterns(language); });
  return lists[index];
}

}  // namespace

std::vector<SyntaxToken> CodeTypingSyntaxHighlighter::tokenize(std::u16string_view text,
                                                               CodeLanguage language) {
  std::vector<SyntaxToken> tokens;
  if (language == CodeLanguage::plain || text.empty()) return tokens;

  // A read-only alias of the caller's text; the matchers never write to it.
  const icu::UnicodeString subject(false, text.data(), static_cast<std::int32_t>(text.size()));
  std::vector<bool> claimed(text.size(), false);
  for (const Pattern& pattern : patterns(language)) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(subject, status));
    if (U_FAILURE(status)) continue;
    while (matcher->find(status) && U_SUCCESS(status)) {
      const auto start = static_cast<std::size_t>(matcher->start(status));
      const auto end = static_cast<std::size_t>(matcher->end(status));
      if (U_FAILURE(status) || end <= start) continue;
      if (std::any_of(claimed.begin() + static_cast<std::ptrdiff_t>(start),
                      claimed.begin() + static_cast<std::ptrdiff_t>(end), [](bool c) { return c; }))
        continue;
      std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(start),
                claimed.begin() + static_cast<std::ptrdiff_t>(end), true);
      tokens.push_back({start, end - start, pattern.type});
    }
  }
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const SyntaxToken& a, const SyntaxToken& b) { return a.location < b.location; });
  return tokens;
}

std::vector<SyntaxToken> CodeTypingSyntaxHighlighter::tokenize(std::string_view utf8, CodeLanguage language) {
  if (language == CodeLanguage::plain) return {};
  return tokenize(std::u16string_view(toUtf16(utf8)), language);
}

}  // namespace korvane::codetyping
