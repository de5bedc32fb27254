#include "platform/camera/webcam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/recording_clock.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/temp_dir.h"

namespace korvane::camera {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Counts what reaches it and keeps the uptime of the newest picture.
class CountingSink : public VideoSink {
 public:
  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override {
    width = picture.image.width;
    newest = uptimeNs;
    ++count;
  }
  std::atomic<int> count{0};
  std::atomic<int> width{0};
  std::atomic<std::int64_t> newest{0};
};

TEST(Webcam, RecordsAVideoOnlyMovieTimedByWhenThePicturesCameWholeWhenStopReturns) {
  test::TempDir dir;
  const CameraDevice camera =
      GeneratedCameraDirectory::testPattern("test-camera", "Test Camera", 320, 240, 30);
  GeneratedCameraDirectory cameras({camera});
  ASSERT_TRUE(cameras.camera("test-camera"));
  EXPECT_FALSE(cameras.camera("gone"));

  std::vector<std::string> lines;
  auto recorder =
      std::make_shared<WebcamMovieRecorder>([&](const std::string& line) { lines.push_back(line); });
  auto preview = std::make_shared<CountingSink>();
  WebcamSession session(camera.input, std::make_shared<VideoFanOut>(
                                          std::vector<std::shared_ptr<VideoSink>>{preview, recorder}));
  EXPECT_EQ(session.width(), 320);
  ASSERT_TRUE(waitFor([&] { return preview->count >= 3; }));  // the preview runs before any movie

  const fs::path movie = dir / "recording" / "channel-4-webcam-0.mov";
  fs::create_directories(movie.parent_path());
  recorder->startRecording(movie);
  EXPECT_TRUE(recorder->isRecording());
  recorder->startRecording(dir / "second.mov");  // one movie at a time: the first goes on
  const std::int64_t started = uptimeNanoseconds();
  ASSERT_TRUE(waitFor([&] { return preview->newest - started >= 2'000'000'000; }));
  recorder->stopRecording();
  EXPECT_FALSE(recorder->isRecording());
  recorder->stopRecording();             // nothing runs: nothing happens
  EXPECT_GE(preview->count.load(), 30);  // the preview keeps its pictures after the movie

  ASSERT_TRUE(fs::exists(movie));
  EXPECT_FALSE(fs::exists(dir / "second.mov"));
  const auto info = media::probe(movie);
  ASSERT_TRUE(info) << info.error().message;
  ASSERT_TRUE(info->hasVideo());
  EXPECT_FALSE(info->hasAudio());
  EXPECT_EQ(info->firstVideoTrack()->codec, "h264");
  ASSERT_TRUE(info->duration);
  EXPECT_NEAR(info->duration->seconds(), 2.0, 0.3);
  auto reader = media::VideoReader::open(movie);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  int frames = 0;
  while (reader->read(frame).value()) ++frames;
  // Every picture that came while recording is in the movie; a loaded machine's generator
  // hands over fewer than 30 a second, so the count itself only shows that pictures came.
  const std::optional<WebcamMovieRecorder::Outcome> outcome = recorder->lastOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(frames, outcome->pictures);
  EXPECT_GE(frames, 20);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->bytes, fs::file_size(movie));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CameraPreview: webcam recording started → channel-4-webcam-0.mov");
  EXPECT_EQ(lines[1], "CameraPreview: webcam recording stopped");
  EXPECT_EQ(lines[2], "CameraPreview: webcam saved (" + std::to_string(fs::file_size(movie) / 1024) + " KB)");
}

TEST(Webcam, ACameraThatCannotBeOpenedThrowsWithWhatFailed) {
  EXPECT_THROW(WebcamSession(CameraInput{"lavfi", "nosuchfilter=x", {}}, nullptr), std::runtime_error);
  EXPECT_THROW(WebcamSession(CameraInput{"nosuchinput", "x", {}}, nullptr), std::runtime_error);
  EXPECT_THROW(WebcamSession(CameraInput{"video4linux2", "/nonexistent/video9", {}}, nullptr),
               std::runtime_error);
}

}  // namespace
}  // namespace korvane::camera
