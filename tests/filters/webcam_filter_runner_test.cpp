// The run that writes a filtered copy of a webcam movie: the copies' names,
// each filter on a movie made here (with a segmenter that finds a fixed
// rectangle), the person followed from frame to frame with every one
// segmented, the removed background seen through in the preview, the run's
// errors, cancellation and progress.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "filters/frame_filter.h"
#include "filters/webcam_filter_runner.h"
#include "platform/media/media_info.h"
#include "platform/media/wav_writer.h"
#include "preview/preview_renderer.h"
#include "support/damaged_media.h"
#include "support/temp_dir.h"

namespace korvane::filters {
namespace {

namespace fs = std::filesystem;
using test::detail;
using test::inPerson;
using test::kBackA;
using test::kBackB;
using test::largestDifference;
using test::readMovie;
using test::ReadMovie;
using test::RectangleSegmenter;
using test::Rgb;
using test::TempDir;
using test::view;
using test::WebcamMovie;
using test::writeWebcamMovie;

TEST(WebcamFilterNamesTest, CopiesLieBesideTheRecordingNamedByFilterAndImageHash) {
  const fs::path source = "/p/recording/channel-4-webcam-0.mov";
  struct Case {
    CameraFilter filter;
    std::optional<std::string> image;
    const char* name;
  };
  const Case cases[] = {
      {CameraFilter::blurBackground, std::nullopt, "channel-4-webcam-0.blurBackground.mp4"},
      {CameraFilter::removeBackground, std::nullopt, "channel-4-webcam-0.removeBackground.mov"},
      {CameraFilter::blackAndWhite, "/ignored.png", "channel-4-webcam-0.blackAndWhite.mp4"},
      {CameraFilter::none, std::nullopt, "channel-4-webcam-0.none.mp4"},
      {CameraFilter::imageBackground, std::nullopt, "channel-4-webcam-0.imageBackground.mp4"},
      {CameraFilter::imageBackground, "", "channel-4-webcam-0.imageBackground.mp4"},
      // FNV-1a (32 bits) of the path's UTF-8 bytes, lower-case hex without leading zeros.
      {CameraFilter::imageBackground, "/home/ana/Pictures/beach.jpg",
       "channel-4-webcam-0.imageBackground-99d4687f.mp4"},
      {CameraFilter::imageBackground, "/bk", "channel-4-webcam-0.imageBackground-b419cd.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WebcamFilterProcessor::processedFileURL(source, c.filter, c.image),
              fs::path("/p/recording") / c.name);
  }
}

class WebcamFilterRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(writeWebcamMovie(source_, spec_), ""); }

  // Runs a filter with the rectangle segmenter; the failure's text, or "".
  std::string run(CameraFilter filter, const std::optional<std::string>& image = std::nullopt) {
    WebcamFilterRunner runner([] { return std::make_unique<RectangleSegmenter>(); });
    output_ = WebcamFilterProcessor::processedFileURL(source_, filter, image);
    progress_.clear();
    const std::optional<std::string> error = runner.process(
        source_, output_, filter, image, [this](double f) { progress_.push_back(f); }, stop_.get_token());
    return error.value_or("");
  }

  // The files of the folder, by name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  cv::Rect scaled(double left, double top, double right, double bottom) const {
    const int x = static_cast<int>(left * spec_.width), y = static_cast<int>(top * spec_.height);
    return {x, y, static_cast<int>(right * spec_.width) - x, static_cast<int>(bottom * spec_.height) - y};
  }
  // Well inside the person, and a background area well away from it.
  cv::Rect person() const { return scaled(0.38, 0.3, 0.62, 0.7); }
  cv::Rect backdrop() const { return scaled(0.02, 0.04, 0.2, 0.3); }

  TempDir dir_;
  WebcamMovie spec_;
  fs::path source_ = dir_ / "channel-4-webcam-0.mov";
  fs::path output_;
  std::vector<double> progress_;
  std::stop_source stop_;
};

