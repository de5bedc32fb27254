// Which recorded picture each output frame shows, through frame-rate
// changes, speed regions and trims, and the frames' presentation times.

#include <algorithm>
#include <functional>
#include <vector>

#include "export/frame_clock.h"
#include "export_fixture.h"

namespace korvane::test {
namespace {

// A 30 fps movie of `frames` pictures painted with their index, the first
// shown at `firstAt` seconds.
void writeMovieFrom(const std::filesystem::path& path, int frames, double firstAt) {
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 160;
  video.height = 90;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  for (int i = 0; i < frames; ++i) {
    paintIndex(frame, 160, 90, i);
    const media::MediaTime time{std::llround(firstAt * 600) + i * 20, 600};
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), time).ok());
  }
  ASSERT_TRUE(writer->finish().ok());
}

struct TimingCase {
  std::string name;
  int frames = 30;  // of the recording, at 30 fps
  double firstAt = 0.0;
  int outputRate = 30;
  std::vector<TrimRegionModel> trims;
  std::vector<SpeedRegionModel> speeds;
  std::function<int(int)> shows;  // the recorded picture shown by output frame n
  int outputFrames = 0;
};

TEST(FrameTiming, OutputFramesShowTheMappedPicturesAtConsecutiveTimes) {
  const auto speed = [](double from, double to, double s) {
    SpeedRegionModel region;
    region.startTime = from;
    region.endTime = to;
    region.speed = s;
    return region;
  };
  const auto trim = [](double from, double to) {
    TrimRegionModel region;
    region.startTime = from;
    region.endTime = to;
    return region;
  };
  const std::vector<TimingCase> cases = {
      {"30 to 30", 30, 0.0, 30, {}, {}, [](int n) { return n; }, 30},
      // A frame shows the first picture at or after its time, so every picture after the first
      // is shown twice; the edited length is 1 s (the last picture lasts 1/30 s), which holds 60
      // frames, and the last one, after the last picture's time, shows that picture still.
      {"30 to 60", 30, 0.0, 60, {}, {}, [](int n) { return std::min((n + 1) / 2, 29); }, 60},
      {"speed 2", 30, 0.0, 30, {}, {speed(0, 1, 2)}, [](int n) { return 2 * n; }, 15},
      // Likewise: 2 s of edited length, 60 frames.
      {"speed 0.5", 30, 0.0, 30, {}, {speed(0, 1, 0.5)}, [](int n) { return std::min((n + 1) / 2, 29); }, 60},
      {"speed 0 counts as 1", 30, 0.0, 30, {}, {speed(0, 1, 0)}, [](int n) { return n; }, 30},
      {"middle trim", 45, 0.0, 30, {trim(0.5, 1.0)}, {}, [](int n) { return n < 15 ? n : n + 15; }, 30},
      {"trim at the start", 45, 0.0, 30, {trim(0.0, 0.5)}, {}, [](int n) { return n + 15; }, 30},
      // The first picture fills the frames before it.
      {"first picture at 0.5 s", 15, 0.5, 30, {}, {}, [](int n) { return std::max(0, n - 15); }, 30},
  };
  TempDir dir;
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path screen = dir / (c.name + ".mp4");
    writeMovieFrom(screen, c.frames, c.firstAt);
    auto state = snapshotOf(screen, c.firstAt + c.frames / 30.0);
    state->regions.trimRegions = c.trims;
    state->regions.speedRegions = c.speeds;
    auto engine = ex::ExportEngine::create(state, testParts());
    const std::filesystem::path out = dir / (c.name + " out.mp4");
    ASSERT_TRUE(engine->exportMovie(settingsFor(out, 160, 90, c.outputRate)).completed());

    std::vector<int> expected;
    for (int n = 0; n < c.outputFrames; ++n) expected.push_back(c.shows(n));
    EXPECT_EQ(frameIndices(out), expected);
    std::vector<std::string> pts;
    for (int n = 0; n < c.outputFrames; ++n) pts.push_back(std::to_string(n));
    EXPECT_EQ(videoPts(out), pts);  // in 1/frame rate: n / fps, no gaps
  }
}

