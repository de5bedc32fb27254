#include "platform/recognition/pocketsphinx/punctuation.h"

#include <string>

namespace korvane::recognition {

namespace {

bool endsSentence(const std::string& word) {
  return !word.empty() && (word.back() == '.' || word.back() == '?' || word.back() == '!');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void punctuate(std::vector<TranscriptWord>& words, double sentencePauseMs) {
  bool sentenceStart = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string& text = words[i].word;
    if (text.empty()) continue;
    if (sentenceStart || text == "i" || text.rfind("i'", 0) == 0) text[0] = upper(text[0]);
    const bool last = i + 1 == words.size();
    if (!endsSentence(text) && (last || words[i + 1].startMs - words[i].endMs >= sentencePauseMs))
      text += '.';
    sentenceStart = endsSentence(text);
  }
}

}  // namespace korvane::recognition
