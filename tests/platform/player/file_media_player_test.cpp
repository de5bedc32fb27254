// The real player against the PulseAudio daemon of the test services (a null
// sink): run the binary under scripts/with-test-services.

#include "platform/player/file_media_player.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using media::MediaTime;

const MediaTime kFrameTick{20, 600};  // 1/30 s

MediaTime mediaAt(double seconds) {
  return MediaTime::fromSeconds(seconds);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "korvane_player_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QCoreApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until `done` holds or `timeoutMs` have passed.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// How long a wait for something that must happen may take: a machine under load with the
// sanitizers can be many times slower than a quiet one.
constexpr int kPatienceMs = 30000;

// Lets the event loop run for a while, to show that nothing more happens.
void runFor(int milliseconds) {
  runUntil([] { return false; }, milliseconds);
}

struct Delivery {
  qint64 wallMs;
  double time;
  bool onMainThread;
};

// Records the deliveries of one observer.
struct DeliveryRecorder {
  QElapsedTimer wall;
  std::vector<Delivery> deliveries;
  DeliveryRecorder() { wall.start(); }
  // The middle of the wall-clock gaps between deliveries (ms): the observer's period, which
  // a busy machine's late timers leave in place where they only stretch a few gaps.
  double medianGapMs() const {
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < deliveries.size(); ++i)
      gaps.push_back(deliveries[i].wallMs - deliveries[i - 1].wallMs);
    if (gaps.empty()) return 0;
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    return static_cast<double>(gaps[gaps.size() / 2]);
  }
  MediaPlayer::TimeCallback callback() {
    return [this](MediaTime time) {
      deliveries.push_back({wall.elapsed(), time.seconds(),
                            QThread::currentThread() == QCoreApplication::instance()->thread()});
    };
  }
};

class FileMediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) {
      GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER is not set): run under scripts/with-test-services";
    }
  }

  // A 440 Hz tone as a stereo float WAV file.
  std::filesystem::path toneWav(const std::string& name, double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
      samples[2 * i] = samples[2 * i + 1] =
          0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
    }
    const auto path = dir_ / name;
    EXPECT_TRUE(test::writeFloatWav(path, 48000, 2, samples));
    return path;
  }

  test::TempDir dir_;
};

TEST_F(FileMediaPlayerTest, PlaysAGeneratedFileReportingTimeThirtyTimesASecondAndEndsOnce) {
  const auto path = dir_ / "microphone.m4a";
  ASSERT_TRUE(test::run("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=1.5 -ac 1 -c:a aac '" +
                        path.string() + "'"));
  FileMediaPlayer player(path, PlaybackMode::audio);
  ASSERT_TRUE(player.hasSound()) << player.errorString().toStdString();
  EXPECT_TRUE(player.errorString().isEmpty());
  EXPECT_NEAR(player.duration().seconds(), 1.5, 0.05);

  DeliveryRecorder tick, second, removed;
  int ends = 0;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ++ends; });
  player.addPeriodicTimeObserver(kFrameTick, tick.callback());
  player.addPeriodicTimeObserver(MediaTime{600, 600}, second.callback());
  const TimeObserverToken removedToken = player.addPeriodicTimeObserver(kFrameTick, removed.callback());

  player.play();
  EXPECT_TRUE(player.isPlaying());
  ASSERT_TRUE(runUntil([&] { return player.currentTime().seconds() > 0.3; }, kPatienceMs))
      << "the clock never moved";
  EXPECT_TRUE(player.isSendingSound());
  player.removeTimeObserver(removedToken);
  const std::size_t removedCalls = removed.deliveries.size();
  EXPECT_GT(removedCalls, 0u);

  ASSERT_TRUE(runUntil([&] { return ends > 0; }, kPatienceMs)) << "the end never came";
  const std::size_t callsAtEnd = tick.deliveries.size();
  runFor(300);

  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.currentTime(), player.duration());
  EXPECT_EQ(removed.deliveries.size(), removedCalls);
  EXPECT_EQ(tick.deliveries.size(), callsAtEnd);  // silent once stopped

  // About thirty calls a second (a loaded machine delays some, and Qt skips a timer's
  // missed periods, so it is the usual gap between calls that shows the period), on the main
  // thread, with a clock that never goes back and stops at the end.
  ASSERT_GE(tick.deliveries.size(), 10u);
  EXPECT_GT(tick.medianGapMs(), 1000.0 / 38);
  EXPECT_LT(tick.medianGapMs(), 1000.0 / 22);
  const double span = (tick.deliveries.back().wallMs - tick.deliveries.front().wallMs) / 1000.0;
  EXPECT_LT((tick.deliveries.size() - 1) / span, 38.0);
  for (std::size_t i = 0; i < tick.deliveries.size(); ++i) {
    EXPECT_TRUE(tick.deliveries[i].onMainThread);
    if (i > 0) {
      EXPECT_GE(tick.deliveries[i].time, tick.deliveries[i - 1].time) << i;
    }
  }
  EXPECT_EQ(tick.deliveries.back().time, player.duration().seconds());
  // The one-second observer: one call when playback starts, one a second and one at the stop
  // (late timers on a busy machine make the thirtieths fewer, not these), also ending with the
  // stop.
  ASSERT_GE(second.deliveries.size(), 2u);
  const double secondSpan = (second.deliveries.back().wallMs - second.deliveries.front().wallMs) / 1000.0;
  EXPECT_LE(static_cast<double>(second.deliveries.size()), 2 + secondSpan);
  EXPECT_EQ(second.deliveries.back().time, player.duration().seconds());
}

