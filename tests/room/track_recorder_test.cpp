// The track recorder on a fake clock: sizes, times, scaling, the stop, and the sound file's
// format, gaps and conversion, read back from the files it writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/media/media_info.h"
#include "room/fake_room_client.h"
#include "room/room_files.h"
#include "room/track_recorder.h"
#include "room_test_support.h"
#include "support/temp_dir.h"

namespace korvane::room {
namespace {

namespace fs = std::filesystem;
using namespace test;

constexpr double kStart = 1000.0;  // the recording's start on the fake host clock

class TrackRecorderTest : public ::testing::Test {
 protected:
  std::shared_ptr<LiveKitTrackRecorder> videoRecorder(const std::string& name = "camera.mp4") {
    videoTrack = std::make_shared<FakeVideoTrack>("TR_video");
    auto recorder = LiveKitTrackRecorder::forVideo(videoTrack, dir / name, kStart, clock, lines.log());
    recorder->start();
    return recorder;
  }
  std::shared_ptr<LiveKitTrackRecorder> audioRecorder(const std::string& name = "microphone.caf") {
    audioTrack = std::make_shared<FakeAudioTrack>("TR_audio");
    auto recorder = LiveKitTrackRecorder::forAudio(audioTrack, dir / name, kStart, clock, lines.log());
    recorder->start();
    return recorder;
  }

  korvane::test::TempDir dir;
  FakeClock clock{kStart};
  LogLines lines;
  std::shared_ptr<FakeVideoTrack> videoTrack;
  std::shared_ptr<FakeAudioTrack> audioTrack;
};

TEST_F(TrackRecorderTest, MovieHasTheEvenSizeAndTimesFromTheFirstFrameOnTheHostClock) {
  auto recorder = videoRecorder();
  clock.advance(2.5);
  const SolidPicture odd(161, 91, 200, 40, 40);
  videoTrack->deliver(odd.view());
  clock.advance(0.040);
  videoTrack->deliver(odd.view());
  clock.advance(0.040);
  videoTrack->deliver(odd.view());
  recorder->stop();

  EXPECT_EQ(recorder->width(), 161);  // as delivered
  EXPECT_EQ(recorder->height(), 91);
  EXPECT_EQ(recorder->firstFrameMillis(), 2500.0);
  EXPECT_NEAR(*recorder->endedAtMillis(), 2580.0, 1e-6);
  EXPECT_FALSE(recorder->sampleRate());
  EXPECT_TRUE(recorder->fileIsGood());
  EXPECT_TRUE(lines.has("LiveKitTrackRecorder: start video → camera.mp4"));
  EXPECT_TRUE(lines.has("LiveKitTrackRecorder: first video frame 161x91 → camera.mp4 appended=true"));

  const DecodedMovie movie = decodeMovie(dir / "camera.mp4");
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.width, 160);
  EXPECT_EQ(movie.height, 90);
  ASSERT_EQ(movie.times.size(), 3u);
  EXPECT_DOUBLE_EQ(movie.times[0], 0.0);
  EXPECT_DOUBLE_EQ(movie.times[1], 0.040);
  EXPECT_DOUBLE_EQ(movie.times[2], 0.080);
  auto info = media::probe(dir / "camera.mp4");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->firstVideoTrack()->codec, "h264");
}

TEST_F(TrackRecorderTest, KeyFramesComeAtLeastEverySixtyFrames) {
  auto recorder = videoRecorder();
  // 100 pictures a second: more than the movie's fragments of a second would space key
  // frames apart.
  for (int i = 0; i < 200; ++i) {
    videoTrack->deliverTestPicture(96, 64, i);
    clock.advance(0.010);
  }
  recorder->stop();
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
      (dir / "camera.mp4").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<int> keys;
  char line[64];
  for (int index = 0; std::fgets(line, sizeof line, pipe); ++index)
    if (line[0] == 'K') keys.push_back(index);
  pclose(pipe);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 0);
  keys.push_back(200);
  for (std::size_t i = 1; i < keys.size(); ++i)
    EXPECT_LE(keys[i] - keys[i - 1], 60) << "after frame " << keys[i - 1];
}

TEST_F(TrackRecorderTest, FramesOfAnotherSizeAreScaledIntoTheMovie) {
  auto recorder = videoRecorder();
  const SolidPicture first(160, 90, 200, 30, 30);    // red, the movie's size
  const SolidPicture larger(320, 180, 30, 200, 30);  // green, the same shape twice as large
  const SolidPicture square(90, 90, 30, 30, 200);    // blue, another shape: bars at the sides
  videoTrack->deliver(first.view());
  clock.advance(0.1);
  videoTrack->deliver(larger.view());
  clock.advance(0.1);
  videoTrack->deliver(square.view());
  recorder->stop();
  EXPECT_EQ(recorder->width(), 160);  // the first frame's, whatever came later

  const DecodedMovie movie = decodeMovie(dir / "camera.mp4");
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 3u);
  EXPECT_EQ(movie.width, 160);
  const Rgb green = pixelAt(movie.frames[1], 80, 45);
  EXPECT_GT(green.g, 150);
  EXPECT_LT(green.r, 80);
  const Rgb blue = pixelAt(movie.frames[2], 80, 45);
  EXPECT_GT(blue.b, 150);
  const Rgb bar = pixelAt(movie.frames[2], 10, 45);
  EXPECT_LT(bar.r + bar.g + bar.b, 60);  // black beside the square picture
}