TEST_F(WebcamFilterRunnerTest, BlackAndWhiteIsGreyAndKeepsEveryFramesTimeAndTheRotation) {
  spec_.rotation = 90;
  spec_.firstTick = 7;  // the first frame at 7/600 s: times are kept, not moved to 0
  ASSERT_EQ(writeWebcamMovie(source_, spec_), "");
  ASSERT_EQ(run(CameraFilter::blackAndWhite), "");
  EXPECT_EQ(output_.filename(), "channel-4-webcam-0.blackAndWhite.mp4");
  const ReadMovie original = readMovie(source_);
  const ReadMovie filtered = readMovie(output_);
  ASSERT_EQ(filtered.error, "");
  EXPECT_EQ(media::probe(output_)->firstVideoTrack()->codec, "h264");
  EXPECT_EQ(filtered.rotation, 90);
  ASSERT_EQ(filtered.frames.size(), original.frames.size());
  int worst = 0;
  for (std::size_t i = 0; i < filtered.frames.size(); ++i) {
    EXPECT_EQ(filtered.frames[i].time, original.frames[i].time) << "frame " << i;
    const cv::Mat frame = view(filtered.frames[i]);
    for (int y = 0; y < frame.rows; ++y)
      for (int x = 0; x < frame.cols; ++x) {
        const cv::Vec4b p = frame.at<cv::Vec4b>(y, x);
        worst = std::max({worst, std::abs(p[0] - p[1]), std::abs(p[1] - p[2]), std::abs(p[0] - p[2])});
      }
  }
  EXPECT_LE(worst, 2) << "R, G and B differ";
  // Luma: the red stripe is darker than the green one.
  const cv::Mat first = view(filtered.frames[0]);
  const int red = first.at<cv::Vec4b>(90, 162)[1], green = first.at<cv::Vec4b>(90, 166)[1];
  EXPECT_NEAR(red, 0.2126 * 220 + 0.7152 * 40 + 0.0722 * 40, 8);
  EXPECT_NEAR(green, 0.2126 * 40 + 0.7152 * 200 + 0.0722 * 60, 8);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"channel-4-webcam-0.blackAndWhite.mp4", "channel-4-webcam-0.mov"}));
}

TEST_F(WebcamFilterRunnerTest, BlurKeepsThePersonSharpAndBlursTheRest) {
  ASSERT_EQ(run(CameraFilter::blurBackground), "");
  EXPECT_EQ(output_.extension(), ".mp4");
  const ReadMovie original = readMovie(source_);
  const ReadMovie filtered = readMovie(output_);
  ASSERT_EQ(filtered.frames.size(), original.frames.size());
  const cv::Mat before = view(original.frames[3]), after = view(filtered.frames[3]);
  EXPECT_LE(largestDifference(before, after, person()), 12);
  EXPECT_GT(detail(before, backdrop()), 25.0);
  EXPECT_LT(detail(after, backdrop()), 4.0);
  // Blurred, not replaced: the blue and yellow squares average out.
  const cv::Vec4b mean = after.at<cv::Vec4b>(backdrop().y + 5, backdrop().x + 5);
  EXPECT_NEAR(mean[2], (kBackA.r + kBackB.r) / 2, 20);
  EXPECT_NEAR(mean[0], (kBackA.b + kBackB.b) / 2, 20);
}