TEST_F(FileMediaPlayerTest, SeeksLandWithinToleranceWhetherPausedOrPlaying) {
  FileMediaPlayer player(toneWav("tone.wav", 5.0), PlaybackMode::audio);
  ASSERT_TRUE(player.hasSound());
  DeliveryRecorder recorder;
  int ends = 0;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ++ends; });
  player.addPeriodicTimeObserver(kFrameTick, recorder.callback());

  // Paused: exactly where asked, clamped to the item, reported from the loop.
  player.seek(mediaAt(-1));
  EXPECT_EQ(player.currentTime(), mediaAt(0));
  player.seek(mediaAt(9));
  EXPECT_EQ(player.currentTime(), mediaAt(5));
  player.seek(mediaAt(1.0), mediaAt(0), mediaAt(0));
  EXPECT_EQ(player.currentTime(), mediaAt(1.0));
  EXPECT_TRUE(recorder.deliveries.empty());
  ASSERT_TRUE(runUntil([&] { return !recorder.deliveries.empty(); }, kPatienceMs));
  EXPECT_EQ(recorder.deliveries.back().time, 1.0);

  // Playing: from 1.0 on, then a jump to 4.2 within 0.05 s (far enough ahead that a stalled
  // test thread cannot find the clock past it already).
  player.play();
  ASSERT_TRUE(runUntil([&] { return player.currentTime().seconds() > 1.2; }, kPatienceMs));
  EXPECT_LT(player.currentTime().seconds(), 4.0);
  player.seek(mediaAt(4.2), mediaAt(0.05), mediaAt(0.05));
  const double landed = player.currentTime().seconds();
  EXPECT_NEAR(landed, 4.2, 0.05);
  const std::size_t before = recorder.deliveries.size();
  ASSERT_TRUE(runUntil([&] { return ends > 0; }, kPatienceMs));
  runFor(200);
  EXPECT_EQ(ends, 1);
  // After the seek the clock never shows the old position again.
  ASSERT_GT(recorder.deliveries.size(), before);
  for (std::size_t i = before; i < recorder.deliveries.size(); ++i) {
    EXPECT_GE(recorder.deliveries[i].time, landed - 1e-9) << i;
  }
  EXPECT_EQ(player.currentTime(), mediaAt(5.0));

  // Played again from the end, it ends again at once.
  player.play();
  ASSERT_TRUE(runUntil([&] { return ends == 2; }, kPatienceMs));
  EXPECT_FALSE(player.isPlaying());
}

