// The transcript engine: cutting words into caption segments, and a transcription's course
// (status, progress, result, failures, cancelling) with a recogniser driven by the test; then
// the whole way from a spoken microphone file to captions with the real recogniser.

#include "editor/transcript_engine.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor_fixture.h"
#include "support/fake_recognizer.h"
#include "support/speech_fixtures.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::FakeRecognizer;
using test::pumpUntil;

struct Cut {
  std::string text;
  double startMs, endMs;
  std::vector<std::int64_t> indices;
};

std::vector<Cut> cuts(const std::vector<TranscriptWord>& words) {
  std::vector<Cut> out;
  for (const TranscriptSegment& s : segmentWords(words)) {
    EXPECT_EQ(s.speaker, std::nullopt);
    out.push_back({s.text, s.startMs, s.endMs, s.wordIndices});
  }
  return out;
}

bool operator==(const Cut& a, const Cut& b) {
  return a.text == b.text && a.startMs == b.startMs && a.endMs == b.endMs && a.indices == b.indices;
}
void PrintTo(const Cut& c, std::ostream* os) {
  *os << "{" << c.text << ", " << c.startMs << ", " << c.endMs << ", " << ::testing::PrintToString(c.indices)
      << "}";
}

TEST(SegmentWords, SentencesMarksAndTheFiveSecondLimit) {
  struct Case {
    const char* name;
    std::vector<TranscriptWord> words;
    std::vector<Cut> expected;
  } cases[] = {
      {"worked example",
       {{"Hello", 0, 400, 1},
        {"there.", 450, 900, 1},
        {"So", 1500, 1700, 1},
        {"we", 1800, 2000, 1},
        {"begin", 2100, 6600, 1},
        {"now", 6700, 7000, 1}},
       {{"Hello there.", 0, 900, {0, 1}}, {"So we begin", 1500, 6600, {2, 3, 4}}, {"now", 6700, 7000, {5}}}},
      {"exactly 5000 ms does not close",
       {{"a", 1000, 2000, 1}, {"b", 2000, 6000, 1}, {"c", 6000, 6001, 1}},
       {{"a b c", 1000, 6001, {0, 1, 2}}}},
      {"question and exclamation marks, an abbreviation",
       {{"Why?", 0, 100, 1}, {"Wow!", 200, 300, 1}, {"Dr.", 400, 500, 1}, {"Who", 600, 700, 1}},
       {{"Why?", 0, 100, {0}}, {"Wow!", 200, 300, {1}}, {"Dr.", 400, 500, {2}}, {"Who", 600, 700, {3}}}},
      {"texts are joined as they are",
       {{" spaced ", 0, 100, 1}, {"", 100, 200, 1}},
       {{" spaced  ", 0, 200, {0, 1}}}},
      {"no words", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cuts(c.words), c.expected) << c.name;

  // A long run without marks: each segment but the last spans more than 5000 ms, and less
  // than that without its last word; every word in exactly one segment.
  std::vector<TranscriptWord> run;
  for (int i = 0; i < 40; ++i) run.push_back({"w", i * 700.0, i * 700.0 + 600, 1});
  const std::vector<TranscriptSegment> segments = segmentWords(run);
  std::int64_t next = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& indices = segments[i].wordIndices;
    for (std::int64_t index : indices) EXPECT_EQ(index, next++);
    if (i + 1 == segments.size()) continue;
    EXPECT_GT(segments[i].endMs - segments[i].startMs, 5000);
    EXPECT_LE(run[std::size_t(indices[indices.size() - 2])].endMs - segments[i].startMs, 5000);
  }
  EXPECT_EQ(next, 40);
}

class TranscriptEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.setRecognizer(recognizer_); }

  // The values progress went through.
  void record() {
    QObject::connect(&engine_, &TranscriptEngine::changed, [this] {
      if (progress_.empty() || progress_.back() != engine_.progress())
        progress_.push_back(engine_.progress());
    });
  }
  std::string state() const {
    return engine_.statusMessage() + (engine_.isTranscribing() ? " (running)" : " (idle)");
  }
  void startAndWaitForTheRecogniser(std::size_t call) {
    engine_.transcribe("/rec/channel-3-microphone-0.m4a", "en-US");
    ASSERT_TRUE(pumpUntil([&] { return recognizer_->callCount() > call && engine_.progress() == 0.5; }));
  }

  std::shared_ptr<FakeRecognizer> recognizer_ = std::make_shared<FakeRecognizer>();
  TranscriptEngine engine_;
  std::vector<double> progress_;
};

