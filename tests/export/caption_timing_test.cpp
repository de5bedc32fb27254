// Subtitles that play beside the exported movie: the SRT of a project with a cut and a speed
// region gives each caption the span in which the exported MP4 shows it, read back from the
// movie's frames (a caption inside the cut in neither, one crossing it clipped in both).

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "export/render_step_renderer.h"
#include "export_fixture.h"
#include "model/transcript_export.h"
#include "render/output_timeline.h"
#include "render/output_transcript.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 30;

// 6 s of one grey at 30 pictures a second.
void writeGreyMovie(const fs::path& path) {
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 320;
  video.height = 180;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  frame.allocate(320, 180);
  std::fill(frame.pixels.begin(), frame.pixels.end(), 128);
  for (int i = 0; i < 6 * kRate; ++i)
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 600 / kRate, 600}).ok());
  ASSERT_TRUE(writer->finish().ok());
}

struct Span {
  double start = 0;
  double end = 0;
};

// The cues' spans of an SRT file, in seconds.
std::vector<Span> cuesOf(const std::string& srt) {
  std::vector<Span> cues;
  std::istringstream lines(srt);
  std::string line;
  while (std::getline(lines, line)) {
    int h1, m1, s1, ms1, h2, m2, s2, ms2;
    if (std::sscanf(line.c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &h1, &m1, &s1, &ms1, &h2, &m2, &s2, &ms2) ==
        8)
      cues.push_back({h1 * 3600 + m1 * 60 + s1 + ms1 / 1000.0, h2 * 3600 + m2 * 60 + s2 + ms2 / 1000.0});
  }
  return cues;
}

// The spans of the movie's frames that show a caption: frames that differ from the first
// (which shows none) in more than a few pixels.
std::vector<Span> captionsShownIn(const fs::path& movie) {
  std::vector<Span> shown;
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader.ok());
  if (!reader) return shown;
  media::VideoFrame frame;
  media::VideoFrame first;
  bool showing = false;
  for (int n = 0;; ++n) {
    auto more = reader->read(frame);
    if (!more || !*more) break;
    if (n == 0) first = frame;
    int changed = 0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width * 4; ++x)
        if (std::abs(frame.row(y)[x] - first.row(y)[x]) > 64) ++changed;
    const bool caption = changed > 20;
    if (caption && !showing) shown.push_back({static_cast<double>(n) / kRate, 0});
    if (caption) shown.back().end = static_cast<double>(n + 1) / kRate;
    showing = caption;
  }
  return shown;
}

TEST(CaptionTiming, TheSubtitlesShowEachCaptionWhereTheExportedMovieDoes) {
  TempDir dir;
  writeGreyMovie(dir / "screen.mp4");
  auto state = snapshotOf(dir / "screen.mp4", 6.0);
  TranscriptData transcript;
  transcript.segments = {{"Before the cut", 500, 1500, {}, {}},
                         {"Across the cut", 1800, 2500, {}, {}},
                         {"Inside the cut", 2100, 2900, {}, {}},
                         {"Twice as fast", 3700, 4500, {}, {}},
                         {"After it all", 5200, 5800, {}, {}}};
  state->transcript = std::make_shared<const TranscriptData>(transcript);
  state->captionStyle.showTranscript = true;
  TrimRegionModel trim;
  trim.startTime = 2.0;
  trim.endTime = 3.0;
  SpeedRegionModel fast;
  fast.startTime = 3.5;
  fast.endTime = 5.0;
  fast.speed = 2.0;
  state->regions.trimRegions = {trim};
  state->regions.speedRegions = {fast};

  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.workers = 2;
  const fs::path movie = dir / "movie.mp4";
  const ex::ExportOutcome outcome =
      ex::ExportEngine::create(state, parts)->exportMovie(settingsFor(movie, 640, 360, kRate));
  ASSERT_TRUE(outcome.completed()) << (outcome.error ? outcome.error->description() : "");
  const std::string srt =
      transcript_export::renderSRT(render::transcriptOnOutput(transcript, render::OutputTimeline(*state)));

  const std::vector<Span> cues = cuesOf(srt);
  const std::vector<Span> shown = captionsShownIn(movie);
  ASSERT_EQ(cues.size(), shown.size()) << srt;
  // Within what a frame allows: the movie changes on frames, each showing the first picture
  // that reaches its time.
  const double tolerance = 2.0 / kRate;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    SCOPED_TRACE("caption " + std::to_string(i + 1));
    EXPECT_NEAR(cues[i].start, shown[i].start, tolerance);
    EXPECT_NEAR(cues[i].end, shown[i].end, tolerance);
  }
}

}  // namespace
}  // namespace korvane::test
