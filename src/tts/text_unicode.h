#pragma once

// The Unicode questions of the tokenizer, answered by ICU: user-perceived characters of UTF-8
// text and a few character properties.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::tts::unicode {

// The extended grapheme clusters of the text, each as UTF-8 (ill-formed input reads as U+FFFD).
std::vector<std::string> characters(std::string_view utf8);

// Whether a character (a cluster) is white space: its first code point has White_Space.
bool isWhitespace(std::string_view character);
// Whether the first code point of a character has the Lowercase property.
bool isLowercase(std::string_view character);
// The full upper-case mapping (root locale): "ß" → "SS".
std::string uppercased(std::string_view text);
// Whether a code point has White_Space.
bool isWhitespace(char32_t codePoint);

// The code points of UTF-8 text (ill-formed input reads as U+FFFD).
std::u32string codePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view codePoints);

}  // namespace korvane::tts::unicode
