// The run state over an export: status texts and progress in order,
// cancelling at each stage, the export as a job, and the streams of a file
// with and without sound.

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <mutex>
#include <regex>

#include "export_fixture.h"

namespace korvane::test {
namespace {

class RunState : public ::testing::Test {
 protected:
  void SetUp() override {
    MovieSpec spec;
    spec.frames = 45;
    ASSERT_EQ(writeIndexedMovie(dir / "screen.mp4", spec), "");
  }

  // Records every run state; `react` may act on the engine at a state.
  std::shared_ptr<ex::ExportEngine> engineRecording(
      ex::ExportEngine::Parts parts,
      std::function<void(ex::ExportEngine&, const ex::ExportRunState&)> react = {},
      std::shared_ptr<const render::RenderState> state = nullptr) {
    auto holder = std::make_shared<std::weak_ptr<ex::ExportEngine>>();
    parts.observer = [this, holder, react](const ex::ExportRunState& state) {
      {
        std::lock_guard lock(mutex);
        states.push_back(state);
      }
      if (react)
        if (auto engine = holder->lock()) react(*engine, state);
    };
    auto engine = ex::ExportEngine::create(state ? state : snapshotOf(dir / "screen.mp4", 1.5), parts);
    *holder = engine;
    return engine;
  }

  // The status texts in order, each once.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : states)
      if (out.empty() || out.back() != s.statusMessage) out.push_back(s.statusMessage);
    return out;
  }

  TempDir dir;
  std::mutex mutex;
  std::vector<ex::ExportRunState> states;
};

TEST_F(RunState, TextsAndProgressFollowTheExport) {
  for (const bool withSound : {false, true}) {
    SCOPED_TRACE(withSound ? "with sound" : "video only");
    states.clear();
    ex::ExportEngine::Parts parts = testParts();
    // Sound that outlasts the pictures is still written after the last frame.
    if (withSound) parts.audio = toneAudio(-1, 2.0);
    auto engine = engineRecording(parts);
    const auto out = dir / "movie.mp4";
    ASSERT_TRUE(engine->exportMovie(settingsFor(out)).completed());

    const std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[0], "Preparing...");
    EXPECT_EQ(t[1], "Rendering frames...");
    // Renewed at least every 10 frames, counting up to the estimate.
    const std::regex frameText(R"(Rendering frame (\d+) / ~45)");
    int last = 0;
    std::size_t i = 2;
    for (; i < t.size(); ++i) {
      std::smatch m;
      if (!std::regex_match(t[i], m, frameText)) break;
      const int n = std::stoi(m[1]);
      EXPECT_GT(n, last);
      EXPECT_LE(n - last, 10);
      last = n;
    }
    EXPECT_GT(last, 45 - 10);
    std::vector<std::string> tail(t.begin() + static_cast<std::ptrdiff_t>(i), t.end());
    if (withSound) {
      EXPECT_EQ(tail, (std::vector<std::string>{"Finishing audio...", "Finalizing...", "Export complete"}));
    } else {
      EXPECT_EQ(tail, (std::vector<std::string>{"Finalizing...", "Export complete"}));
    }

    double previous = 0.0;
    for (const auto& s : states) {
      if (s.statusMessage.starts_with("Rendering")) {
        EXPECT_GE(s.progress, previous);
        EXPECT_LE(s.progress, 1.0);
        previous = s.progress;
      }
      if (s.statusMessage == "Finalizing...") {
        EXPECT_EQ(s.progress, 0.98);
      }
    }
    EXPECT_EQ(states.back(), (ex::ExportRunState{1.0, false, "Export complete", false}));

    const std::string streams = capture(
        "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,"
        "channels,color_space,color_primaries,color_transfer -of csv=p=0 '" +
        out.string() + "'");
    EXPECT_EQ(streams,
              withSound ? "h264,160,90,bt709,bt709,bt709\naac,44100,2\n" : "h264,160,90,bt709,bt709,bt709\n");
  }
}

TEST_F(RunState, FramesAt60FromA30SourceStillRenewTheText) {
  auto engine = engineRecording(testParts());
  ASSERT_TRUE(engine->exportMovie(settingsFor(dir / "movie.mp4", 160, 90, 60)).completed());
  int frameTexts = 0;
  for (const std::string& text : texts()) frameTexts += text.starts_with("Rendering frame ");
  EXPECT_GE(frameTexts, 8);  // 89 frames
}