TEST_F(TrackRecorderTest, StopBeforeMediaLeavesNoFileAndAStopTwiceKeepsTheFirstEnd) {
  auto video = videoRecorder();
  auto audio = audioRecorder();
  fs::path videoFile = dir / "camera.mp4";
  fs::path audioFile = dir / "microphone.caf";
  clock.advance(3.0);
  video->stop();
  audio->stop();
  EXPECT_FALSE(fs::exists(videoFile));
  EXPECT_FALSE(fs::exists(audioFile));
  EXPECT_EQ(videoTrack->sinkCount(), 0u);
  EXPECT_EQ(audioTrack->sinkCount(), 0u);
  EXPECT_EQ(video->endedAtMillis(), 3000.0);
  EXPECT_FALSE(video->firstFrameMillis());
  EXPECT_FALSE(video->width());
  EXPECT_FALSE(audio->sampleRate());
  EXPECT_FALSE(audio->fileIsGood());

  clock.advance(1.0);
  video->stop();
  EXPECT_EQ(video->endedAtMillis(), 3000.0);
  // Once stopped, nothing is written or opened again.
  const SolidPicture picture(64, 48, 10, 10, 10);
  video->handleVideoFrame(picture.view());
  std::vector<std::int16_t> samples(480, 1000);
  audio->handleAudioBuffer({48000, 1, media::SampleFormat::int16, true, 480, samples.data()});
  EXPECT_FALSE(fs::exists(videoFile));
  EXPECT_FALSE(fs::exists(audioFile));
}

TEST_F(TrackRecorderTest, StoppedAudioFileIsNeverOpenedAgain) {
  auto recorder = audioRecorder();
  audioTrack->deliverSine(48000, 1, 4800);
  recorder->stop();
  // A buffer that comes after the stop does not empty the closed file.
  std::vector<std::int16_t> samples(480, 1000);
  recorder->handleAudioBuffer({48000, 1, media::SampleFormat::int16, true, 480, samples.data()});
  auto sound = readSoundFile(dir / "microphone.caf");
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->frames(), 4800);
}

TEST_F(TrackRecorderTest, SoundFileKeepsTheFirstBufferFormatAndConvertsLaterOnes) {
  auto recorder = audioRecorder();
  clock.advance(0.5);
  // An empty buffer opens nothing and sets nothing.
  recorder->handleAudioBuffer({48000, 2, media::SampleFormat::float32, true, 0, nullptr});
  EXPECT_FALSE(recorder->sampleRate());
  EXPECT_FALSE(fs::exists(dir / "microphone.caf"));

  audioTrack->deliverSine(48000, 2, 4800, 440, 0.5, media::SampleFormat::float32);
  clock.advance(0.1);
  // Another rate, channel count and sample format: converted into the file's.
  audioTrack->deliverSine(24000, 1, 2400, 440, 0.5, media::SampleFormat::int16);
  clock.advance(0.1);
  // Planar samples of the file's own format.
  std::vector<float> planar(2 * 4800, 0.25f);
  recorder->handleAudioBuffer({48000, 2, media::SampleFormat::float32, false, 4800, planar.data()});
  recorder->stop();

  EXPECT_EQ(recorder->sampleRate(), 48000.0);
  EXPECT_EQ(recorder->channelCount(), 2u);
  EXPECT_EQ(recorder->firstFrameMillis(), 500.0);
  EXPECT_TRUE(recorder->fileIsGood());
  EXPECT_TRUE(lines.has(
      "LiveKitTrackRecorder: first audio buffer sr=48000.0 ch=2 interleaved=true → microphone.caf"));

  auto sound = readSoundFile(dir / "microphone.caf");
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
  EXPECT_EQ(sound->sampleRate, 48000);
  EXPECT_EQ(sound->channels, 2);
  // 0.1 s, then 0.1 s resampled (less what the resampler still held), then 0.1 s.
  EXPECT_NEAR(sound->frames(), 3 * 4800, 64);
  // The converted mono reached both channels at its level.
  const std::size_t middle = 2 * (4800 + 2400);
  EXPECT_NEAR(peak(sound->samples, middle, middle + 2 * 480), 0.5, 0.02);
  // The planar block came through interleaved, not as one channel after the other.
  EXPECT_FLOAT_EQ(sound->samples[sound->samples.size() - 1], 0.25f);
  EXPECT_FLOAT_EQ(sound->samples[sound->samples.size() - 2], 0.25f);
}