TEST_F(FileMediaPlayerTest, RateSetsTheSpeedOfTheClockAndNeverStartsPlayback) {
  FileMediaPlayer player(toneWav("long.wav", 30.0), PlaybackMode::audio);
  player.setRate(2.0f);
  runFor(100);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.currentTime(), mediaAt(0));

  player.play();
  ASSERT_TRUE(runUntil([&] { return player.currentTime().seconds() > 0.3; }, kPatienceMs));

  // Media time per wall time over a stretch of playback, once the sound already buffered at
  // the old rate has played. The clock follows the samples the device takes, and a busy
  // machine can starve the device for a while, which slows the clock in that stretch (as it
  // should): a few stretches are measured until one ran unhindered.
  const auto clockSpeed = [&](float rate, double settle, double span, double low, double high) {
    if (player.rate() != rate) player.setRate(rate);
    const double changedAt = player.currentTime().seconds();
    std::vector<double> speeds;
    if (!runUntil([&] { return player.currentTime().seconds() > changedAt + settle; }, kPatienceMs))
      return speeds;
    for (int stretch = 0; stretch < 5; ++stretch) {
      QElapsedTimer wall;
      wall.start();
      const double start = player.currentTime().seconds();
      if (!runUntil([&] { return player.currentTime().seconds() > start + span; }, kPatienceMs)) break;
      speeds.push_back((player.currentTime().seconds() - start) / (wall.elapsed() / 1000.0));
      if (speeds.back() > low && speeds.back() < high) break;
    }
    return speeds;
  };
  const auto inRange = [](const std::vector<double>& speeds, double low, double high) {
    return !speeds.empty() && speeds.back() > low && speeds.back() < high;
  };
  const auto list = [](const std::vector<double>& speeds) {
    std::string text;
    for (const double speed : speeds) text += std::to_string(speed) + " ";
    return text;
  };
  // About 2.
  const std::vector<double> fast = clockSpeed(2.0f, 0.0, 1.6, 1.4, 2.8);
  EXPECT_TRUE(inRange(fast, 1.4, 2.8)) << list(fast);
  const std::vector<double> slow = clockSpeed(0.5f, 0.3, 0.4, 0.3, 0.75);
  EXPECT_TRUE(inRange(slow, 0.3, 0.75)) << list(slow);
  // Below half speed the tempo filters run in a chain.
  const std::vector<double> slowest = clockSpeed(0.25f, 0.1, 0.2, 0.15, 0.4);
  EXPECT_EQ(player.rate(), 0.25f);
  EXPECT_TRUE(inRange(slowest, 0.15, 0.4)) << list(slowest);

  player.pause();
  const MediaTime paused = player.currentTime();
  runFor(200);
  EXPECT_EQ(player.currentTime(), paused);
}

// Runs a command and gives its standard output, or nothing when it fails.
std::optional<std::string> output(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  if (pclose(pipe) != 0) return std::nullopt;
  return text;
}

// A null sink of the test's own, so that it can be stopped without touching
// the tests that play at the same time on the shared one.
class PrivateSink {
 public:
  PrivateSink() : name_("korvane_player_" + std::to_string(getpid())) {
    if (auto index = output("pactl load-module module-null-sink sink_name=" + name_)) module_ = *index;
  }
  ~PrivateSink() {
    if (!module_.empty()) test::run("pactl unload-module " + module_);
  }
  bool loaded() const { return !module_.empty(); }
  const std::string& name() const { return name_; }
  bool suspend(bool on) { return test::run("pactl suspend-sink " + name_ + (on ? " 1" : " 0")); }
  // The sink as Qt lists it, once Qt has heard of it.
  QAudioDevice device() const {
    QAudioDevice found;
    runUntil(
        [&] {
          for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
            if (device.id() == QByteArray::fromStdString(name_)) found = device;
          }
          return !found.isNull();
        },
        5000);
    return found;
  }

 private:
  std::string name_;
  std::string module_;
};

TEST_F(FileMediaPlayerTest, TheClockFollowsTheSamplesTheDeviceTakesNotTheWallClock) {
  PrivateSink sink;
  ASSERT_TRUE(sink.loaded()) << "pactl cannot load a null sink";
  const QAudioDevice device = sink.device();
  ASSERT_FALSE(device.isNull()) << "Qt does not list the new sink";
  ASSERT_TRUE(sink.suspend(true));

  FileMediaPlayer player(toneWav("tone.wav", 1.0), PlaybackMode::audio);
  player.setOutputDevice(device);
  int ends = 0;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ++ends; });
  player.play();
  ASSERT_TRUE(player.isSendingSound());
  // A stopped device plays nothing of what was written to it: the clock
  // stands still however long the wall clock runs.
  runFor(1500);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(ends, 0);
  EXPECT_LT(player.currentTime().seconds(), 0.05);

  ASSERT_TRUE(sink.suspend(false));
  ASSERT_TRUE(runUntil([&] { return ends > 0; }, kPatienceMs));
  EXPECT_EQ(player.currentTime(), mediaAt(1.0));
}

// Records the monitor of a sink as mono float samples with parec.
class MonitorRecording {
 public:
  explicit MonitorRecording(const std::string& sinkName) {
    parec_.start("parec", {QString::fromStdString("--device=" + sinkName + ".monitor"), "--format=float32le",
                           "--channels=1", "--rate=48000", "--raw", "--latency-msec=20"});
  }
  ~MonitorRecording() {
    parec_.kill();
    parec_.waitForFinished(5000);
  }
  // Waits until the monitor delivers samples.
  bool started() {
    return parec_.waitForStarted(kPatienceMs) && runUntil([&] { return !samples().empty(); }, kPatienceMs);
  }
  const std::vector<float>& samples() {
    bytes_ += parec_.readAllStandardOutput();
    samples_.resize(static_cast<std::size_t>(bytes_.size()) / sizeof(float));
    if (!samples_.empty()) std::memcpy(samples_.data(), bytes_.constData(), samples_.size() * sizeof(float));
    return samples_;
  }
  // Waits for `seconds` of sound and the silence after it; gives its peak, or -1. The sound
  // is counted sample by sample, so that a gap in it (a device starved on a busy machine)
  // does not end it early.
  float peakOfNextSound(double seconds) {
    float peak = -1;
    runUntil(
        [&] {
          const std::vector<float>& all = samples();
          std::size_t quiet = 0;
          std::size_t sound = 0;
          float loudest = 0;
          for (std::size_t i = from_; i < all.size(); ++i) {
            const float level = std::fabs(all[i]);
            loudest = std::max(loudest, level);
            sound += level > 0.01f ? 1 : 0;
            quiet = level > 0.01f ? 0 : quiet + 1;
          }
          if (static_cast<double>(sound) < seconds * 48000 || quiet < 4800) return false;
          peak = loudest;
          from_ = all.size();
          return true;
        },
        kPatienceMs);
    return peak;
  }

