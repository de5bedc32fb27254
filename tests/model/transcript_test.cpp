#include "model/transcript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/temp_dir.h"

namespace korvane {
namespace {

TranscriptData sample() {
  TranscriptData t;
  t.engine = "SFSpeechRecognizer";
  t.model = "apple-on-device";
  t.language = "en-US";
  t.audioSource = "microphone";
  t.audioFile = "channel-3-microphone-0.m4a";
  t.words = {{"Hello,", 120, 480.5, 0.5}, {"world.", 500, 900, 1.0}, {"Again", 2000, 12345, 0.75}};
  t.segments = {{"Hello, world.", 120, 900, {0, 1}, std::nullopt}, {"Again", 2000, 12345, {2}, "narrator"}};
  t.speakers = {{"s1", "Narrator"}};
  t.duration = TranscriptData::durationOf(t.words);
  t.confidence = TranscriptData::meanConfidence(t.words);
  return t;
}

TEST(Transcript, RoundTripsThroughThePrettyPrintedFile) {
  test::TempDir dir;
  const auto file = dir / kTranscriptFileName;
  EXPECT_EQ(readTranscriptFile(file), std::nullopt);

  for (const TranscriptData& t : {sample(), TranscriptData{}}) {
    writeTranscriptFile(file, t);
    EXPECT_EQ(readTranscriptFile(file), t);
  }
  EXPECT_EQ(encodeTranscript(TranscriptData{}),
            "{\n"
            "  \"engine\": \"\",\n"
            "  \"model\": \"\",\n"
            "  \"language\": \"\",\n"
            "  \"audioSource\": \"\",\n"
            "  \"audioFile\": \"\",\n"
            "  \"duration\": 0.0,\n"
            "  \"confidence\": 0.0,\n"
            "  \"words\": [],\n"
            "  \"segments\": [],\n"
            "  \"speakers\": []\n"
            "}");
  // An absent speaker is left out, not written as null.
  EXPECT_EQ(json::dump(sample().segments[0].toJson()),
            R"({"text":"Hello, world.","startMs":120.0,"endMs":900.0,"wordIndices":[0,1]})");
}

TEST(Transcript, DurationIsInSecondsAndConfidenceIsTheMean) {
  const TranscriptData t = sample();
  EXPECT_EQ(t.duration, 12.345);
  EXPECT_EQ(TranscriptData::meanConfidence({{"a", 0, 1, 0.5}, {"b", 1, 2, 1.0}}), 0.75);
  EXPECT_EQ(TranscriptData::durationOf({}), 0.0);
  EXPECT_EQ(TranscriptData::meanConfidence({}), 0.0);
}

TEST(Transcript, DecodingIsStrictButSpeakerMayBeNullOrAbsent) {
  const std::string segment = R"({"text":"t","startMs":0,"endMs":1,"wordIndices":[0, 3.0],"speaker":null})";
  auto transcript = [](const std::string& segments) {
    return R"({"engine":"e","model":"m","language":"en-US","audioSource":"microphone","audioFile":"a.m4a",)"
           R"("duration":0,"confidence":0,"words":[],"speakers":[],"segments":[)" +
           segments + "]}";
  };
  const auto read = decodeTranscript(transcript(segment));
  EXPECT_EQ(read.segments.at(0).speaker, std::nullopt);
  EXPECT_EQ(read.segments.at(0).wordIndices, (std::vector<std::int64_t>{0, 3}));

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = segment;
    return transcript(segment + "," + s.replace(s.find(from), from.size(), to));
  };
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {replaced("[0, 3.0]", "[0, 1.5]"), "segments[1].wordIndices[1]: expected an integer, found a fraction"},
      {replaced("[0, 3.0]", "[0, \"1\"]"), "segments[1].wordIndices[1]: expected integer, found string"},
      {replaced("null", "7"), "segments[1].speaker: expected string, found integer"},
      {replaced(R"("text":"t",)", ""), "segments[1].text: required key is missing"},
      {R"({"engine":"e"})", "model: required key is missing"},
  };
  for (const auto& c : cases) {
    try {
      decodeTranscript(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const json::DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Transcript, SegmentAtTimeTakesTheFirstCaptionThatCoversIt) {
  TranscriptData t;
  // A segment without text is no caption: the one it lies over shows, and alone nothing does.
  t.segments = {{" \u00a0\n", 0, 4000, {}, {}},
                {"b", 1000, 2000, {}, {}},
                {"a", 0, 1000, {}, {}},
                {"overlap", 1500, 2500, {}, {}}};
  struct Case {
    double ms;
    std::string text;  // "-" for none
  } cases[] = {{0, "a"},          {999.9, "a"}, {1000, "b"}, {1750, "b"},
               {2000, "overlap"}, {2500, "-"},  {3000, "-"}, {-1, "-"}};
  for (const auto& c : cases) {
    const TranscriptSegment* s = t.segmentAt(c.ms);
    EXPECT_EQ(s ? s->text : "-", c.text) << c.ms;
  }
}

TEST(Transcript, CaptionsAndWordsAreCountedFromTheTexts) {
  struct Case {
    std::vector<std::string> texts;
    std::size_t captions;
    std::size_t words;
  } cases[] = {
      {{}, 0, 0},
      {{"We are gonna start.", "Then stop."}, 2, 6},
      {{"We are gonna start.", ""}, 1, 4},
      {{"  \t\n", "\u3000\u2028\u00a0", "Go."}, 1, 1},
      {{"one\u00a0two\u2003three"}, 1, 3},
  };
  for (const Case& c : cases) {
    TranscriptData t;
    for (const std::string& text : c.texts) t.segments.push_back({text, 0, 1000, {}, {}});
    EXPECT_EQ(t.captionCount(), c.captions) << ::testing::PrintToString(c.texts);
    EXPECT_EQ(t.wordCount(), c.words) << ::testing::PrintToString(c.texts);
  }
}

TEST(Transcript, NonFiniteNumbersAreNotWritten) {
  test::TempDir dir;
  TranscriptData t = sample();
  t.words[1].confidence = std::nan("");
  try {
    writeTranscriptFile(dir / kTranscriptFileName, t);
    ADD_FAILURE() << "wrote NaN";
  } catch (const json::EncodeError& e) {
    EXPECT_STREQ(e.what(), "cannot write a non-finite number at words[1].confidence");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvane
