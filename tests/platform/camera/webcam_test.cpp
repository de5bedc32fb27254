#include "platform/camera/webcam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/recording_clock.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/temp_dir.h"

namespace korvane::camera {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Counts what reaches it and keeps the uptime of each picture.
class CountingSink : public VideoSink {
 public:
  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override {
    {
      std::lock_guard lock(mutex_);
      uptimes_.push_back(uptimeNs);
    }
    width = picture.image.width;
    newest = uptimeNs;
    ++count;
  }
  std::vector<std::int64_t> uptimes() const {
    std::lock_guard lock(mutex_);
    return uptimes_;
  }
  std::atomic<int> count{0};
  std::atomic<int> width{0};
  std::atomic<std::int64_t> newest{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> uptimes_;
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
  // The preview sees each picture before the recorder does: the movie's first picture is
  // the preview's last one before the start or a later one, its last one the preview's last
  // before the stop or one after.
  const int beforeStart = preview->count;
  recorder->startRecording(movie);
  const int afterStart = preview->count;
  EXPECT_TRUE(recorder->isRecording());
  recorder->startRecording(dir / "second.mov");  // one movie at a time: the first goes on
  const std::int64_t started = uptimeNanoseconds();
  ASSERT_TRUE(waitFor([&] { return preview->newest - started >= 2'000'000'000; }));
  const int beforeStop = preview->count;
  recorder->stopRecording();
  const int afterStop = preview->count;
  EXPECT_FALSE(recorder->isRecording());
  recorder->stopRecording();  // nothing runs: nothing happens
  // The preview keeps getting pictures after the movie.
  EXPECT_TRUE(waitFor([&] { return preview->count > afterStop; }));

  ASSERT_TRUE(fs::exists(movie));
  EXPECT_FALSE(fs::exists(dir / "second.mov"));
  const auto info = media::probe(movie);
  ASSERT_TRUE(info) << info.error().message;
  ASSERT_TRUE(info->hasVideo());
  EXPECT_FALSE(info->hasAudio());
  EXPECT_EQ(info->firstVideoTrack()->codec, "h264");
  ASSERT_TRUE(info->duration);
  auto reader = media::VideoReader::open(movie);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  std::vector<double> times;
  while (reader->read(frame).value()) times.push_back(frame.time.seconds());
  // Every picture that came while recording is in the movie, each at the time it came after
  // the first: a run of the preview's pictures from the start to the stop, spanning the two
  // seconds waited for. (A loaded machine's generator hands over fewer than 30 a second and
  // unevenly, so neither the count nor the span is a fixed figure.)
  const std::optional<WebcamMovieRecorder::Outcome> outcome = recorder->lastOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(static_cast<std::int64_t>(times.size()), outcome->pictures);
  ASSERT_GE(times.size(), 2u);
  const std::vector<std::int64_t> came = preview->uptimes();
  std::optional<std::size_t> run;
  for (std::size_t k = static_cast<std::size_t>(std::max(beforeStart - 1, 0));
       !run && k <= static_cast<std::size_t>(afterStart) && k + times.size() <= came.size(); ++k) {
    bool same = true;
    for (std::size_t i = 0; same && i < times.size(); ++i)
      same = std::fabs(static_cast<double>(came[k + i] - came[k]) / 1e9 - (times[i] - times[0])) < 0.001;
    if (same) run = k;
  }
  ASSERT_TRUE(run) << "the movie's pictures are not timed as the pictures came";
  const std::size_t last = *run + times.size() - 1;
  EXPECT_GE(last + 2, static_cast<std::size_t>(beforeStop));
  EXPECT_LE(last + 1, static_cast<std::size_t>(afterStop));
  EXPECT_GE(came[last] - started, 2'000'000'000 - (came[last + 1] - came[last]));
  EXPECT_GE(info->duration->seconds(), times.back() - times.front());
  // The last picture lasts as long as the interval before it, however long a busy machine
  // made that interval, and at least one frame at the camera's rate (a picture handed over
  // close behind the one before keeps the frame length the writer gave it).
  const double lastInterval = times.back() - times[times.size() - 2];
  EXPECT_LE(info->duration->seconds(),
            times.back() - times.front() + std::max(lastInterval, 1.0 / 30) + 0.01);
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