TEST_F(TranscriptEngineTest, ARunGoesFromStartToTheTranscript) {
  record();
  engine_.transcribe("/rec/channel-3-microphone-0.m4a", "en-US");
  EXPECT_EQ(state(), "Transcribing audio... (running)");
  EXPECT_EQ(engine_.progress(), 0.0);
  ASSERT_TRUE(pumpUntil([&] { return engine_.progress() == 0.5; }));
  EXPECT_EQ(state(), "Transcribing... (running)");
  EXPECT_EQ(engine_.fractionDone(), 0.25);
  engine_.transcribe("/rec/other.m4a", "en-US");  // while running: nothing
  EXPECT_EQ(recognizer_->call(0).file, "/rec/channel-3-microphone-0.m4a");
  EXPECT_EQ(recognizer_->call(0).locale, "en-US");

  recognition::Recognition heard = FakeRecognizer::words({"Hello", "there.", "Again"});
  heard.words[2].confidence = 1.0;
  recognizer_->answer(0, heard);
  ASSERT_TRUE(pumpUntil([&] { return !engine_.isTranscribing(); }));
  EXPECT_EQ(recognizer_->callCount(), 1u);
  EXPECT_EQ(state(), "3 words transcribed (idle)");
  EXPECT_EQ(progress_, (std::vector<double>{0.0, 0.5, 1.0})) << "from 0 to 0.5 to 1, no other values";
  ASSERT_TRUE(engine_.transcript());
  const TranscriptData& t = *engine_.transcript();
  EXPECT_EQ(t.engine, "fake");
  EXPECT_EQ(t.model, "fake-model");
  EXPECT_EQ(t.language, "en-US");
  EXPECT_EQ(t.audioSource, "microphone");
  EXPECT_EQ(t.audioFile, "channel-3-microphone-0.m4a");
  EXPECT_EQ(t.duration, 1.4);
  EXPECT_DOUBLE_EQ(t.confidence, 2.0 / 3.0);
  EXPECT_EQ(t.words, heard.words);
  EXPECT_EQ(t.segments, segmentWords(heard.words));
  EXPECT_TRUE(t.speakers.empty());
  EXPECT_FALSE(engine_.error());
}

TEST_F(TranscriptEngineTest, FailuresKeepTheTranscript) {
  TranscriptData loaded;
  loaded.engine = "loaded from transcript.json";
  engine_.setTranscript(loaded);

  // No recogniser for the language: only the error.
  engine_.transcribe("/rec/mic.m4a", "fr-FR");
  EXPECT_EQ(engine_.error(), "Speech recognition not available for fr-FR");
  EXPECT_FALSE(engine_.isTranscribing());
  EXPECT_EQ(engine_.statusMessage(), "");
  EXPECT_EQ(engine_.progress(), 0.0);
  EXPECT_EQ(recognizer_->callCount(), 0u);

  struct Case {
    FakeRecognizer::Answer answer;
    std::string status;
    std::optional<std::string> error;
  } cases[] = {
      {recognition::Recognition{{}, true}, "No speech detected", std::nullopt},
      {std::string("The audio file could not be read: gone"), "Transcribing...",
       "The audio file could not be read: gone"},
  };
  std::size_t call = 0;
  for (const Case& c : cases) {
    startAndWaitForTheRecogniser(call);
    EXPECT_FALSE(engine_.error()) << "cleared by the start";
    recognizer_->answer(call++, c.answer);
    ASSERT_TRUE(pumpUntil([&] { return !engine_.isTranscribing(); }));
    EXPECT_EQ(engine_.statusMessage(), c.status);
    EXPECT_EQ(engine_.error(), c.error);
    EXPECT_EQ(engine_.progress(), 0.5);
    EXPECT_EQ(engine_.transcript(), loaded);
  }

  // Speech heard without words: an empty transcript replaces the old one.
  startAndWaitForTheRecogniser(call);
  recognizer_->answer(call, recognition::Recognition{});
  ASSERT_TRUE(pumpUntil([&] { return !engine_.isTranscribing(); }));
  EXPECT_EQ(engine_.statusMessage(), "0 words transcribed");
  ASSERT_TRUE(engine_.transcript());
  EXPECT_TRUE(engine_.transcript()->words.empty());
  EXPECT_TRUE(engine_.transcript()->segments.empty());
  EXPECT_EQ(engine_.transcript()->duration, 0.0);
  EXPECT_EQ(engine_.transcript()->confidence, 0.0);
}

