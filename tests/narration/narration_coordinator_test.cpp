#include "narration/narration_coordinator.h"

#include <gtest/gtest.h>

#include <QObject>

#include <condition_variable>
#include <mutex>

#include "support/pump_until.h"
#include "support/temp_dir.h"
#include "tts/errors.h"
#include "wav_files.h"

namespace korvane::narration {
namespace {

namespace fs = std::filesystem;
using Kind = NarrationEvent::Kind;
using test::pumpUntil;
using test::TempDir;

// Speaks every chunk as a short ramp WAV at 1000 Hz after two statuses and a progress, and can
// fail, skip writing, or wait for a stop on a chosen chunk.
class FakeEngine : public NarrationSpeechEngine {
 public:
  enum class Trouble { none, fail, notWritten, halfWrittenThenFail, waitForStop };
  explicit FakeEngine(Trouble trouble = Trouble::none, int onChunk = -1)
      : trouble_(trouble), onChunk_(onChunk) {}

  void generate(const tts::Job& job, const fs::path& output,
                const std::function<void(const tts::Status&)>& onStatus, std::stop_token stop) override {
    const int chunk = calls++;
    texts.push_back(job.text);
    seeds.push_back(job.seed);
    outputs.push_back(output);
    onStatus(tts::Status::info("Tokenizing…"));
    onStatus(tts::Status::progress(0.5));
    if (chunk == onChunk_) {
      switch (trouble_) {
        case Trouble::fail:
          throw tts::GeneratorError::inferenceFailed("the token model failed");
        case Trouble::notWritten:
          return;
        case Trouble::halfWrittenThenFail:
          test::writeWav(output, test::ramp(10), 1000);
          throw tts::GeneratorError::inferenceFailed("disk full");
        case Trouble::waitForStop: {
          started = true;
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any().wait(lock, stop, [] { return false; });
          return;
        }
        case Trouble::none:
          break;
      }
    }
    test::writeWav(output, test::ramp(200, static_cast<float>(chunk)), 1000);
    onStatus(tts::Status::progress(1.0));
    onStatus(tts::Status::finished(output));
  }

  std::atomic<int> calls = 0;
  std::atomic<bool> started = false;
  std::vector<std::string> texts;
  std::vector<std::int64_t> seeds;
  std::vector<fs::path> outputs;

 private:
  Trouble trouble_;
  int onChunk_;
};

// Four sentences: four chunks.
constexpr const char* kFourChunks = "One. Two. Three. Four.";
constexpr const char* kFiveChunks = "One. Two. Three. Four. Five.";

tts::Job job(std::string text) {
  tts::Job j;
  j.text = std::move(text);
  j.temperature = 0.8;
  j.seed = 42;
  j.voiceID = "voice-1";
  return j;
}

struct NarrationRun {
  TempDir dir;
  fs::path output = dir / "narration-ABCD1234.wav";
  std::vector<NarrationEvent> events;
  std::string error;