TEST_F(WebcamFilterRunnerTest, ImageBackgroundFillsTheFrameCentredWhereThereIsNoPerson) {
  // A tall picture, orange above and teal below: filled into the wide frame
  // it is cropped top and bottom, its middle on the frame's middle row.
  QImage picture(50, 100, QImage::Format_RGB32);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) picture.setPixel(x, y, y < 50 ? qRgb(250, 140, 20) : qRgb(20, 160, 150));
  const fs::path image = dir_ / "backdrop.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
  ASSERT_EQ(run(CameraFilter::imageBackground, image.string()), "");
  EXPECT_EQ(output_.filename().string().rfind("channel-4-webcam-0.imageBackground-", 0), 0u);
  const ReadMovie original = readMovie(source_);
  const ReadMovie filtered = readMovie(output_);
  ASSERT_EQ(filtered.frames.size(), original.frames.size());
  const cv::Mat after = view(filtered.frames[5]);
  const auto near = [&](int x, int y, Rgb c) {
    const cv::Vec4b p = after.at<cv::Vec4b>(y, x);
    return std::abs(p[2] - c.r) <= 6 && std::abs(p[1] - c.g) <= 6 && std::abs(p[0] - c.b) <= 6;
  };
  EXPECT_TRUE(near(10, 10, {250, 140, 20}));
  EXPECT_TRUE(near(10, 80, {250, 140, 20}));  // the picture's halves meet at row 90
  EXPECT_TRUE(near(10, 100, {20, 160, 150}));
  EXPECT_TRUE(near(300, 170, {20, 160, 150}));
  EXPECT_LE(largestDifference(view(original.frames[5]), after, person()), 12);
}

TEST_F(WebcamFilterRunnerTest, RemovalWritesAProResMovieTransparentWhereThereIsNoPerson) {
  ASSERT_EQ(run(CameraFilter::removeBackground), "");
  EXPECT_EQ(output_.filename(), "channel-4-webcam-0.removeBackground.mov");
  EXPECT_EQ(media::probe(output_)->firstVideoTrack()->codec, "prores");
  const ReadMovie original = readMovie(source_);
  const ReadMovie filtered = readMovie(output_);
  ASSERT_EQ(filtered.frames.size(), original.frames.size());
  const cv::Mat before = view(original.frames[2]), after = view(filtered.frames[2]);
  EXPECT_LE(largestDifference(before, after, person()), 8);  // opaque, colours kept
  const cv::Rect back = backdrop();
  EXPECT_EQ(cv::countNonZero(after(back).reshape(1).colRange(0, back.width * 4)), 0)
      << "the background is not fully transparent";
}

// Finds the person by colour (the red and green stripes), wherever it is.
class ColourSegmenter : public Segmenter {
 public:
  explicit ColourSegmenter(std::atomic<int>& calls) : calls_(calls) {}
  cv::Mat personMask(const cv::Mat& bgra) override {
    ++calls_;
    cv::Mat mask(bgra.rows, bgra.cols, CV_32F, cv::Scalar(0));
    for (int y = 0; y < mask.rows; ++y)
      for (int x = 0; x < mask.cols; ++x) {
        const cv::Vec4b p = bgra.at<cv::Vec4b>(y, x);
        if (p[0] < 128 && !(p[1] >= 128 && p[2] >= 128)) mask.at<float>(y, x) = 1.0f;
      }
    return mask;
  }

 private:
  std::atomic<int>& calls_;
};

