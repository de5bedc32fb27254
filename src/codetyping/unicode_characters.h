#pragma once

// User-perceived characters of UTF-8 text and the character properties the
// code-typing engines ask about, answered by ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::codetyping {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed
// text comes back unchanged.
std::string validUtf8(std::string_view text);

// The same text in UTF-16 (ill-formed sequences become U+FFFD).
std::u16string toUtf16(std::string_view utf8);

// Byte offsets of the boundaries between the extended grapheme clusters of
// well-formed UTF-8 text: 0, every inner boundary, and the text's size.
std::vector<std::size_t> characterBoundaries(std::string_view utf8);

// The extended grapheme clusters of well-formed UTF-8 text, each as its own
// UTF-8 string.
std::vector<std::string> characters(std::string_view utf8);

// Properties of one character (a grapheme cluster in UTF-8). Letter, number
// and white space are read from its first code point (Unicode Alphabetic,
// Numeric_Type and White_Space); a single code point is upper or lower case
// by its Unicode property, a longer cluster when it equals its own full upper
// (or lower) case mapping and differs from the other one. An empty string has
// none of them.
bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isWhitespace(std::string_view character);
bool isUppercase(std::string_view character);
bool isLowercase(std::string_view character);
bool isWhitespace(char32_t codePoint);

// Tab and the space separators (general category Zs): white space that is not
// a line break.
bool isLineSpace(char32_t codePoint);

// The text without line space at either end.
std::string_view trimLineSpace(std::string_view utf8);

// The text cut at every single line-space character; consecutive ones give
// empty words.
std::vector<std::string_view> splitAtLineSpace(std::string_view utf8);

// The full lower-case mapping of a character (root locale).
std::string lowercased(std::string_view character);

// A code point as UTF-8.
std::string toUtf8(char32_t codePoint);

}  // namespace korvane::codetyping
