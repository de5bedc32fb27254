// The GIF exporter: which source frames become GIF frames (also across a
// trim), the delays and the endless loop as gifsicle reads them, the status
// texts, cancelling and failures. The recordings carry their frame index as
// bars, which survive the palette.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "export/gif_exporter.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ex::GifExporter;
using ex::GifSettings;

// A 30 fps recording of `frames` indexed frames and a project that shows it
// filling the GIF (no padding).
struct GifProject {
  TempDir dir;
  fs::path video = dir / "screen.mp4";
  std::shared_ptr<render::RenderState> state;

  explicit GifProject(int frames) {
    MovieSpec spec;
    spec.frames = frames;
    EXPECT_EQ(writeIndexedMovie(video, spec), "");
    state = snapshotOf(video, frames / 30.0);
    state->canvas.backgroundPadding = 0.0;
    state->webcam.showWebcam = false;
  }

  GifSettings settings(std::int64_t rate, const std::string& name = "out.gif") const {
    GifSettings s;
    s.outputURL = dir / name;
    s.width = 160;
    s.height = 90;
    s.frameRate = rate;
    return s;
  }
};

// The frames' indices, as the ffmpeg tool decodes them, every frame once.
std::vector<int> gifIndices(const fs::path& gif, int width = 160, int height = 90) {
  const std::string bytes =
      capture("ffmpeg -v error -i '" + gif.string() + "' -vsync passthrough -f rawvideo -pix_fmt bgra -");
  std::vector<int> indices;
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  media::VideoFrame frame;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    frame.allocate(width, height);
    for (int y = 0; y < height; ++y)
      std::memcpy(frame.row(y), bytes.data() + at + static_cast<std::size_t>(y) * width * 4,
                  static_cast<std::size_t>(width) * 4);
    indices.push_back(readIndex(frame));
  }
  return indices;
}

// gifsicle's account of the file.
std::string gifInfo(const fs::path& gif) {
  return capture("gifsicle --info '" + gif.string() + "' 2>&1");
}

std::vector<std::string> delays(const std::string& info) {
  std::vector<std::string> found;
  const std::regex delay("delay ([0-9.]+)s");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), delay); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

// The delays in hundredths of a second, added up.
int totalCentiseconds(const std::vector<std::string>& delays) {
  int total = 0;
  for (const std::string& d : delays) total += static_cast<int>(std::lround(std::stod(d) * 100.0));
  return total;
}

TEST(GifExporter, FrameSelectionDelaysAndLoop) {
  GifProject project(60);  // 2 s at 30 fps
  struct Case {
    std::int64_t rate;
    std::vector<int> first;
    std::size_t count;
    std::vector<std::string> firstDelays;
    std::string lastDelay;
  };
  const Case cases[] = {
      {20, {0, 1, 3, 4, 6, 7}, 40, {"0.05", "0.05", "0.05"}, "0.05"},
      {10, {0, 2, 5, 8, 11, 14}, 20, {"0.10", "0.10", "0.10"}, "0.10"},
      // The last frame keeps its own delay: the muxer would repeat the 0.06
      // before it and end the GIF at 1.99 s.
      {15, {}, 30, {"0.07", "0.06", "0.07"}, "0.07"},
      // A rate above the source's uses every frame once, each shown until
      // the frame nearest to the next source frame's time.
      {50, {0, 1, 2, 3, 4, 5}, 60, {"0.02", "0.04", "0.02"}, "0.04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const GifSettings settings = project.settings(c.rate);
    const ex::ExportOutcome outcome = GifExporter::create(project.state)->exportGif(settings);
    ASSERT_TRUE(outcome.completed()) << (outcome.error ? outcome.error->description() : "cancelled");
    const std::vector<int> indices = gifIndices(settings.outputURL);
    ASSERT_GE(indices.size(), c.first.size());
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + static_cast<long>(c.first.size())),
              c.first);
    EXPECT_EQ(indices.size(), c.count);
    const std::string info = gifInfo(settings.outputURL);
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    EXPECT_NE(info.find(std::to_string(c.count) + " images"), std::string::npos) << info;
    EXPECT_NE(info.find("logical screen 160x90"), std::string::npos) << info;
    const std::vector<std::string> d = delays(info);
    ASSERT_EQ(d.size(), c.count);
    EXPECT_EQ(std::vector<std::string>(d.begin(), d.begin() + 3), c.firstDelays);
    EXPECT_EQ(d.back(), c.lastDelay);
    // Every GIF lasts as long as the recording.
    EXPECT_EQ(totalCentiseconds(d), 200);
  }
}