TEST_F(WebcamFilterRunnerTest, EveryFrameIsSegmentedSoAMovingPersonsEdgeIsSharpInEachFrame) {
  // The person moves 4 pixels right from frame to frame.
  constexpr int kStep = 4, kFrames = 9;
  const int left = static_cast<int>(test::kPersonLeft * spec_.width);
  const int right = static_cast<int>(test::kPersonRight * spec_.width);
  const int row = spec_.height / 2;
  {
    media::WriterSettings settings;
    media::VideoEncoding video;
    video.width = spec_.width;
    video.height = spec_.height;
    video.frameRate = 30;
    video.timescale = 600;
    video.crf = 8;
    video.preset = "ultrafast";
    settings.video = video;
    auto writer = media::MovieWriter::create(source_, settings);
    ASSERT_TRUE(writer.ok());
    media::VideoFrame frame;
    frame.allocate(spec_.width, spec_.height);
    for (int i = 0; i < kFrames; ++i) {
      for (int y = 0; y < spec_.height; ++y)
        for (int x = 0; x < spec_.width; ++x) {
          const int moved = x - i * kStep;  // where the person stood in the first frame
          const Rgb c = moved >= 0 && inPerson((moved + 0.5) / spec_.width, (y + 0.5) / spec_.height)
                            ? test::webcamColour(moved, y, spec_.width, spec_.height)
                        : ((x / 4) + (y / 4)) % 2 ? kBackB
                                                  : kBackA;
          std::uint8_t* p = frame.row(y) + x * 4;
          p[0] = static_cast<std::uint8_t>(c.b);
          p[1] = static_cast<std::uint8_t>(c.g);
          p[2] = static_cast<std::uint8_t>(c.r);
          p[3] = 255;
        }
      ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 20, 600}).ok());
    }
    ASSERT_TRUE(writer->finish().ok());
  }
  std::atomic<int> segmented = 0;  // by the run's segmenters together
  WebcamFilterRunner runner([&] { return std::make_unique<ColourSegmenter>(segmented); });
  const fs::path output = dir_ / "cut.mov";
  ASSERT_EQ(
      runner.process(source_, output, CameraFilter::removeBackground, std::nullopt, {}, stop_.get_token()),
      std::nullopt);
  const ReadMovie filtered = readMovie(output);
  ASSERT_EQ(filtered.frames.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(segmented, kFrames);
  // What a segmented frame shows: the mask of that very frame as the run
  // decodes it.
  std::atomic<int> alone = 0;
  ColourSegmenter segmenter(alone);
  PersonMasker masker(segmenter, 0);
  const ReadMovie original = readMovie(source_);
  ASSERT_EQ(original.frames.size(), static_cast<std::size_t>(kFrames));
  cv::Mat expected;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const cv::Mat after = view(filtered.frames[static_cast<std::size_t>(i)]);
    const int from = left + i * kStep, to = right + i * kStep;
    // The person where it stands in this frame.
    int wrong = 0;
    for (int x = 0; x < spec_.width; ++x) {
      if (std::abs(x - from) <= 1 || std::abs(x - to) <= 1) continue;  // the edge's own pixels
      const int alpha = after.at<cv::Vec4b>(row, x)[3];
      if (x >= from && x < to ? alpha < 240 : alpha > 15) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // Every pixel's alpha that of the frame's own mask: no edge left where
    // the person was a frame before or comes a frame after, none
    // half-transparent wider than a segmented frame's.
    masker.mask(view(original.frames[static_cast<std::size_t>(i)]), expected);
    int apart = 0, soft = 0, softExpected = 0;
    for (int y = 0; y < after.rows; ++y)
      for (int x = 0; x < after.cols; ++x) {
        const int alpha = after.at<cv::Vec4b>(y, x)[3], mask = expected.at<std::uint8_t>(y, x);
        if (std::abs(alpha - mask) > 24) ++apart;
        if (alpha > 15 && alpha < 240) ++soft;
        if (mask > 15 && mask < 240) ++softExpected;
      }
    EXPECT_EQ(apart, 0);
    EXPECT_LE(soft, softExpected);
  }
}

