#include "narration/narration_chunker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::narration {
namespace {

std::string words(int from, int to, const std::string& separator = " ") {
  std::string text;
  for (int i = from; i <= to; ++i) text += (i > from ? separator : "") + "w" + std::to_string(i);
  return text;
}

struct ChunkCase {
  const char* name;
  std::string script;
  int maxWords;
  std::vector<std::string> chunks;
};

TEST(NarrationChunker, CutsAtSentencesCommasAndWordCounts) {
  const std::vector<ChunkCase> cases = {
      {"empty script speaks the fixed sentence", "", 22, {"You need to add some text for me to talk."}},
      {"white space only has no chunk", "  \n\t ", 22, {}},
      {"capitalised and closed", "hello world", 22, {"Hello world."}},
      {"ellipsis replaced before cutting", "Wait... what?", 22, {"Wait, what?"}},
      {"every mark closes a sentence", "Really?! Yes.", 22, {"Really?", "!", "Yes."}},
      {"decimal point cuts", "It costs 3.5 euros", 22, {"It costs 3.", "5 euros."}},
      {"line breaks do not end sentences", "first line\nsecond line", 22, {"First line second line."}},
      {"spaced ellipsis leaves one space", "hello ... world", 22, {"Hello, world."}},
      {"22 words stay one chunk", words(1, 22) + ".", 22, {"W1 " + words(2, 22) + "."}},
      {"23 words are cut by count", words(1, 23) + ".", 22, {"W1 " + words(2, 22) + ".", "W23."}},
      {"50 words: 22, 22 and 6",
       words(1, 50),
       22,
       {"W1 " + words(2, 22) + ".", "W23 " + words(24, 44) + ".", "W45 " + words(46, 50) + "."}},
      {"a long sentence is cut at its comma, which goes",
       words(1, 10) + ", " + words(11, 30) + ".",
       22,
       {"W1 " + words(2, 10) + ".", "W11 " + words(12, 30) + "."}},
      {"a long clause is cut by count again",
       words(1, 5) + ", " + words(6, 35) + ".",
       22,
       {"W1 " + words(2, 5) + ".", "W6 " + words(7, 27) + ".", "W28 " + words(29, 35) + "."}},
      {"maxWords 0 counts as 1", "one two.", 0, {"One.", "Two."}},
  };
  for (const ChunkCase& c : cases)
    EXPECT_EQ(NarrationChunker::chunk(c.script, c.maxWords), c.chunks) << c.name;
}

}  // namespace
}  // namespace korvane::narration
