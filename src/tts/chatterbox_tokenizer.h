#pragma once

// The text tokenizer of the speech model: byte-pair encoding over user-perceived characters
// (extended grapheme clusters, not bytes), with no byte fallback, read from the model folder's
// tokenizer.json; and the clean-up that runs before it (canonicalizeTags, then puncNorm, then
// encode). Texts are UTF-8; ill-formed sequences read as U+FFFD.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane::tts {

class ChatterboxTokenizer {
 public:
  // Reads tokenizer.json. Fails with a std::filesystem::filesystem_error when the file cannot be
  // read, nlohmann::json::parse_error when it is no JSON, and DomainError(kTokenizerErrorDomain,
  // 1, "tokenizer.json: couldn't read model.vocab") when its vocabulary is missing or not an
  // object of 32-bit integers.
  static ChatterboxTokenizer load(const std::filesystem::path& file);

  // The token ids of a text, without start and stop tokens. Special tokens are recognised
  // anywhere (the longest first), every whitespace character gives one [SPACE] id when the file
  // has that token, and the words between are merged by rank. Fails with
  // GeneratorError::inferenceFailed when the vocabulary is empty.
  std::vector<std::int32_t> encode(std::string_view text) const;

  // Every spoken-expression tag as users type it ("[Laughs]") replaced by its canonical form
  // ("[laughter]"), found without regard to letter case.
  static std::string canonicalizeTags(std::string_view text);

  // The punctuation clean-up: an empty text becomes a fixed sentence, a lower-case first letter
  // is capitalised, whitespace runs become one space, awkward punctuation becomes commas and
  // straight quotes, and a final full stop is added when the text ends without punctuation.
  static std::string puncNorm(std::string_view text);

  // The fixed alias → canonical tag table (40 entries).
  static const std::vector<std::pair<std::string, std::string>>& tagAliases();

  const std::unordered_map<std::string, std::int32_t>& vocab() const { return vocab_; }
  // "left right" → rank (0-based position in the merge list; lower merges first).
  const std::unordered_map<std::string, std::int64_t>& mergeRanks() const { return mergeRanks_; }
  // (content, id), longest content first; equal lengths keep the file's order.
  const std::vector<std::pair<std::string, std::int32_t>>& specialTokens() const { return specialTokens_; }
  std::int32_t unkID() const { return unkID_; }
  std::optional<std::int32_t> stopID() const { return stopID_; }
  std::optional<std::int32_t> startID() const { return startID_; }
  std::optional<std::int32_t> spaceID() const { return spaceID_; }

 private:
  using Characters = std::vector<std::string>;

  void encodeWord(const Characters& word, std::vector<std::int32_t>& ids) const;
  // The first position after `after` at which a special token begins.
  std::optional<std::size_t> nextSpecialBoundary(const Characters& text, std::size_t after) const;
  // The special token that the text continues with at `position`, longest first.
  const std::pair<Characters, std::int32_t>* specialAt(const Characters& text, std::size_t position) const;

  std::unordered_map<std::string, std::int32_t> vocab_;
  std::unordered_map<std::string, std::int64_t> mergeRanks_;
  std::vector<std::pair<std::string, std::int32_t>> specialTokens_;
  std::vector<std::pair<Characters, std::int32_t>> specialCharacters_;  // the same, split into characters
  std::int32_t unkID_ = 1;
  std::optional<std::int32_t> stopID_;
  std::optional<std::int32_t> startID_;
  std::optional<std::int32_t> spaceID_;
};

}  // namespace korvane::tts