 private:
  QProcess parec_;
  QByteArray bytes_;
  std::vector<float> samples_;
  std::size_t from_ = 0;
};

TEST_F(FileMediaPlayerTest, VolumesAboveOneAmplifyWhatTheDevicePlays) {
  PrivateSink sink;
  ASSERT_TRUE(sink.loaded()) << "pactl cannot load a null sink";
  const QAudioDevice device = sink.device();
  ASSERT_FALSE(device.isNull()) << "Qt does not list the new sink";
  MonitorRecording recording(sink.name());
  ASSERT_TRUE(recording.started()) << "parec records nothing from the sink's monitor";

  // The tone's amplitude is 0.3.
  const auto path = toneWav("tone.wav", 0.5);
  const auto playedPeak = [&](float volume) {
    FileMediaPlayer player(path, PlaybackMode::audio);
    player.setOutputDevice(device);
    player.setVolume(volume);
    bool ended = false;
    QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ended = true; });
    player.play();
    EXPECT_TRUE(player.isSendingSound());
    EXPECT_TRUE(runUntil([&] { return ended; }, kPatienceMs)) << volume;
    return recording.peakOfNextSound(0.4);  // nearly all of the tone's samples are above 0.01
  };
  const float normal = playedPeak(1.0f);
  const float doubled = playedPeak(2.0f);
  EXPECT_NEAR(normal, 0.3f, 0.05f);
  EXPECT_NEAR(doubled, 0.6f, 0.1f);
}

TEST_F(FileMediaPlayerTest, AClockOnlyPlayerOfAVideoKeepsTimeSilentlyAndEndsOnce) {
  const auto path = dir_ / "channel-2-display-0.mp4";
  test::MovieSpec spec;
  spec.frames = 30;  // 1 s
  spec.audio = media::AudioEncoding{};
  ASSERT_EQ(test::writeIndexedMovie(path, spec), "");
  FileMediaPlayer player(path, PlaybackMode::clockOnly);
  EXPECT_FALSE(player.hasSound());
  EXPECT_NEAR(player.duration().seconds(), 1.0, 0.05);
  player.setMuted(true);

  DeliveryRecorder recorder;
  int ends = 0;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ++ends; });
  player.addPeriodicTimeObserver(kFrameTick, recorder.callback());
  player.play();
  EXPECT_FALSE(player.isSendingSound());
  ASSERT_TRUE(runUntil([&] { return ends > 0; }, kPatienceMs));
  runFor(200);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(player.currentTime(), player.duration());
  // About thirty calls in the second the clock runs by the wall clock: late timers on a busy
  // machine make fewer, never more, and leave the usual gap at the period.
  ASSERT_GE(recorder.deliveries.size(), 5u);
  EXPECT_LE(recorder.deliveries.size(), 40u);
  EXPECT_GT(recorder.medianGapMs(), 1000.0 / 38);
  EXPECT_LT(recorder.medianGapMs(), 1000.0 / 22);
  for (std::size_t i = 1; i < recorder.deliveries.size(); ++i) {
    EXPECT_GE(recorder.deliveries[i].time, recorder.deliveries[i - 1].time);
  }
}

TEST_F(FileMediaPlayerTest, AFileThatCannotBeReadIsAnEmptyItem) {
  const auto path = dir_ / "broken.m4a";
  ASSERT_TRUE(test::writeWav(path, 48000, 1, test::sineS16(48000, 480, 440, 0.5)));
  std::filesystem::resize_file(path, 10);  // a header cut short
  FileMediaPlayer player(path, PlaybackMode::audio);
  EXPECT_FALSE(player.errorString().isEmpty());
  EXPECT_EQ(player.duration(), mediaAt(0));
  int ends = 0;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] { ++ends; });
  player.play();
  ASSERT_TRUE(runUntil([&] { return ends > 0; }, kPatienceMs));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace korvane