TEST_F(WebcamFilterRunnerTest, ThePreviewShowsTheScreenThroughARemovedBackground) {
  ASSERT_EQ(run(CameraFilter::removeBackground), "");
  // A grey screen recording under the webcam.
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 320;
  video.height = 180;
  video.preset = "ultrafast";
  settings.video = video;
  auto screen = media::MovieWriter::create(dir_ / "screen.mp4", settings);
  ASSERT_TRUE(screen.ok());
  media::VideoFrame grey;
  grey.allocate(320, 180);
  std::fill(grey.pixels.begin(), grey.pixels.end(), std::uint8_t{128});
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(screen->appendVideo(media::ImageView::of(grey), {i * 20, 600}));
  ASSERT_TRUE(screen->finish());

  render::RenderState state;
  state.duration = 0.4;
  state.media.video = dir_ / "screen.mp4";
  state.media.webcam = output_;
  state.sessionDirectory = dir_.path();
  state.canvas.backgroundType = "color";
  state.canvas.backgroundColor = {0, 0, 1, 1};
  state.canvas.backgroundPadding = 0;
  state.canvas.shadowIntensity = 0;
  state.canvas.windowCornerRadius = 0;
  state.cursor.showCursor = false;
  state.webcam.showWebcam = true;
  state.webcam.webcamSize = 0.5;
  state.webcam.webcamFilter = CameraFilter::removeBackground;
  state.webcamNaturalSize = {320, 180};
  preview::PreviewRenderer renderer;
  const auto frame = renderer.waitForFrame(
      renderer.update(std::make_shared<const render::RenderState>(state), {640, 360}, 0.1, false));
  ASSERT_TRUE(frame->error.empty()) << frame->error;
  ASSERT_TRUE(frame->layers.webcam.visible);
  const RectD box = frame->layers.webcam.frame;
  const QImage& image = frame->image;
  const QPoint origin = frame->layers.framePixels.topLeft();
  // The box is square: the picture's middle fills it, the person in the
  // centre, background at the top corners.
  const QRgb corner = image.pixel(static_cast<int>(box.x + 0.08 * box.width) - origin.x(),
                                  static_cast<int>(box.y + 0.08 * box.height) - origin.y());
  EXPECT_NEAR(qRed(corner), 128, 6);
  EXPECT_NEAR(qGreen(corner), 128, 6);
  EXPECT_NEAR(qBlue(corner), 128, 6);
  const QRgb centre = image.pixel(static_cast<int>(box.x + 0.5 * box.width) - origin.x(),
                                  static_cast<int>(box.y + 0.5 * box.height) - origin.y());
  EXPECT_GT(std::max(qRed(centre), qGreen(centre)) - qBlue(centre), 100) << "no person in the middle";
}

