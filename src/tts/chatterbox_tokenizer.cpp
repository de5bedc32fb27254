#include "tts/chatterbox_tokenizer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "tts/engine_file.h"
#include "tts/errors.h"
#include "tts/text_unicode.h"

namespace korvane::tts {

namespace {

using nlohmann::json;

std::optional<std::int32_t> asInt32(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(number);
}

[[noreturn]] void vocabUnreadable() {
  throw DomainError(kTokenizerErrorDomain, 1, "tokenizer.json: couldn't read model.vocab");
}

std::string readFile(const std::filesystem::path& file) {
  return readEngineFile(file);
}

void replaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  for (std::size_t at = text.find(find); at != std::string::npos;
       at = text.find(find, at + replacement.size())) {
    text.replace(at, find.size(), replacement);
  }
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first occurrence of an ASCII `needle` in `text` from `from` on, letter case ignored.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || needle.size() > text.size()) return std::string::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i)
      same = asciiLower(text[at + i]) == asciiLower(needle[i]);
    if (same) return at;
  }
  return std::string::npos;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& ChatterboxTokenizer::tagAliases() {
  static const std::vector<std::pair<std::string, std::string>> aliases = {
      {"[laugh]", "[laughter]"},
      {"[laughs]", "[laughter]"},
      {"[laughing]", "[laughter]"},
      {"[chuckle]", "[giggle]"},
      {"[chuckles]", "[giggle]"},
      {"[chuckling]", "[giggle]"},
      {"[giggles]", "[giggle]"},
      {"[giggling]", "[giggle]"},
      {"[whispers]", "[whisper]"},
      {"[whispering]", "[whisper]"},
      {"[sighs]", "[sigh]"},
      {"[sighing]", "[sigh]"},
      {"[gasps]", "[gasp]"},
      {"[gasping]", "[gasp]"},
      {"[groans]", "[groan]"},
      {"[groaning]", "[groan]"},
      {"[coughs]", "[cough]"},
      {"[coughing]", "[cough]"},
      {"[sneezes]", "[sneeze]"},
      {"[sneezing]", "[sneeze]"},
      {"[sniffs]", "[sniff]"},
      {"[sniffing]", "[sniff]"},
      {"[snores]", "[snore]"},
      {"[snoring]", "[snore]"},
      {"[cries]", "[cry]"},
      {"[crying]", "[cry]"},
      {"[mumbles]", "[mumble]"},
      {"[mumbling]", "[mumble]"},
      {"[clears throat]", "[clear_throat]"},
      {"[clearing throat]", "[clear_throat]"},
      {"[barks]", "[bark]"},
      {"[barking]", "[bark]"},
      {"[howls]", "[howl]"},
      {"[howling]", "[howl]"},
      {"[meows]", "[meow]"},
      {"[meowing]", "[meow]"},
      {"[sings]", "[singing]"},
      {"[hums]", "[humming]"},
      {"[whistles]", "[whistle]"},
      {"[whistling]", "[whistle]"},
  };
  return aliases;
}

ChatterboxTokenizer ChatterboxTokenizer::load(const std::filesystem::path& file) {
  const json document = json::parse(readFile(file));
  if (!document.is_object()) vocabUnreadable();
  const auto model = document.find("model");
  if (model == document.end() || !model->is_object()) vocabUnreadable();
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_object()) vocabUnreadable();

  ChatterboxTokenizer tokenizer;
  tokenizer.vocab_.reserve(vocab->size());
  for (const auto& [text, value] : vocab->items()) {
    const std::optional<std::int32_t> id = asInt32(value);
    if (!id) vocabUnreadable();
    tokenizer.vocab_[text] = *id;
  }

  if (const auto merges = model->find("merges"); merges != model->end() && merges->is_array()) {
    std::int64_t rank = 0;
    for (const json& merge : *merges) {
      if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
        tokenizer.mergeRanks_[merge[0].get<std::string>() + " " + merge[1].get<std::string>()] = rank;
      } else if (merge.is_string()) {
        tokenizer.mergeRanks_[merge.get<std::string>()] = rank;
      }
      ++rank;
    }
  }

  if (const auto added = document.find("added_tokens"); added != document.end() && added->is_array()) {
    for (const json& token : *added) {
      if (!token.is_object()) continue;
      const auto id = token.find("id");
      const auto content = token.find("content");
      if (id == token.end() || content == token.end() || !content->is_string()) continue;
      const std::optional<std::int32_t> value = asInt32(*id);
      if (!value) continue;
      tokenizer.specialTokens_.emplace_back(content->get<std::string>(), *value);
    }
  }
  std::vector<std::pair<Characters, std::int32_t>> split;
  for (const auto& [content, id] : tokenizer.specialTokens_)
    split.emplace_back(unicode::characters(content), id);
  std::vector<std::size_t> order(split.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return split[a].first.size() > split[b].first.size(); });
  std::vector<std::pair<std::string, std::int32_t>> sorted;
  for (std::size_t index : order) {
    sorted.push_back(tokenizer.specialTokens_[index]);
    tokenizer.specialCharacters_.push_back(split[index]);
  }
  tokenizer.specialTokens_ = std::move(sorted);

  auto special = [&](std::string_view content) -> std::optional<std::int32_t> {
    for (const auto& [text, id] : tokenizer.specialTokens_) {
      if (text == content) return id;
    }
    return std::nullopt;
  };
  if (const auto unk = special("[UNK]")) {
    tokenizer.unkID_ = *unk;
  } else if (const auto entry = tokenizer.vocab_.find("[UNK]"); entry != tokenizer.vocab_.end()) {
    tokenizer.unkID_ = entry->second;
  } else {
    tokenizer.unkID_ = 1;
  }
  tokenizer.stopID_ = special("[STOP]");
  tokenizer.startID_ = special("[START]");
  tokenizer.spaceID_ = special("[SPACE]");
  return tokenizer;
}

