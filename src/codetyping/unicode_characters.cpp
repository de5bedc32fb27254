#include "codetyping/unicode_characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace korvane::codetyping {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The first code point of a character, or -1 for an empty one.
UChar32 firstCodePoint(std::string_view character) {
  if (character.empty()) return -1;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i,
          static_cast<std::int32_t>(character.size()), c);
  return c < 0 ? 0xFFFD : c;
}

bool isSingleCodePoint(std::string_view character) {
  if (character.empty()) return false;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i,
          static_cast<std::int32_t>(character.size()), c);
  return static_cast<std::size_t>(i) == character.size();
}

std::string uppercased(std::string_view character) {
  std::string out;
  fromUtf8(character).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
  std::fprintf(stderr, "codetyping: %s failed: %s\n", what, u_errorName(status));
  std::abort();
}

}  // namespace

std::string validUtf8(std::string_view text) {
  std::string out;
  fromUtf8(text).toUTF8String(out);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  const icu::UnicodeString s = fromUtf8(utf8);
  return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

std::vector<std::size_t> characterBoundaries(std::string_view utf8) {
  std::vector<std::size_t> boundaries{0};
  if (utf8.empty()) return boundaries;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) icuFailure("grapheme iterator", status);
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  if (U_FAILURE(status)) icuFailure("UTF-8 text", status);
  iterator->setText(text, status);
  if (U_FAILURE(status)) icuFailure("grapheme iteration", status);
  iterator->first();
  for (std::int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next())
    boundaries.push_back(static_cast<std::size_t>(b));
  iterator.reset();  // it refers to the UText
  utext_close(text);
  return boundaries;
}

std::vector<std::string> characters(std::string_view utf8) {
  const std::vector<std::size_t> b = characterBoundaries(utf8);
  std::vector<std::string> out;
  out.reserve(b.size() - 1);
  for (std::size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(utf8.substr(b[i], b[i + 1] - b[i]));
  return out;
}

bool isLetter(std::string_view character) {
  const UChar32 c = firstCodePoint(character);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
  const UChar32 c = firstCodePoint(character);
  return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(std::string_view character) {
  const UChar32 c = firstCodePoint(character);
  return c >= 0 && u_isUWhiteSpace(c);
}

bool isWhitespace(char32_t codePoint) {
  return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool isUppercase(std::string_view character) {
  if (character.empty()) return false;
  if (isSingleCodePoint(character)) return u_isUUppercase(firstCodePoint(character));
  return uppercased(character) == character && lowercased(character) != character;
}

bool isLowercase(std::string_view character) {
  if (character.empty()) return false;
  if (isSingleCodePoint(character)) return u_isULowercase(firstCodePoint(character));
  return lowercased(character) == character && uppercased(character) != character;
}

bool isLineSpace(char32_t codePoint) {
  return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

namespace {

// Calls visit(begin, end, codePoint) for every code point of the text.
template <class Visit>
void forEachCodePoint(std::string_view utf8, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(i), c < 0 ? 0xFFFD : c);
  }
}

}  // namespace

std::string_view trimLineSpace(std::string_view utf8) {
  std::size_t first = utf8.size();
  std::size_t last = 0;
  forEachCodePoint(utf8, [&](std::size_t begin, std::size_t end, UChar32 c) {
    if (isLineSpace(static_cast<char32_t>(c))) return;
    first = std::min(first, begin);
    last = end;
  });
  return first < last ? utf8.substr(first, last - first) : std::string_view();
}

std::vector<std::string_view> splitAtLineSpace(std::string_view utf8) {
  std::vector<std::string_view> words;
  std::size_t wordBegin = 0;
  forEachCodePoint(utf8, [&](std::size_t begin, std::size_t end, UChar32 c) {
    if (!isLineSpace(static_cast<char32_t>(c))) return;
    words.push_back(utf8.substr(wordBegin, begin - wordBegin));
    wordBegin = end;
  });
  words.push_back(utf8.substr(wordBegin));
  return words;
}

std::string lowercased(std::string_view character) {
  std::string out;
  fromUtf8(character).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string toUtf8(char32_t codePoint) {
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(codePoint)).toUTF8String(out);
  return out;
}

}  // namespace korvane::codetyping
