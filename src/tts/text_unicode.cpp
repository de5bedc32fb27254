#include "tts/text_unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace korvane::tts::unicode {

std::vector<std::string> characters(std::string_view utf8) {
  std::vector<std::string> result;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) {
    // Without ICU's data every code point stands alone.
    for (char32_t codePoint : codePoints(utf8)) result.push_back(toUtf8(std::u32string_view(&codePoint, 1)));
    return result;
  }
  breaks->setText(text);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    std::string cluster;
    text.tempSubStringBetween(start, end).toUTF8String(cluster);
    result.push_back(std::move(cluster));
  }
  return result;
}

std::u32string codePoints(std::string_view utf8) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::u32string result;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    result.push_back(static_cast<char32_t>(text.char32At(i)));
  return result;
}

std::string toUtf8(std::u32string_view points) {
  icu::UnicodeString text;
  for (char32_t codePoint : points) text.append(static_cast<UChar32>(codePoint));
  std::string result;
  text.toUTF8String(result);
  return result;
}

bool isWhitespace(char32_t codePoint) {
  return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool isWhitespace(std::string_view character) {
  const std::u32string points = codePoints(character);
  return !points.empty() && isWhitespace(points.front());
}

bool isLowercase(std::string_view character) {
  const std::u32string points = codePoints(character);
  return !points.empty() && u_isULowercase(static_cast<UChar32>(points.front()));
}

std::string uppercased(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toUpper(icu::Locale::getRoot());
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace korvane::tts::unicode