TEST_F(TrackRecorderTest, PauseInTheSoundIsFilledWithSilence) {
  auto recorder = audioRecorder();
  for (int i = 0; i < 10; ++i) {
    audioTrack->deliverSine(48000, 1, 480, 440, 0.5);
    clock.advance(0.010);
  }
  // Nothing comes for a second (the sender was muted, the network stalled); delivery jitter
  // shorter than the threshold inserts nothing.
  clock.advance(1.0);
  for (int i = 0; i < 10; ++i) {
    audioTrack->deliverSine(48000, 1, 480, 440, 0.5);
    clock.advance(0.010);
  }
  recorder->stop();

  auto sound = readSoundFile(dir / "microphone.caf");
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format, SF_FORMAT_CAF | SF_FORMAT_PCM_16);
  EXPECT_EQ(sound->frames(), 4800 + 48000 + 4800);
  EXPECT_GT(peak(sound->samples, 0, 4800), 0.45);
  EXPECT_EQ(peak(sound->samples, 4800, 4800 + 48000), 0.0);
  EXPECT_GT(peak(sound->samples, 4800 + 48000, sound->samples.size()), 0.45);
}

TEST_F(TrackRecorderTest, FirstFrameBeforeTheRecordingStartCountsAsZero) {
  FakeClock early(kStart - 1.0);
  videoTrack = std::make_shared<FakeVideoTrack>("TR_video");
  auto recorder = LiveKitTrackRecorder::forVideo(videoTrack, dir / "early.mp4", kStart, early, lines.log());
  recorder->start();
  videoTrack->deliverTestPicture(64, 48, 0);
  recorder->stop();
  EXPECT_EQ(recorder->firstFrameMillis(), 0.0);
  EXPECT_EQ(recorder->endedAtMillis(), 0.0);
}

TEST_F(TrackRecorderTest, WriterThatCannotBeMadeIsLoggedRetriedAndNotTakenForGood) {
  videoTrack = std::make_shared<FakeVideoTrack>("TR_video");
  auto recorder =
      LiveKitTrackRecorder::forVideo(videoTrack, dir / "missing" / "camera.mp4", kStart, clock, lines.log());
  recorder->start();
  videoTrack->deliverTestPicture(64, 48, 0);
  clock.advance(0.5);
  videoTrack->deliverTestPicture(32, 24, 1);
  recorder->stop();
  EXPECT_TRUE(lines.hasPrefix("LiveKitTrackRecorder: video writer setup failed — "));
  EXPECT_EQ(recorder->width(), 32);  // the last attempt's
  EXPECT_EQ(recorder->firstFrameMillis(), 500.0);
  EXPECT_FALSE(recorder->fileIsGood());
}

TEST_F(TrackRecorderTest, FramesFromManyThreadsWhileStoppingLeaveAWholeMovie) {
  auto recorder = videoRecorder();
  std::atomic<bool> go{true};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; go; ++i) {
        videoTrack->deliverTestPicture(96, 64, i + t);
        clock.advance(0.001);
      }
    });
  while (!recorder->firstFrameMillis()) std::this_thread::yield();
  recorder->stop();
  go = false;
  for (auto& sender : senders) sender.join();
  const DecodedMovie movie = decodeMovie(dir / "camera.mp4");
  EXPECT_EQ(movie.error, "");
  EXPECT_FALSE(movie.frames.empty());
  for (std::size_t i = 1; i < movie.times.size(); ++i) EXPECT_LT(movie.times[i - 1], movie.times[i]);
}

}  // namespace
}  // namespace korvane::room

namespace korvane::room {
namespace {

// A Core Audio Format file of `frames` frames of a 440 Hz sine at `rate`, through libsndfile.
void writeCaf(const std::filesystem::path& path, int rate, int channels, std::int64_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (std::int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(f * channels + c)] =
          0.5f * float(std::sin(2 * 3.14159265 * 440 * f / rate));
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

TEST(RoomSoundConversion, CafBecomesAacAfterItsLeadingSilenceAndAnEmptyFileIsRefused) {
  korvane::test::TempDir dir;
  test::LogLines lines;
  // An odd rate and more channels than AAC takes here: resampled and mixed down.
  writeCaf(dir / "odd.caf", 22222, 3, 22222);
  ASSERT_TRUE(exportToM4A(dir / "odd.caf", dir / "odd.m4a", 0.5, lines.log()));
  const std::vector<float> sound = test::decodeMono(dir / "odd.m4a");
  EXPECT_NEAR(double(sound.size()) / 48000, 1.5, 0.03);
  EXPECT_LT(test::peak(sound, 0, 48000 * 45 / 100), 0.01);
  EXPECT_GT(test::peak(sound, 48000 * 55 / 100, 48000 * 14 / 10), 0.4);

  writeCaf(dir / "empty.caf", 48000, 1, 0);
  EXPECT_FALSE(exportToM4A(dir / "empty.caf", dir / "empty.m4a", 0, lines.log()));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.m4a"));
  EXPECT_TRUE(
      lines.has("LiveKitRoomController: caf→m4a export failed for empty.caf: the file holds no sound"));
}

}  // namespace
}  // namespace korvane::room
