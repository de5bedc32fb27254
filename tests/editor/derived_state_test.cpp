// The caches and jobs that the editor state derives from its regions and
// settings: ducking envelopes, code-typing schedules, webcam filter copies,
// and the preview image written after a save.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "analysis/project_thumbnail.h"
#include "editor_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::openEditor;
using test::pumpUntil;
using test::TempDir;
using test::writeText;

TEST(DuckingTest, EnvelopesFollowTheParentsLoudness) {
  TempDir dir;
  test::writeAudio(dir / "recording" / "channel-3-microphone-0.m4a", 0.5);
  test::writeAudio(dir / "recording" / "channel-1-system-audio-0.m4a", 0.5);
  writeText(dir / "project.json", R"({"micAutoDuck": {"parent": {"kind": "systemAudio"},
    "threshold": 0.01, "duckAmount": 0.25, "attack": 0.05, "release": 0.3}})");
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  ASSERT_TRUE(pumpUntil([&] { return s.autoDuckEnvelopes().contains(AudioTrackRef::mic()); }));
  const auto& rms = s.autoDuckParentRMS().at(AudioTrackRef::systemAudio());
  EXPECT_NEAR(static_cast<double>(rms.size()), 50, 3) << "one value per 10 ms";
  const auto& envelope = s.autoDuckEnvelopes().at(AudioTrackRef::mic());
  EXPECT_EQ(envelope.size(), rms.size());
  EXPECT_NEAR(envelope[envelope.size() / 2], 0.25, 0.01) << "the loud tone ducks the microphone";
  EXPECT_EQ(s.sourceURL(AudioTrackRef::systemAudio()), dir / "recording" / "channel-1-system-audio-0.m4a");
  EXPECT_FALSE(s.sourceURL(AudioTrackRef::music(Uuid::generate())));

  s.setMicAutoDuck(std::nullopt);
  s.rebuildAutoDuckEnvelopesAsync();
  EXPECT_TRUE(s.autoDuckEnvelopes().empty());
  EXPECT_TRUE(s.autoDuckParentRMS().empty()) << "curves of parents nobody ducks under are dropped";
}

class FakeTypingScheduler : public TypingScheduler {
 public:
  TypingSchedule buildSchedule(const std::string& source, double, double, std::uint64_t seed, double,
                               double) const override {
    seeds.push_back(seed);
    return {source + "!", {{0, 0, {}}, {5, 1, {}}, {10, 2, U'x'}}, 10};
  }
  mutable std::vector<std::uint64_t> seeds;
};

class FakeHighlighter : public CodeTypingSyntaxHighlighter {
 public:
  std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage) const override {
    return {{0, text.size(), SyntaxTokenType::keyword}};
  }
};

TEST(CodeTypingCacheTest, SchedulesAreFittedIntoTheRegion) {
  TempDir dir;
  auto engine = std::make_shared<FakeTypingScheduler>();
  auto opened = openEditor(dir.path(), [&](EditorServices& services) {
    services.typingScheduler = engine;
    services.syntaxHighlighter = std::make_shared<FakeHighlighter>();
  });
  EditorState& s = *opened->state;
  CodeTypingRegionModel region;
  region.startTime = 1;
  region.endTime = 7;
  region.holdDuration = 2;  // 4 s left for typing
  region.sourceCode = "let";
  s.setCodeTypingRegions({region});
  s.setLastKeystrokeIndices({{region.id, 3}});
  s.rebuildAllCodeTypingCaches();
  s.rebuildAllCodeTypingCaches();

  const auto& events = s.codeTypingSchedules().at(region.id);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_DOUBLE_EQ(events[1].time, 2.0);
  EXPECT_DOUBLE_EQ(events[2].time, 4.0);
  EXPECT_EQ(events[2].typoChar, U'x');
  EXPECT_EQ(s.codeTypingDisplayCode().at(region.id), "let!");
  EXPECT_EQ(s.codeTypingTokens().at(region.id).front().length, 4u);
  EXPECT_TRUE(s.lastKeystrokeIndices().empty());
  ASSERT_EQ(engine->seeds.size(), 2u);
  EXPECT_EQ(engine->seeds[0], engine->seeds[1]) << "the same region types the same way every time";
  EXPECT_NE(engine->seeds[0], 0u);
}

// A filter that reports progress, then succeeds, fails or waits to be stopped.
class FakeFilterProcessor : public WebcamFilterProcessor {
 public:
  enum class Outcome { succeed, fail, waitForStop };
  explicit FakeFilterProcessor(Outcome outcome) : outcome_(outcome) {}

  std::optional<std::string> process(const fs::path&, const fs::path& output, CameraFilter,
                                     const std::optional<std::string>&,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    written = output;
    writeText(output, "frames");
    progress(0.5);
    std::optional<std::string> result;
    if (outcome_ == Outcome::fail) result = "Writer failed: disk full";
    if (outcome_ == Outcome::waitForStop) {
      std::mutex mutex;
      std::unique_lock lock(mutex);
      std::condition_variable_any().wait(lock, stop, [] { return false; });
      result = "cancelled";
    }
    finished = true;
    return result;
  }

  std::atomic<bool> finished = false;
  fs::path written;

 private:
  Outcome outcome_;
};

