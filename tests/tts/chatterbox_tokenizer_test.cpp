#include "tts/chatterbox_tokenizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "tts/errors.h"

namespace korvane::tts {
namespace {

using nlohmann::json;
using Ids = std::vector<std::int32_t>;

// Letters and merges for the words below; [UNK] 1, [SPACE] 2, and the special tokens "ab" and
// "abc" (a longer token beginning like a shorter one), "[laughter]", and two of equal length.
json tokenizerDocument() {
  json vocab = {{"h", 10},  {"i", 11},   {"t", 12},  {"e", 13},  {"r", 14},  {"a", 15}, {"x", 16},
                {"th", 20}, {"the", 21}, {"he", 22}, {"er", 23}, {"aa", 24}, {"hi", 26}};
  json merges =
      json::array({json::array({"t", "h"}), "h e", json::array({"th", "e"}), json::array({"e", "r"}),
                   json::array({"a", "a"}), 42, json::array({"h"}), json::array({"h", "i"})});
  json added = json::array({
      {{"id", 0}, {"content", "[STOP]"}},
      {{"id", 1}, {"content", "[UNK]"}},
      {{"id", 2}, {"content", "[SPACE]"}},
      {{"id", 255}, {"content", "[START]"}},
      {{"id", 310}, {"content", "ab"}},
      {{"id", 311}, {"content", "abc"}},
      {{"id", 301}, {"content", "[laughter]"}},
      {{"id", 320}, {"content", "<1>"}},
      {{"id", 321}, {"content", "<2>"}},
      {{"id", 322}, {"content", "<1>"}},
      {{"content", "no id"}},
      {{"id", "9"}, {"content", "id as text"}},
      {{"id", 4294967296LL}, {"content", "id too large"}},
  });
  return {{"version", "1.0"},
          {"added_tokens", added},
          {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}};
}

class Tokenizer : public ::testing::Test {
 protected:
  ChatterboxTokenizer load(const json& document) { return loadText(document.dump()); }
  ChatterboxTokenizer loadText(const std::string& text) {
    const auto file = dir_ / ("tokenizer-" + std::to_string(files_++) + ".json");
    std::ofstream(file) << text;
    return ChatterboxTokenizer::load(file);
  }

