#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codetyping/code_typing_syntax_highlighter.h"
#include "codetyping/unicode_characters.h"

namespace korvane::codetyping {
namespace {

using Highlighter = CodeTypingSyntaxHighlighter;

const char* typeName(SyntaxTokenType type) {
  switch (type) {
    case SyntaxTokenType::keyword:
      return "keyword";
    case SyntaxTokenType::string:
      return "string";
    case SyntaxTokenType::comment:
      return "comment";
    case SyntaxTokenType::number:
      return "number";
    case SyntaxTokenType::type:
      return "type";
    case SyntaxTokenType::function:
      return "function";
    case SyntaxTokenType::operator_:
      return "operator";
    case SyntaxTokenType::plain:
      return "plain";
  }
  return "?";
}

// The tokens of an ASCII text as "type:text", in the order returned (ASCII
// keeps UTF-16 units and bytes the same).
std::vector<std::string> describe(const std::string& text, CodeLanguage language) {
  std::vector<std::string> out;
  for (const SyntaxToken& t : Highlighter::tokenize(text, language))
    out.push_back(std::string(typeName(t.type)) + ":" + text.substr(t.location, t.length));
  return out;
}

using Tokens = std::vector<std::string>;

TEST(SyntaxHighlighterTest, TokensOfEachLanguage) {
  struct Case {
    CodeLanguage language;
    std::string text;
    Tokens tokens;
  };
  const Case cases[] = {
      {CodeLanguage::swift, "let x = 42 // answer", {"keyword:let", "number:42", "comment:// answer"}},
      {CodeLanguage::swift,
       "@MainActor func f(a: Int) {}\n/* a\nb */ \"\"\"\ns\n\"\"\"",
       {"keyword:@MainActor", "keyword:func", "function:f", "type:Int", "comment:/* a\nb */",
        "string:\"\"\"\ns\n\"\"\""}},
      {CodeLanguage::python,
       "@cache\ndef foo(x):\n    return Foo(1.5, '''a\nb''')  # done",
       {"keyword:@cache", "keyword:def", "function:foo", "keyword:return", "type:Foo", "number:1.5",
        "string:'''a\nb'''", "comment:# done"}},
      {CodeLanguage::javascript,
       "const s = `a${b}\\``; f <T>(1); g('x')",
       {"keyword:const", "string:`a${b}\\``", "number:1", "function:g", "string:'x'"}},
      {CodeLanguage::typescript,
       "function f <T>(x: Foo): void {} /* c */",
       {"keyword:function", "function:f", "type:Foo", "keyword:void", "comment:/* c */"}},
      {CodeLanguage::go,
       "func main() {\n\tvar n int = 10 // ten\n\tfmt.Println(`raw`)\n}",
       {"keyword:func", "function:main", "keyword:var", "type:int", "number:10", "comment:// ten",
        "type:Println", "string:`raw`"}},
      {CodeLanguage::rust,
       "#[test]\nfn it() -> Vec<u8> { String::new() }\n#[derive(Debug)]",
       {"keyword:#[test]", "keyword:fn", "function:it", "type:Vec", "type:u8", "type:String", "function:new",
        "function:derive", "type:Debug"}},
      {CodeLanguage::ruby,
       "def ok?(x)\n  puts :sym, \"s\" # c\nend",
       {"keyword:def", "function:ok?", "keyword:puts", "string::sym", "string:\"s\"", "comment:# c",
        "keyword:end"}},
      {CodeLanguage::java,
       "@Override public long n() { return 10L; } // x",
       {"keyword:@Override", "keyword:public", "keyword:long", "function:n", "keyword:return", "number:10L",
        "comment:// x"}},
      {CodeLanguage::cpp,
       "#include <vector>\n#include \"x.h\"\nstd::vector<int> v; int main() { return 0; }",
       {"keyword:#include <vector>", "string:\"x.h\"", "type:std", "type:vector", "keyword:int",
        "keyword:int", "function:main", "keyword:return", "number:0"}},
      {CodeLanguage::html,
       "<div class=\"a\">hi<br/></div><!-- <b> -->",
       {"keyword:<div", "function:class", "string:\"a\"", "keyword:>", "keyword:<br", "keyword:/>",
        "keyword:</div", "keyword:>", "comment:<!-- <b> -->"}},
      {CodeLanguage::css,
       ".box, #header, #add { color: #fff; margin: 10px; width: calc(1.5em); } /* c */",
       {"type:.box", "type:#header", "number:#add", "keyword:color", "number:#fff", "keyword:margin",
        "number:10px", "keyword:width", "function:calc", "number:1.5em", "comment:/* c */"}},
      {CodeLanguage::json,
       "{\"k\": [1, 2.5e3, true, \"v\", null]}",
       {"keyword:\"k\":", "number:1", "number:2.5e3", "keyword:true", "string:\"v\"", "keyword:null"}},
      {CodeLanguage::shell,
       "echo \"$HOME\" ${X} $Y 42 # c",
       {"keyword:echo", "string:\"$HOME\"", "type:${X}", "type:$Y", "number:42", "comment:# c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.language)) + ": " + c.text);
    EXPECT_EQ(describe(c.text, c.language), c.tokens);
  }
}

TEST(SyntaxHighlighterTest, PlainTextAndEmptyTextHaveNoTokens) {
  EXPECT_TRUE(Highlighter::tokenize(std::string("let x = 42 // \"s\""), CodeLanguage::plain).empty());
  for (CodeLanguage language : kAllCodeLanguages) EXPECT_TRUE(Highlighter::tokenize("", language).empty());
}

TEST(SyntaxHighlighterTest, EarlierPatternsClaimTheirTextWhole) {
  // The comment wins from the slashes on; the string, partly claimed, is dropped whole.
  EXPECT_EQ(describe("let u = \"http://x\"", CodeLanguage::swift), (Tokens{"keyword:let", "comment://x\""}));
  // Keywords and numbers inside strings and comments are not coloured.
  EXPECT_EQ(describe("s = \"if 1\" # for 2", CodeLanguage::python),
            (Tokens{"string:\"if 1\"", "comment:# for 2"}));
  // An attribute with claimed parts inside is no keyword.
  EXPECT_EQ(describe("#[cfg(x)] #[inline]", CodeLanguage::rust),
            (Tokens{"function:cfg", "keyword:#[inline]"}));
}

TEST(SyntaxHighlighterTest, FunctionBeforeAngleBracketOnlyWhereGenericsUseIt) {
  for (CodeLanguage language : kAllCodeLanguages) {
    if (language == CodeLanguage::plain || language == CodeLanguage::html || language == CodeLanguage::css ||
        language == CodeLanguage::json || language == CodeLanguage::shell || language == CodeLanguage::ruby)
      continue;
    const bool generic = language == CodeLanguage::typescript || language == CodeLanguage::rust ||
                         language == CodeLanguage::cpp;
    SCOPED_TRACE(rawValue(language));
    EXPECT_EQ(describe("f <T>(", language), generic ? Tokens{"function:f"} : Tokens{});
  }
}

TEST(SyntaxHighlighterTest, RangesCountUtf16Units) {
  // "let 😀 = 1 // c": the emoji is two UTF-16 units (four UTF-8 bytes).
  const std::string text = "let \xF0\x9F\x98\x80 = 1 // c";
  const std::vector<SyntaxToken> expected = {
      {0, 3, SyntaxTokenType::keyword}, {9, 1, SyntaxTokenType::number}, {11, 4, SyntaxTokenType::comment}};
  EXPECT_EQ(Highlighter::tokenize(text, CodeLanguage::swift), expected);
  EXPECT_EQ(Highlighter::tokenize(std::u16string_view(toUtf16(text)), CodeLanguage::swift), expected);
}

TEST(SyntaxHighlighterTest, LinePatternsStopAtEveryKindOfLineEnd) {
  // CR LF, and the Unicode line separator: a line comment ends before them.
  EXPECT_EQ(describe("// a\r\nlet", CodeLanguage::swift), (Tokens{"comment:// a", "keyword:let"}));
  const std::string text = "# a\xE2\x80\xA8x = 1";
  const std::vector<SyntaxToken> tokens = Highlighter::tokenize(text, CodeLanguage::python);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], (SyntaxToken{0, 3, SyntaxTokenType::comment}));
  EXPECT_EQ(tokens[1], (SyntaxToken{8, 1, SyntaxTokenType::number}));
}

}  // namespace
}  // namespace korvane::codetyping