struct FilterCase {
  TempDir dir;
  std::shared_ptr<FakeFilterProcessor> processor;
  std::unique_ptr<test::OpenedEditor> opened;

  explicit FilterCase(FakeFilterProcessor::Outcome outcome)
      : processor(std::make_shared<FakeFilterProcessor>(outcome)) {
    writeText(dir / "recording" / "channel-4-webcam-0.mov", "webcam");
    opened = openEditor(dir.path(), [&](EditorServices& s) { s.webcamFilterProcessor = processor; });
  }
  EditorState& state() { return *opened->state; }
  fs::path cache(CameraFilter filter) const {
    return WebcamFilterProcessor::processedFileURL(dir / "recording" / "channel-4-webcam-0.mov", filter, {});
  }
};

TEST(WebcamFilterJobTest, FinishedCopyBecomesTheEffectiveWebcam) {
  FilterCase c(FakeFilterProcessor::Outcome::succeed);
  EditorState& s = c.state();
  s.setWebcamFilter(CameraFilter::blackAndWhite);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::processing(0));
  EXPECT_EQ(s.effectiveWebcamURL(), s.webcamURL()) << "the recording shows while the job runs";
  ASSERT_TRUE(pumpUntil([&] { return s.webcamFilterStatus() == WebcamFilterStatus::ready(); }));
  const fs::path cache = c.cache(CameraFilter::blackAndWhite);
  EXPECT_EQ(cache.filename(), "channel-4-webcam-0.blackAndWhite.mp4");
  EXPECT_NE(c.processor->written, cache) << "the job writes beside the cache file";
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(c.processor->written));
  EXPECT_EQ(s.effectiveWebcamURL(), cache);

  // Switching back to a filter processed before needs no job.
  s.setWebcamFilter(CameraFilter::none);
  s.setWebcamFilter(CameraFilter::blackAndWhite);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::ready());
}

TEST(WebcamFilterJobTest, PartialFilesOfAKilledRunAreRemovedByTheNextJob) {
  FilterCase c(FakeFilterProcessor::Outcome::succeed);
  const fs::path cache = c.cache(CameraFilter::blackAndWhite);
  const fs::path folder = cache.parent_path();
  const fs::path abandoned = folder / (cache.stem().string() + ".partial-1F0C9A2B.mp4");
  const fs::path running = folder / (cache.stem().string() + ".partial-77AA55CC.mp4");
  const fs::path otherFilter =
      folder / (c.cache(CameraFilter::blurBackground).stem().string() + ".partial-0000AAAA.mp4");
  for (const fs::path& file : {abandoned, running, otherFilter}) writeText(file, "frames");
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(abandoned, hourAgo);
  fs::last_write_time(otherFilter, hourAgo);

  c.state().setWebcamFilter(CameraFilter::blackAndWhite);
  ASSERT_TRUE(pumpUntil([&] { return c.state().webcamFilterStatus() == WebcamFilterStatus::ready(); }));
  EXPECT_FALSE(fs::exists(abandoned)) << "not written for an hour: no job owns it";
  EXPECT_TRUE(fs::exists(running)) << "written just now: another job may still be writing it";
  EXPECT_FALSE(fs::exists(otherFilter)) << "abandoned by a run of another filter";
}

TEST(WebcamFilterJobTest, FailedJobReportsAndLeavesNoFile) {
  FilterCase c(FakeFilterProcessor::Outcome::fail);
  EditorState& s = c.state();
  s.setWebcamFilter(CameraFilter::removeBackground);
  ASSERT_TRUE(pumpUntil([&] { return s.webcamFilterStatus().kind == WebcamFilterStatus::Kind::failed; }));
  EXPECT_EQ(s.webcamFilterStatus().message, "Writer failed: disk full");
  EXPECT_FALSE(fs::exists(c.cache(CameraFilter::removeBackground)));
  EXPECT_FALSE(fs::exists(c.processor->written));
  EXPECT_EQ(s.effectiveWebcamURL(), s.webcamURL());
}

TEST(WebcamFilterJobTest, ChangingTheFilterCancelsTheRunningJob) {
  FilterCase c(FakeFilterProcessor::Outcome::waitForStop);
  EditorState& s = c.state();
  s.setWebcamFilter(CameraFilter::blurBackground);
  s.setWebcamFilter(CameraFilter::none);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::ready());
  ASSERT_TRUE(pumpUntil([&] { return c.processor->finished.load(); }));
  ASSERT_TRUE(pumpUntil([&] { return !fs::exists(c.processor->written); }))
      << "the unfinished copy is deleted";
  EXPECT_FALSE(fs::exists(c.cache(CameraFilter::blurBackground)));
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::ready());
}

TEST(PreviewImageTest, SavingWritesThePreviewImage) {
  TempDir dir;
  test::writeMovie(dir / "recording" / "channel-2-display-0.mov", 1.0);
  auto opened = openEditor(dir.path(), [](EditorServices& services) {
    services.writeThumbnail = EditorServices::standard().writeThumbnail;
  });
  ASSERT_TRUE(opened->state->saveProject());
  EXPECT_TRUE(pumpUntil([&] { return fs::exists(dir / ProjectThumbnail::kFileName); }));
}

}  // namespace
}  // namespace korvane