  test::TempDir dir_;
  int files_ = 0;
};

TEST_F(Tokenizer, LoadReadsRanksSpecialTokensAndTheirIds) {
  const ChatterboxTokenizer tokenizer = load(tokenizerDocument());
  EXPECT_EQ(tokenizer.vocab().size(), 13u);
  // Ranks are positions in the list, skipped elements included; the string form is a key as it is.
  EXPECT_EQ(tokenizer.mergeRanks().at("t h"), 0);
  EXPECT_EQ(tokenizer.mergeRanks().at("h e"), 1);
  EXPECT_EQ(tokenizer.mergeRanks().at("a a"), 4);
  EXPECT_EQ(tokenizer.mergeRanks().at("h i"), 7);
  EXPECT_EQ(tokenizer.mergeRanks().size(), 6u);
  // Longest content first; equal lengths keep the file's order; malformed entries are skipped.
  const std::vector<std::pair<std::string, std::int32_t>> special = {
      {"[laughter]", 301}, {"[SPACE]", 2}, {"[START]", 255}, {"[STOP]", 0}, {"[UNK]", 1},
      {"abc", 311},        {"<1>", 320},   {"<2>", 321},     {"<1>", 322},  {"ab", 310},
  };
  EXPECT_EQ(tokenizer.specialTokens(), special);
  EXPECT_EQ(tokenizer.unkID(), 1);
  EXPECT_EQ(tokenizer.stopID(), 0);
  EXPECT_EQ(tokenizer.startID(), 255);
  EXPECT_EQ(tokenizer.spaceID(), 2);

  json later = tokenizerDocument();
  later["model"]["merges"].push_back(json::array({"t", "h"}));
  EXPECT_EQ(load(later).mergeRanks().at("t h"), 8) << "a repeated key takes its later position";

  json bare = tokenizerDocument();
  bare.erase("added_tokens");
  bare["model"].erase("merges");
  const ChatterboxTokenizer plain = load(bare);
  EXPECT_TRUE(plain.mergeRanks().empty());
  EXPECT_EQ(plain.unkID(), 1) << "no [UNK] anywhere";
  EXPECT_FALSE(plain.spaceID());
  bare["model"]["vocab"]["[UNK]"] = 7;
  EXPECT_EQ(load(bare).unkID(), 7) << "the vocabulary's [UNK] when no special token has it";
}

TEST_F(Tokenizer, LoadErrors) {
  EXPECT_THROW(ChatterboxTokenizer::load(dir_ / "absent.json"), std::filesystem::filesystem_error);
  EXPECT_THROW(loadText("{\"model\": "), json::parse_error);
  for (const char* text : {
           "[]",
           "{}",
           "{\"model\": []}",
           "{\"model\": {}}",
           "{\"model\": {\"vocab\": []}}",
           "{\"model\": {\"vocab\": {\"a\": \"1\"}}}",
           "{\"model\": {\"vocab\": {\"a\": 1.5}}}",
           "{\"model\": {\"vocab\": {\"a\": 4294967296}}}",
       }) {
    try {
      loadText(text);
      ADD_FAILURE() << text << " loaded";
    } catch (const DomainError& error) {
      EXPECT_EQ(error.domain(), "ChatterboxTokenizer") << text;
      EXPECT_EQ(error.code(), 1) << text;
      EXPECT_STREQ(error.what(), "tokenizer.json: couldn't read model.vocab") << text;
    }
  }
}

TEST_F(Tokenizer, WordsMergeLowestRankFirstAndLeftmostAmongEquals) {
  const ChatterboxTokenizer tokenizer = load(tokenizerDocument());
  struct Case {
    std::string text;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"there", {21, 14, 13}},  // t h → th, th e → the; "the r" and "r e" have no rank
      {"erhe", {23, 22}},       // h e (rank 1) before the leftmost e r (rank 3)
      {"aaaa", {24, 24}},       // the same pair twice: leftmost first, then the next
      {"hi", {26}},
      {"xyz", {16, 1, 1}},            // no vocabulary entry: the unknown id per character
      {"e\u0301", {1}},               // one character of two code points
      {"\U0001F1E9\U0001F1EA", {1}},  // a flag: one character
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.text;
}

TEST_F(Tokenizer, SpecialTokensAnywhereAndOneSpacePerWhitespaceCharacter) {
  const ChatterboxTokenizer tokenizer = load(tokenizerDocument());
  struct Case {
    std::string text;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"hi there", {26, 2, 21, 14, 13}},
      {"hi  there\t", {26, 2, 2, 21, 14, 13, 2}},
      {"hi\r\nhi", {26, 2, 26}},  // CR LF is one character
      {"hi\u00A0hi", {26, 2, 26}},
      {"hi[laughter]there", {26, 301, 21, 14, 13}},
      {"xabcx xabx", {16, 311, 16, 2, 16, 310, 16}},  // the longer token wins
      {"<1>", {320}},                                 // equal lengths: the file's first
      {"[START]hi[STOP]", {255, 26, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.text;

  json noSpace = tokenizerDocument();
  noSpace["added_tokens"].erase(2);
  EXPECT_EQ(load(noSpace).encode("hi  there"), (Ids{26, 21, 14, 13})) << "spaces only separate words";
}

TEST_F(Tokenizer, AnEmptyVocabularyCannotEncode) {
  json empty = tokenizerDocument();
  empty["model"]["vocab"] = json::object();
  const ChatterboxTokenizer tokenizer = load(empty);
  try {
    tokenizer.encode("hi");
    ADD_FAILURE() << "encoded";
  } catch (const GeneratorError& error) {
    EXPECT_EQ(error.kind(), GeneratorError::Kind::inferenceFailed);
    EXPECT_STREQ(error.what(),
                 "TTS inference failed: tokenizer vocab is empty — re-run the conversion script");
  }
}

TEST(TokenizerText, PuncNorm) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", "You need to add some text for me to talk."},
      {"   ", ""},
      {"hello   world", "Hello world."},
      {" hello", "hello."},  // the first character was the space
      {"Wait!", "Wait!"},
      {"a \u2013 b", "A - b."},  // " - " was replaced before the en dash became a hyphen
      {"x \u2014 y", "X - y."},
      {"\u00DFe", "SSe."},
      {"Yes: no; maybe", "Yes, no,  maybe."},
      {"Wait...", "Wait, ."},
      {"One \u2026 two", "One,  two."},
      {"\u201CQuoted\u201D it\u2019s \u2018so\u2019", "\"Quoted\" it's 'so'."},
      {"a\tb\nc\r\n", "A b c."},
      {"done,", "Done,"},
      {"\u00E9t\u00E9", "\u00C9t\u00E9."},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatterboxTokenizer::puncNorm(c.in), c.out) << c.in;
}

TEST(TokenizerText, CanonicalizeTags) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Well [Laughs] ok [clearing throat]", "Well [laughter] ok [clear_throat]"},
      {"[LAUGH][laugh] [Laughing]", "[laughter][laughter] [laughter]"},
      {"[sings] then [hums]", "[singing] then [humming]"},
      {"[Laughter] and [laughter] stay", "[Laughter] and [laughter] stay"},
      {"no tags [here]", "no tags [here]"},
      {"[clears  throat]", "[clears  throat]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatterboxTokenizer::canonicalizeTags(c.in), c.out) << c.in;

  const auto& aliases = ChatterboxTokenizer::tagAliases();
  EXPECT_EQ(aliases.size(), 40u);
  std::set<std::string> keys;
  for (const auto& alias : aliases) keys.insert(alias.first);
  for (const auto& alias : aliases)
    EXPECT_FALSE(keys.contains(alias.second)) << alias.second << " is an alias";
}

}  // namespace
}  // namespace korvane::tts