  void operator()(const tts::Job& j, NarrationSpeechEngine& engine, std::stop_token stop = {}) {
    try {
      NarrationCoordinator::run(
          j, output, dir.path(), engine, [&](const NarrationEvent& e) { events.push_back(e); }, stop);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    return names;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> result;
    for (const NarrationEvent& e : events) result.push_back(e.kind);
    return result;
  }
};

TEST(NarrationCoordinator, OneChunkRunsInOrderAndLeavesOnlyTheNarration) {
  NarrationRun run;
  FakeEngine engine;
  run(job("hello world"), engine);
  ASSERT_EQ(run.error, "");
  const fs::path chunkFile = engine.outputs.at(0);
  EXPECT_EQ(run.events, (std::vector<NarrationEvent>{
                            NarrationEvent::planned({{0, "Hello world."}}),
                            NarrationEvent::chunkStarted(0),
                            NarrationEvent::chunkInfo(0, "Tokenizing…"),
                            NarrationEvent::chunkProgress(0, 0.5),
                            NarrationEvent::overallProgress(0.5),
                            NarrationEvent::chunkProgress(0, 1.0),
                            NarrationEvent::overallProgress(1.0),
                            NarrationEvent::chunkFinished(0, chunkFile),
                            NarrationEvent::overallProgress(1.0),
                            NarrationEvent::finished(run.output),
                        }));
  const std::string name = chunkFile.filename().string();
  EXPECT_TRUE(name.starts_with("narration-") && name.ends_with("-chunk0.wav") && name.size() == 29) << name;
  EXPECT_EQ(run.files(), std::vector<fs::path>{run.output.filename()});
  EXPECT_EQ(test::readWav(run.output).samples, test::ramp(200));
  // Every chunk job is the request with its own text.
  EXPECT_EQ(engine.seeds, std::vector<std::int64_t>{42});
}

TEST(NarrationCoordinator, ProgressOfAChunkCountsAsItsShareOfTheWhole) {
  NarrationRun run;
  FakeEngine engine;
  run(job(kFourChunks), engine);
  ASSERT_EQ(run.error, "");
  std::vector<double> overall;
  for (const NarrationEvent& e : run.events)
    if (e.kind == Kind::overallProgress) overall.push_back(e.fraction);
  EXPECT_EQ(overall, (std::vector<double>{0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.0}));
  EXPECT_EQ(engine.texts, (std::vector<std::string>{"One.", "Two.", "Three.", "Four."}));
  EXPECT_EQ(test::readWav(run.output).samples.size(), 4u * 200 - 3 * 25 + 2 * 50);
  EXPECT_EQ(run.files(), std::vector<fs::path>{run.output.filename()});

  // A second run draws new chunk names.
  FakeEngine again;
  run(job(kFourChunks), again);
  EXPECT_NE(engine.outputs[0], again.outputs[0]);
}

TEST(NarrationCoordinator, FailuresStopTheRunAndRemoveEveryChunkFile) {
  struct Case {
    const char* name;
    FakeEngine::Trouble trouble;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the engine fails", FakeEngine::Trouble::fail, "TTS inference failed: the token model failed"},
      {"a half-written chunk", FakeEngine::Trouble::halfWrittenThenFail, "TTS inference failed: disk full"},
      {"a chunk never written", FakeEngine::Trouble::notWritten,
       "TTS inference failed: chunk 3 was not written"},
  };
  for (const Case& c : cases) {
    NarrationRun run;
    FakeEngine engine(c.trouble, 3);
    run(job(kFiveChunks), engine);
    EXPECT_EQ(run.error, c.error) << c.name;
    EXPECT_EQ(engine.calls, 4) << c.name << ": chunk 4 never starts";
    std::vector<std::int64_t> finished;
    for (const NarrationEvent& e : run.events)
      if (e.kind == Kind::chunkFinished) finished.push_back(e.id);
    EXPECT_EQ(finished, (std::vector<std::int64_t>{0, 1, 2})) << c.name;
    EXPECT_NE(run.kinds().back(), Kind::finished) << c.name;
    EXPECT_TRUE(run.files().empty()) << c.name;
  }
}

TEST(NarrationCoordinator, AnEmptyScriptIsSpokenButWhiteSpaceIsAnError) {
  NarrationRun spoken;
  FakeEngine engine;
  spoken(job(""), engine);
  EXPECT_EQ(engine.texts, std::vector<std::string>{"You need to add some text for me to talk."});

  NarrationRun blank;
  FakeEngine unused;
  blank(job(" \n "), unused);
  EXPECT_EQ(blank.error, "TTS inference failed: no chunks to generate (script is empty)");
  EXPECT_TRUE(blank.events.empty());
  EXPECT_EQ(unused.calls, 0);
}

TEST(NarrationCoordinator, AStartedRunDeliversItsEventsInOrderThenItsEnd) {
  TempDir dir;
  QObject owner;
  auto engine = std::make_shared<FakeEngine>();
  std::vector<Kind> kinds;
  std::optional<NarrationCoordinator::Outcome> outcome;
  NarrationCoordinator::start(
      &owner, job(kFourChunks), dir / "n.wav", dir.path(), engine,
      [&](const NarrationEvent& e) { kinds.push_back(e.kind); },
      [&](NarrationCoordinator::Outcome o) {
        EXPECT_EQ(kinds.back(), Kind::finished) << "the end comes after the last event";
        outcome = o;
      });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->state, JobState::succeeded);
  EXPECT_EQ(kinds.front(), Kind::planned);
  EXPECT_EQ(kinds.size(), 1 + 4 * 7 + 2u);
  EXPECT_TRUE(fs::exists(dir / "n.wav"));
}

TEST(NarrationCoordinator, CancellingAStartedRunLeavesNoFile) {
  TempDir dir;
  QObject owner;
  auto engine = std::make_shared<FakeEngine>(FakeEngine::Trouble::waitForStop, 2);
  std::optional<NarrationCoordinator::Outcome> outcome;
  JobHandle handle = NarrationCoordinator::start(&owner, job(kFourChunks), dir / "n.wav", dir.path(), engine,
                                                 {}, [&](NarrationCoordinator::Outcome o) { outcome = o; });
  ASSERT_TRUE(pumpUntil([&] { return engine->started.load(); }));
  handle.cancel();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->state, JobState::cancelled);
  EXPECT_EQ(engine->calls, 3);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvane::narration