TEST_F(WebcamFilterRunnerTest, ErrorsKeepAnEarlierCopyAndReportTheirTexts) {
  // A movie without video: only sound.
  const fs::path sound = dir_ / "sound.m4a";
  {
    media::WriterSettings settings;
    settings.container = media::Container::m4a;
    settings.audio = media::AudioEncoding{};
    auto writer = media::MovieWriter::create(sound, settings);
    ASSERT_TRUE(writer.ok());
    const std::vector<float> silence(44100, 0.0f);
    ASSERT_TRUE(writer->appendAudio(silence));
    ASSERT_TRUE(writer->finish());
  }
  const fs::path earlier = dir_ / "earlier.mp4";
  test::writeBytes(earlier, {'o', 'l', 'd'});
  WebcamFilterRunner runner([] { return std::make_unique<RectangleSegmenter>(); });
  const auto process = [&](const fs::path& source, CameraFilter filter,
                           const std::optional<std::string>& image) {
    return runner.process(source, earlier, filter, image, {}, {}).value_or("");
  };
  EXPECT_EQ(process(sound, CameraFilter::blurBackground, std::nullopt),
            "Webcam recording has no video track.");

  // An image that cannot be loaded fails before the source is even opened.
  test::writeBytes(dir_ / "notes.png", {'t', 'e', 'x', 't'});
  const fs::path missingSource = dir_ / "missing.mov";
  const std::string prefix = "Writer failed: Couldn't load background image at ";
  EXPECT_EQ(process(missingSource, CameraFilter::imageBackground, std::nullopt), prefix + "<nil>");
  EXPECT_EQ(process(missingSource, CameraFilter::imageBackground, ""), prefix);
  EXPECT_EQ(process(missingSource, CameraFilter::imageBackground, (dir_ / "gone.png").string()),
            prefix + (dir_ / "gone.png").string());
  EXPECT_EQ(process(missingSource, CameraFilter::imageBackground, (dir_ / "notes.png").string()),
            prefix + (dir_ / "notes.png").string());
  EXPECT_NE(process(missingSource, CameraFilter::blackAndWhite, std::nullopt), "");

  // A segmenter that cannot be made (a model that is not installed) fails
  // the run with its reason.
  WebcamFilterRunner unloadable([]() -> std::unique_ptr<Segmenter> { throw std::runtime_error("no model"); });
  EXPECT_EQ(unloadable.process(source_, earlier, CameraFilter::blurBackground, std::nullopt, {}, {}),
            "no model");

  EXPECT_EQ(test::readBytes(earlier), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_EQ(files(),
            (std::vector<std::string>{"channel-4-webcam-0.mov", "earlier.mp4", "notes.png", "sound.m4a"}));
}

TEST_F(WebcamFilterRunnerTest, CancellingStopsBeforeTheNextFrameAndLeavesNoFile) {
  // An earlier copy stays until a complete one replaces it.
  const fs::path earlier = dir_ / "channel-4-webcam-0.blurBackground.mp4";
  test::writeBytes(earlier, {'o', 'l', 'd'});
  // The run's segmenters count together.
  std::atomic<int> segmented = 0;
  WebcamFilterRunner runner([&] {
    return std::make_unique<RectangleSegmenter>([&](int) {
      if (segmented++ == 3) stop_.request_stop();  // at the fourth segmentation
    });
  });
  const auto error =
      runner.process(source_, earlier, CameraFilter::blurBackground, std::nullopt, {}, stop_.get_token());
  EXPECT_EQ(error, "The operation was cancelled.");
  // The other segmenter may have begun one more frame before the stop; none begins after it.
  EXPECT_GE(segmented, 4);
  EXPECT_LE(segmented, 5) << "frames were filtered after the stop";
  EXPECT_EQ(test::readBytes(earlier), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_EQ(files(),
            (std::vector<std::string>{"channel-4-webcam-0.blurBackground.mp4", "channel-4-webcam-0.mov"}));

  // Black and white, cancelled from its first progress report (frame 5).
  std::stop_source stop;
  std::vector<double> reports;
  const fs::path mono = dir_ / "mono.mp4";
  EXPECT_EQ(runner.process(
                source_, mono, CameraFilter::blackAndWhite, std::nullopt,
                [&](double f) {
                  reports.push_back(f);
                  stop.request_stop();
                },
                stop.get_token()),
            "The operation was cancelled.");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_FALSE(fs::exists(mono));
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(WebcamFilterRunnerTest, ProgressEveryFifthFrameCappedAtOneAndEndingAtOne) {
  // 12 frames of which the file's header claims half: the estimate is 6.
  std::vector<unsigned char> bytes = test::readBytes(source_);
  const auto header = test::boxPayload(bytes, {"moov", "mvhd"});
  ASSERT_TRUE(header && bytes[*header] == 0);
  test::putBig32(bytes, *header + 16, test::readBig32(bytes, *header + 16) / 2);
  test::writeBytes(source_, bytes);
  ASSERT_EQ(run(CameraFilter::blackAndWhite), "");
  ASSERT_EQ(progress_.size(), 3u);  // frames 5 and 10, then the end
  EXPECT_NEAR(progress_[0], 5.0 / 6.0, 0.05);
  EXPECT_EQ(progress_[1], 1.0);
  EXPECT_EQ(progress_[2], 1.0);
  EXPECT_EQ(readMovie(output_).frames.size(), 12u);

  // Four frames: nothing during the run, 1 at its end.
  spec_.frames = 4;
  ASSERT_EQ(writeWebcamMovie(source_, spec_), "");
  ASSERT_EQ(run(CameraFilter::blackAndWhite), "");
  EXPECT_EQ(progress_, std::vector<double>{1.0});
}

}  // namespace
}  // namespace korvane::filters