TEST_F(RunState, TheFrameTotalIsThatOfTheOutputTimeline) {
  // 1.5 s whose first 0.6 s play twice as fast and whose last 0.3 s are cut:
  // 0.9 s of output, 27 frames at 30 fps.
  auto state = snapshotOf(dir / "screen.mp4", 1.5);
  SpeedRegionModel fast;
  fast.startTime = 0.0;
  fast.endTime = 0.6;
  fast.speed = 2.0;
  state->regions.speedRegions = {fast};
  TrimRegionModel trim;
  trim.startTime = 1.2;
  trim.endTime = 1.5;
  state->regions.trimRegions = {trim};
  auto engine = engineRecording(testParts(), {}, state);
  const auto out = dir / "movie.mp4";
  ASSERT_TRUE(engine->exportMovie(settingsFor(out)).completed());
  const std::size_t written = frameIndices(out).size();
  EXPECT_EQ(written, 27u);
  int frameTexts = 0;
  for (const std::string& text : texts()) {
    if (!text.starts_with("Rendering frame ")) continue;
    ++frameTexts;
    EXPECT_TRUE(text.ends_with(" / ~27")) << text;
  }
  EXPECT_GE(frameTexts, 2);
}

TEST_F(RunState, CancelStopsTheLoopAndLeavesNoFile) {
  struct Stage {
    std::string name;
    std::function<bool(const ex::ExportRunState&)> cancelAt;
    bool rendersFrames;
  };
  const std::vector<Stage> stages = {
      {"while preparing", [](const auto& s) { return s.statusMessage == "Preparing..."; }, false},
      {"mid-loop", [](const auto& s) { return s.statusMessage.starts_with("Rendering frame "); }, true},
  };
  for (const Stage& stage : stages) {
    for (const bool earlierFile : {false, true}) {
      SCOPED_TRACE(stage.name + (earlierFile ? ", earlier file" : ""));
      states.clear();
      std::filesystem::remove_all(dir / "out");
      std::filesystem::create_directories(dir / "out");
      const auto out = dir / "out" / "movie.mp4";
      if (earlierFile) writeFile(out, "earlier");
      std::atomic<int> rendered = 0;
      ex::ExportEngine::Parts parts = testParts();
      parts.renderer = scaleRenderer(&rendered);
      parts.audio = toneAudio();
      auto engine = engineRecording(parts, [&](ex::ExportEngine& e, const ex::ExportRunState& s) {
        if (stage.cancelAt(s) && !s.cancelled) e.cancel();
      });
      const ex::ExportOutcome outcome = engine->exportMovie(settingsFor(out));
      EXPECT_TRUE(outcome.cancelled());
      EXPECT_EQ(engine->runState(), (ex::ExportRunState{0.0, false, "Cancelled", true}));
      EXPECT_EQ(rendered > 0, stage.rendersFrames);
      EXPECT_LT(rendered, 45);
      EXPECT_EQ(folderEntries(dir / "out"),
                earlierFile ? std::vector<std::string>{"movie.mp4"} : std::vector<std::string>{});
      if (earlierFile) {
        EXPECT_EQ(readFile(out), "earlier");
      }
    }
  }
}

TEST_F(RunState, CancelWhileFinalizingHasNoEffect) {
  bool once = true;
  auto engine = engineRecording(testParts(), [&](ex::ExportEngine& e, const ex::ExportRunState& s) {
    if (s.statusMessage == "Finalizing..." && once) {
      once = false;
      e.cancel();
    }
  });
  const auto out = dir / "movie.mp4";
  EXPECT_TRUE(engine->exportMovie(settingsFor(out)).completed());
  EXPECT_EQ(engine->runState().statusMessage, "Export complete");
  EXPECT_EQ(frameIndices(out).size(), 45u);
  // The next export starts afresh.
  EXPECT_TRUE(engine->exportMovie(settingsFor(out)).completed());
  EXPECT_FALSE(engine->runState().cancelled);
}

TEST_F(RunState, RunsAsAJobReportingOnTheMainThread) {
  auto engine = ex::ExportEngine::create(snapshotOf(dir / "screen.mp4", 1.5), testParts());
  QEventLoop loop;
  std::optional<ex::ExportOutcome> outcome;
  engine->start(nullptr, settingsFor(dir / "movie.mp4"), [&](ex::ExportOutcome o) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    outcome = o;
    loop.quit();
  });
  loop.exec();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->completed());
  EXPECT_EQ(frameIndices(dir / "movie.mp4").size(), 45u);
}

}  // namespace
}  // namespace korvane::test