TEST_F(TranscriptEngineTest, ACancelledOrReplacedRunNeverDelivers) {
  engine_.cancel();
  EXPECT_EQ(engine_.statusMessage(), "Cancelled") << "also while idle";
  EXPECT_FALSE(engine_.isTranscribing());

  startAndWaitForTheRecogniser(0);
  engine_.cancel();
  EXPECT_FALSE(engine_.isTranscribing());
  EXPECT_EQ(engine_.statusMessage(), "Cancelled");
  // The stopped run returns words; they are dropped.
  ASSERT_TRUE(pumpUntil([&] { return recognizer_->returned(0); }));

  // A cancelled run that answers late, after a new run started: the new run's result stays.
  startAndWaitForTheRecogniser(1);
  engine_.cancel();
  startAndWaitForTheRecogniser(2);
  recognizer_->answer(2, FakeRecognizer::words({"newer."}));
  ASSERT_TRUE(pumpUntil([&] { return !engine_.isTranscribing(); }));
  recognizer_->answer(1, FakeRecognizer::words({"older."}));
  ASSERT_TRUE(pumpUntil([&] { return recognizer_->returned(1); }));
  QCoreApplication::processEvents();
  ASSERT_TRUE(engine_.transcript());
  EXPECT_EQ(engine_.transcript()->segments.at(0).text, "newer.");
  EXPECT_EQ(engine_.statusMessage(), "1 word transcribed");
  EXPECT_EQ(engine_.transcript()->segments.size(), 1u);
}

TEST_F(TranscriptEngineTest, AnEngineGoneBeforeItsResultIsNotCalled) {
  auto engine = std::make_unique<TranscriptEngine>();
  engine->setRecognizer(recognizer_);
  engine->transcribe("/rec/mic.m4a", "en-US");
  ASSERT_TRUE(pumpUntil([&] { return recognizer_->callCount() == 1; }));
  engine.reset();  // stops the run
  ASSERT_TRUE(pumpUntil([&] { return recognizer_->returned(0); }));
  QCoreApplication::processEvents();
}

// --- Through the editor, with the real recogniser --------------------------------

TEST(Transcription, TheMicrophoneSpeechBecomesCaptionsAndTranscriptJson) {
  test::TempDir dir;
  const test::Speech speech = test::speak(
      dir.path(), "speech", {"hello there how are you today", "so we begin the recording now"}, 1.0);
  const fs::path mic = dir / "recording" / "channel-3-microphone-0.m4a";
  fs::create_directories(mic.parent_path());
  test::commandOutput("ffmpeg -v error -y -i " + test::quoted(speech.file.string()) +
                      " -ar 48000 -c:a aac -b:a 96k " + test::quoted(mic.string()));
  fs::remove(speech.file);
  auto opened = test::openEditor(dir.path());
  EditorState& s = *opened->state;
  s.setMicAudioURL(mic);
  s.setShowTranscript(true);
  s.startTranscription();
  ASSERT_TRUE(s.transcriptEngine().isTranscribing());
  ASSERT_TRUE(pumpUntil([&] { return !s.transcriptEngine().isTranscribing(); }, 120000));
  ASSERT_FALSE(s.transcriptEngine().error()) << *s.transcriptEngine().error();
  ASSERT_TRUE(s.transcriptEngine().transcript());
  const TranscriptData& t = *s.transcriptEngine().transcript();
  EXPECT_EQ(t.engine, "pocketsphinx");
  EXPECT_EQ(s.transcriptEngine().statusMessage(), std::to_string(t.words.size()) + " words transcribed");
  ASSERT_GE(t.segments.size(), 2u) << "a sentence at the pause";
  EXPECT_EQ(readTranscriptFile(dir / "transcript.json"), t) << "saved when it came";
  const TranscriptSegment& first = t.segments[0];
  EXPECT_EQ(s.currentTranscriptText((first.startMs + first.endMs) / 2000.0), first.text);
}

}  // namespace
}  // namespace korvane
