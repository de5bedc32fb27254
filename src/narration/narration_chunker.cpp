#include "narration/narration_chunker.h"

#include <algorithm>

#include "tts/chatterbox_tokenizer.h"
#include "tts/text_unicode.h"

namespace korvane::narration {

namespace {

using Characters = std::vector<std::string>;

bool isTerminal(std::string_view c) {
  return c == "." || c == "!" || c == "?";
}
bool isClauseSeparator(std::string_view c) {
  return c == "," || c == ";";
}

// Horizontal white space: space, tab and the Unicode space separators (not line breaks).
bool isHorizontalSpace(std::string_view c) {
  if (c == "\t") return true;
  const std::u32string points = tts::unicode::codePoints(c);
  if (points.size() != 1) return false;
  const char32_t p = points[0];
  return p == U' ' || p == 0xA0 || p == 0x1680 || (p >= 0x2000 && p <= 0x200A) || p == 0x202F ||
         p == 0x205F || p == 0x3000;
}

std::string join(Characters::const_iterator begin, Characters::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) text += *it;
  return text;
}

std::string trimmed(const Characters& characters) {
  auto begin = characters.begin();
  auto end = characters.end();
  while (begin != end && isHorizontalSpace(*begin)) ++begin;
  while (end != begin && isHorizontalSpace(*(end - 1))) --end;
  return join(begin, end);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::string word;
  for (const std::string& c : tts::unicode::characters(text)) {
    if (tts::unicode::isWhitespace(c)) {
      if (!word.empty()) result.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) result.push_back(std::move(word));
  return result;
}

// Every terminal mark closes a sentence and stays at its end; text after the last mark is a
// sentence of its own.
std::vector<std::string> splitOnTerminalPunctuation(std::string_view text) {
  std::vector<std::string> sentences;
  Characters buffer;
  const auto flush = [&] {
    std::string sentence = trimmed(buffer);
    if (!sentence.empty()) sentences.push_back(std::move(sentence));
    buffer.clear();
  };
  for (std::string& c : tts::unicode::characters(text)) {
    const bool terminal = isTerminal(c);
    buffer.push_back(std::move(c));
    if (terminal) flush();
  }
  flush();
  return sentences;
}

std::vector<std::string> splitByWordCount(const std::string& text, std::size_t maxWords) {
  const std::vector<std::string> all = words(text);
  if (all.size() <= maxWords) return {text};
  std::vector<std::string> groups;
  for (std::size_t start = 0; start < all.size(); start += maxWords) {
    std::string group;
    for (std::size_t i = start; i < std::min(all.size(), start + maxWords); ++i) {
      if (i > start) group += ' ';
      group += all[i];
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<std::string> splitIfTooLong(const std::string& sentence, std::size_t maxWords) {
  if (words(sentence).size() <= maxWords) return {sentence};
  std::vector<std::string> parts;
  Characters part;
  const auto flush = [&] {
    std::string text = trimmed(part);
    if (!text.empty()) parts.push_back(std::move(text));
    part.clear();
  };
  for (std::string& c : tts::unicode::characters(sentence)) {
    if (isClauseSeparator(c)) {
      flush();
    } else {
      part.push_back(std::move(c));
    }
  }
  flush();
  if (parts.size() <= 1) return splitByWordCount(sentence, maxWords);
  std::vector<std::string> pieces;
  for (const std::string& p : parts) {
    for (std::string& piece : splitIfTooLong(p, maxWords)) pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

std::vector<std::string> NarrationChunker::chunk(std::string_view script, int maxWords) {
  // Grouping by word count advances by maxWords words: 0 would never end.
  const auto limit = static_cast<std::size_t>(std::max(maxWords, 1));
  std::vector<std::string> chunks;
  for (const std::string& sentence : splitOnTerminalPunctuation(tts::ChatterboxTokenizer::puncNorm(script))) {
    for (const std::string& piece : splitIfTooLong(sentence, limit)) {
      std::string normalised = tts::ChatterboxTokenizer::puncNorm(piece);
      if (!normalised.empty()) chunks.push_back(std::move(normalised));
    }
  }
  return chunks;
}

}  // namespace korvane::narration