// A sample far along the output makes all its frames in one step: a picture
// shown for hours (or a recording that claims to last for ever) costs no
// more time than any other.
TEST(FrameTiming, ASampleFarAlongCountsItsFramesAtOnce) {
  render::RenderState state;
  const render::OutputTimeline timeline(state, 1e12);
  ex::FrameClock clock(timeline, 30);
  EXPECT_EQ(clock.advance(0.0).frameCount, 1);
  const ex::FrameClock::Step step = clock.advance(1e9);
  EXPECT_EQ(step.firstFrame, 1);
  EXPECT_EQ(step.frameCount, 30'000'000'000);
  EXPECT_EQ(clock.advance(1e9 + 1.0 / 60).frameCount, 0) << "the next frame is not due yet";
  EXPECT_EQ(clock.advance(1e9 + 1.0 / 30).frameCount, 1);
  // Past any export's length the count stops rather than running on.
  EXPECT_GT(clock.advance(1e11).frameCount, 0);
  EXPECT_EQ(clock.advance(2e11).frameCount, 0);
}

// With a lead of ½ (the GIF's), each output frame shows the first sample
// after half a frame before its time: a sample exactly half a frame early
// gives way to one at the frame's own time.
TEST(FrameTiming, ALeadOfAHalfTakesTheFirstSampleAfterHalfAFrameBefore) {
  render::RenderState state;
  const render::OutputTimeline timeline(state, 10.0);
  struct Case {
    const char* name;
    int sourceRate, outputRate, samples;
    std::vector<int> shows;  // the sample each output frame is made from
  };
  const Case cases[] = {
      {"30 fps at 15", 30, 15, 9, {0, 2, 4, 6, 8}},
      {"60 fps at 15", 60, 15, 13, {0, 3, 7, 11}},
      {"25 fps at 10", 25, 10, 11, {0, 2, 4, 7, 9}},
      {"10 fps at 30", 10, 30, 3, {0, 1, 1, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ex::FrameClock clock(timeline, c.outputRate, 0.5);
    std::vector<int> shows;
    for (int k = 0; k < c.samples; ++k) {
      const ex::FrameClock::Step step = clock.advance(static_cast<double>(k) / c.sourceRate);
      for (std::int64_t f = 0; f < step.frameCount; ++f) shows.push_back(k);
    }
    EXPECT_EQ(shows, c.shows);
  }
}

// Players take a picture's duration from the next picture's time; the last
// one's comes from the file alone, and the movie lasts exactly its frames.
TEST(FrameTiming, TheLastPictureLastsOneFrame) {
  TempDir dir;
  const std::filesystem::path screen = dir / "screen.mp4";
  writeMovieFrom(screen, 30, 0.0);
  for (const int rate : {30, 24, 15}) {
    SCOPED_TRACE(rate);
    auto engine = ex::ExportEngine::create(snapshotOf(screen, 1.0), testParts());
    const std::filesystem::path out = dir / ("out " + std::to_string(rate) + ".mp4");
    ASSERT_TRUE(engine->exportMovie(settingsFor(out, 160, 90, rate)).completed());
    const std::string durations = capture(
        "ffprobe -v error -select_streams v:0 -show_entries packet=duration "
        "-of csv=p=0 '" +
        out.string() + "' | sort -n | uniq");
    EXPECT_EQ(durations, "1\n") << "every picture lasts one frame (1/" << rate << " s)";
    auto info = media::probe(out);
    ASSERT_TRUE(info.ok());
    ASSERT_TRUE(info->firstVideoTrack() && info->firstVideoTrack()->duration);
    EXPECT_NEAR(info->firstVideoTrack()->duration->seconds(), 1.0, 0.5 / rate);
  }
}

}  // namespace
}  // namespace korvane::test