TEST(GifExporter, SpeedRegionsRetimeTheGifAsTheyRetimeTheMovie) {
  // 3 s at 30 fps; the second second plays twice as fast, or half as fast.
  for (const double speed : {2.0, 0.5}) {
    SCOPED_TRACE(speed);
    GifProject project(90);
    SpeedRegionModel region;
    region.startTime = 1.0;
    region.endTime = 2.0;
    region.speed = speed;
    project.state->regions.speedRegions = {region};

    const fs::path movie = project.dir / "movie.mp4";
    ASSERT_TRUE(
        ex::ExportEngine::create(project.state, testParts())->exportMovie(settingsFor(movie)).completed());
    const int movieCentiseconds = static_cast<int>(frameIndices(movie).size()) * 100 / 30;
    EXPECT_EQ(movieCentiseconds, speed > 1.0 ? 250 : 400);

    const GifSettings settings = project.settings(20);
    ASSERT_TRUE(GifExporter::create(project.state)->exportGif(settings).completed());
    const std::vector<std::string> d = delays(gifInfo(settings.outputURL));
    EXPECT_EQ(totalCentiseconds(d), movieCentiseconds);
    const std::vector<int> indices = gifIndices(settings.outputURL);
    ASSERT_EQ(indices.size(), d.size());
    // Inside the region, the picture shown at 1.1 s is the first source frame
    // at or after 1.075 s of the output timeline: 35 (at 1.083 s) when the
    // region plays twice as fast, 32 (at 1.133 s) when it plays half as fast.
    const auto at = [&](int centiseconds) {
      int t = 0;
      for (std::size_t i = 0; i < d.size(); ++i) {
        t += static_cast<int>(std::lround(std::stod(d[i]) * 100.0));
        if (t > centiseconds) return indices[i];
      }
      return -1;
    };
    EXPECT_EQ(at(90), 27);
    EXPECT_EQ(at(110), speed > 1.0 ? 35 : 32);
  }
}

TEST(GifExporter, TheWebcamSwitchLeavesTheWebcamOut) {
  GifProject project(30);
  const fs::path webcam = project.dir / "webcam.mp4";
  ASSERT_TRUE(
      run("ffmpeg -y -f lavfi -i color=c=0x00ff00:s=320x180:r=30:d=1 -c:v libx264 -pix_fmt yuv420p '" +
          webcam.string() + "'"));
  project.state->media.webcam = webcam;
  project.state->webcam.showWebcam = true;
  project.state->webcam.webcamSize = 1.0;
  // A 90-pixel square at the left edge.
  project.state->webcam.webcamPositionX = 0.0;
  project.state->webcam.webcamPositionY = 0.0;
  project.state->webcam.webcamBaseOpacity = 1.0;
  for (const bool include : {true, false}) {
    SCOPED_TRACE(include);
    GifSettings settings = project.settings(10);
    settings.includeWebcam = include;
    ASSERT_TRUE(GifExporter::create(project.state)->exportGif(settings).completed());
    // The first frame's pixel in the webcam picture's lower half.
    const std::string bytes = capture("ffmpeg -v error -i '" + settings.outputURL.string() +
                                      "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(bytes.size(), 160u * 90u * 3u);
    const std::size_t at = (80u * 160u + 20u) * 3u;
    const auto red = static_cast<unsigned char>(bytes[at]);
    const auto green = static_cast<unsigned char>(bytes[at + 1]);
    EXPECT_EQ(green > 200 && red < 60, include) << int(red) << "," << int(green);
  }
}

TEST(GifExporter, ATrimLeavesItsSpanOutWithoutSlowingWhatFollows) {
  GifProject project(90);  // 3 s
  TrimRegionModel trim;
  trim.startTime = 1.0;
  trim.endTime = 2.0;
  project.state->regions.trimRegions = {trim};
  const GifSettings settings = project.settings(10);
  ASSERT_TRUE(GifExporter::create(project.state)->exportGif(settings).completed());
  const std::vector<int> indices = gifIndices(settings.outputURL);
  // 2 s remain: 20 frames, three source frames apart on both sides of the cut.
  const std::vector<int> expected = {0,  2,  5,  8,  11, 14, 17, 20, 23, 26,
                                     29, 62, 65, 68, 71, 74, 77, 80, 83, 86};
  EXPECT_EQ(indices, expected);
}

// A recording faster than the GIF has pictures the GIF never shows; the
// palette must come from the ones it does show. Here every other picture is
// red and the ones between blue: at half the rate the GIF is red throughout.
TEST(GifExporter, ThePaletteIsMadeFromThePicturesTheGifShows) {
  GifProject project(60);  // 2 s at 30 fps
  const fs::path alternating = project.dir / "alternating.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=black:s=160x90:r=30:d=2 -vf "
                         "\"format=gbrp,geq=r='255*(1-mod(N,2))':g=0:b='255*mod(N,2)'\" "
                         "-c:v libx264 -pix_fmt yuv420p -crf 10 '" +
                         alternating.string() + "'")
                            .c_str()),
            0);
  project.state->media.video = alternating;
  const GifSettings settings = project.settings(15);
  ASSERT_TRUE(GifExporter::create(project.state)->exportGif(settings).completed());
  const std::string bytes = capture("ffmpeg -v error -i '" + settings.outputURL.string() +
                                    "' -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(bytes.size(), std::size_t{30} * 160 * 90 * 3);
  int bluish = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const auto r = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 2]);
    if (r < 200 || b > 60) ++bluish;
  }
  EXPECT_EQ(bluish, 0);
}