const std::pair<ChatterboxTokenizer::Characters, std::int32_t>* ChatterboxTokenizer::specialAt(
    const Characters& text, std::size_t position) const {
  for (const auto& token : specialCharacters_) {
    const Characters& content = token.first;
    if (content.empty() || content.size() > text.size() - position) continue;
    if (std::equal(content.begin(), content.end(), text.begin() + static_cast<std::ptrdiff_t>(position)))
      return &token;
  }
  return nullptr;
}

std::optional<std::size_t> ChatterboxTokenizer::nextSpecialBoundary(const Characters& text,
                                                                    std::size_t after) const {
  for (std::size_t position = after + 1; position < text.size(); ++position) {
    if (specialAt(text, position)) return position;
  }
  return std::nullopt;
}

std::vector<std::int32_t> ChatterboxTokenizer::encode(std::string_view text) const {
  if (vocab_.empty())
    throw GeneratorError::inferenceFailed("tokenizer vocab is empty — re-run the conversion script");
  std::vector<std::int32_t> ids;
  const Characters characters = unicode::characters(text);
  std::size_t position = 0;
  while (position < characters.size()) {
    if (const auto* token = specialAt(characters, position)) {
      ids.push_back(token->second);
      position += token->first.size();
      continue;
    }
    const std::size_t boundary = nextSpecialBoundary(characters, position).value_or(characters.size());
    Characters word;
    for (std::size_t i = position; i < boundary; ++i) {
      if (unicode::isWhitespace(characters[i])) {
        if (!word.empty()) {
          encodeWord(word, ids);
          word.clear();
        }
        if (spaceID_) ids.push_back(*spaceID_);
      } else {
        word.push_back(characters[i]);
      }
    }
    if (!word.empty()) encodeWord(word, ids);
    position = boundary;
  }
  return ids;
}

void ChatterboxTokenizer::encodeWord(const Characters& word, std::vector<std::int32_t>& ids) const {
  Characters symbols = word;
  while (symbols.size() >= 2) {
    std::optional<std::size_t> best;
    std::int64_t bestRank = 0;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      const auto rank = mergeRanks_.find(symbols[i] + " " + symbols[i + 1]);
      if (rank == mergeRanks_.end()) continue;
      if (!best || rank->second < bestRank) {
        best = i;
        bestRank = rank->second;
      }
    }
    if (!best) break;
    symbols[*best] += symbols[*best + 1];
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*best) + 1);
  }
  for (const std::string& symbol : symbols) {
    const auto id = vocab_.find(symbol);
    ids.push_back(id == vocab_.end() ? unkID_ : id->second);
  }
}

std::string ChatterboxTokenizer::canonicalizeTags(std::string_view input) {
  std::string text(input);
  for (const auto& [alias, canonical] : tagAliases()) {
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t at = findIgnoringCase(text, alias, from);
      if (at == std::string::npos) break;
      text.replace(at, alias.size(), canonical);
      from = at + canonical.size();
    }
  }
  return text;
}

std::string ChatterboxTokenizer::puncNorm(std::string_view input) {
  if (input.empty()) return "You need to add some text for me to talk.";
  std::string text(input);
  const Characters characters = unicode::characters(text);
  if (!characters.empty() && unicode::isLowercase(characters.front())) {
    text = unicode::uppercased(characters.front()) + text.substr(characters.front().size());
  }

  std::u32string joined;
  std::u32string piece;
  for (char32_t codePoint : unicode::codePoints(text)) {
    if (unicode::isWhitespace(codePoint)) {
      if (!piece.empty()) {
        if (!joined.empty()) joined.push_back(U' ');
        joined += piece;
        piece.clear();
      }
    } else {
      piece.push_back(codePoint);
    }
  }
  if (!piece.empty()) {
    if (!joined.empty()) joined.push_back(U' ');
    joined += piece;
  }
  text = unicode::toUtf8(joined);

  static const std::pair<std::string_view, std::string_view> replacements[] = {
      {"...", ", "},   {"\u2026", ", "}, {":", ","},       {" - ", ", "},    {";", ", "},     {"\u2014", "-"},
      {"\u2013", "-"}, {" ,", ","},      {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"},
  };
  for (const auto& [find, replacement] : replacements) replaceAll(text, find, replacement);

  if (!text.empty()) {
    const char last = text.back();
    if (last != '.' && last != '!' && last != '?' && last != '-' && last != ',') text += '.';
  }
  return text;
}

}  // namespace korvane::tts