TEST(GifExporter, StatusTextsAndProgress) {
  GifProject project(60);
  std::mutex mutex;
  std::vector<std::string> texts;
  GifExporter::Parts parts;
  parts.observer = [&](const ex::ExportRunState& s) {
    std::lock_guard lock(mutex);
    if (texts.empty() || texts.back() != s.statusMessage) texts.push_back(s.statusMessage);
  };
  auto exporter = GifExporter::create(project.state, parts);
  ASSERT_TRUE(exporter->exportGif(project.settings(20)).completed());
  const std::vector<std::string> expected = {
      "Preparing GIF...",  "Rendering GIF frames...", "GIF frame 10 / 40", "GIF frame 20 / 40",
      "GIF frame 30 / 40", "GIF frame 40 / 40",       "Finalizing GIF...", "GIF export complete"};
  EXPECT_EQ(texts, expected);
  const ex::ExportRunState end = exporter->runState();
  EXPECT_EQ(end.progress, 1.0);
  EXPECT_FALSE(end.isExporting);
}

TEST(GifExporter, CancelLeavesNoFileAndKeepsAnEarlierOne) {
  GifProject project(60);
  const GifSettings settings = project.settings(20);
  writeFile(settings.outputURL, "earlier");
  std::shared_ptr<GifExporter> exporter;
  GifExporter::Parts parts;
  parts.observer = [&](const ex::ExportRunState& s) {
    if (s.statusMessage == "GIF frame 10 / 40" && !s.cancelled) exporter->cancel();
  };
  exporter = GifExporter::create(project.state, parts);
  const ex::ExportOutcome outcome = exporter->exportGif(settings);
  EXPECT_TRUE(outcome.cancelled());
  const ex::ExportRunState end = exporter->runState();
  EXPECT_EQ(end.statusMessage, "Cancelled");
  EXPECT_FALSE(end.isExporting);
  EXPECT_EQ(readFile(settings.outputURL), "earlier");
  for (const auto& entry : fs::directory_iterator(project.dir.path()))
    EXPECT_TRUE(entry.path() == settings.outputURL || entry.path() == project.video) << entry.path();

  // A cancelled job ends as cancelled too, with no file.
  const GifSettings fresh = project.settings(20, "fresh.gif");
  auto jobExporter = GifExporter::create(project.state);
  bool done = false;
  ex::ExportOutcome jobOutcome;
  JobHandle job = jobExporter->start(nullptr, fresh, [&](ex::ExportOutcome o) {
    jobOutcome = std::move(o);
    done = true;
  });
  job.cancel();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_TRUE(jobOutcome.cancelled());
  EXPECT_FALSE(fs::exists(fresh.outputURL));
}

TEST(GifExporter, FailuresAreReportedAndLeaveNoFile) {
  GifProject project(60);
  // The recording stops delivering after 20 frames: an error, not a shorter GIF.
  GifExporter::Parts parts;
  parts.frameSource = [](const fs::path& video, int width,
                         int height) -> media::Result<std::unique_ptr<ex::ExportFrameSource>> {
    auto inner = ex::scaledVideoReaderSource()(video, width, height);
    if (!inner) return inner.error();
    class Source final : public ex::ExportFrameSource {
     public:
      explicit Source(std::unique_ptr<ex::ExportFrameSource> inner) : inner_(std::move(inner)) {}
      media::Result<bool> read(media::VideoFrame& frame) override {
        if (left_-- <= 0) return media::Error{"Invalid data found when processing input"};
        return inner_->read(frame);
      }

     private:
      std::unique_ptr<ex::ExportFrameSource> inner_;
      int left_ = 20;
    };
    return std::unique_ptr<ex::ExportFrameSource>(std::make_unique<Source>(std::move(inner).value()));
  };
  const GifSettings settings = project.settings(20);
  auto exporter = GifExporter::create(project.state, parts);
  const ex::ExportOutcome outcome = exporter->exportGif(settings);
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.error->description(),
            "Export failed: Reading the recording failed: Invalid data found when processing input");
  EXPECT_FALSE(exporter->runState().isExporting);
  EXPECT_FALSE(fs::exists(settings.outputURL));

  // No screen recording: nothing changes.
  auto empty = GifExporter::create(std::make_shared<render::RenderState>());
  const ex::ExportOutcome none = empty->exportGif(settings);
  ASSERT_TRUE(none.failed());
  EXPECT_EQ(none.error->description(), "No video to export");
  EXPECT_EQ(empty->runState(), ex::ExportRunState{});

  // Every frame trimmed: refused before anything begins.
  TrimRegionModel all;
  all.startTime = 0.0;
  all.endTime = 10.0;
  project.state->regions.trimRegions = {all};
  auto trimmedExporter = GifExporter::create(project.state);
  const ex::ExportOutcome trimmed = trimmedExporter->exportGif(settings);
  ASSERT_TRUE(trimmed.failed());
  EXPECT_EQ(trimmed.error->description(),
            "Export failed: The edited recording is shorter than one frame, so there is nothing to export");
  EXPECT_EQ(trimmedExporter->runState(), ex::ExportRunState{});
  EXPECT_FALSE(fs::exists(settings.outputURL));
}

}  // namespace
}  // namespace korvane::test
