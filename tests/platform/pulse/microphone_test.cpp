#include "platform/pulse/microphone_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "capture/audio_level_monitor.h"
#include "capture/recording_clock.h"
#include "capture/session_writer.h"
#include "platform/media/audio_decoder.h"
#include "platform/pulse/audio_input_devices.h"
#include "platform/pulse/level_stream.h"
#include "pulse_test_support.h"

namespace korvane {
namespace {

using test::TempDir;
using test::TestPulseDaemon;
using test::waitFor;

constexpr int kSineRate = 22050;

// A daemon with a sine source (a real input at 22.05 kHz mono), a silent input and a null
// sink, whose monitor is no input.
std::vector<std::string> inputs() {
  return {"module-sine-source source_name=korvane_sine rate=" + std::to_string(kSineRate) + " frequency=440",
          "module-null-source source_name=korvane_silence"};
}

// Notes when the first block came and how many did.
class BlockProbe : public AudioSink {
 public:
  void writeAudioSample(const CapturedAudio& audio) override {
    std::int64_t none = -1;
    firstNs.compare_exchange_strong(none, audio.uptimeNs);
    ++blocks;
  }
  std::atomic<std::int64_t> firstNs{-1};
  std::atomic<int> blocks{0};
};

void waitSeconds(std::int64_t fromNs, double seconds) {
  ASSERT_TRUE(
      waitFor([&] { return uptimeNanoseconds() >= fromNs + static_cast<std::int64_t>(seconds * 1e9); }));
}

double peakBetween(const std::vector<float>& samples, int rate, double from, double to) {
  const auto a = static_cast<std::size_t>(std::max(0.0, from * rate));
  const auto b = std::min(samples.size(), static_cast<std::size_t>(to * rate));
  float peak = 0;
  for (std::size_t i = a; i < b; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

bool processEventsUntil(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(std::chrono::seconds{60});
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

TEST(AudioInputs, ListsRealSourcesWithoutMonitors) {
  TestPulseDaemon daemon(inputs());
  const auto devices = availableInputDevices(daemon.server());
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"korvane_sine", "korvane_silence"}));
  const auto sine = inputDevice("korvane_sine", daemon.server());
  ASSERT_TRUE(sine);
  EXPECT_EQ(sine->sampleRate, kSineRate);
  EXPECT_EQ(sine->channels, 1);
  EXPECT_FALSE(sine->name.empty());
  EXPECT_TRUE(defaultInputDevice(daemon.server()));
}

TEST(AudioInputs, NoInputMeansNoListNoMicrophoneAndNoMeter) {
  TestPulseDaemon daemon({});  // only the null sink and its monitor
  EXPECT_TRUE(availableInputDevices(daemon.server()).empty());
  EXPECT_FALSE(defaultInputDevice(daemon.server()));
  auto probe = std::make_shared<BlockProbe>();
  PulseMicrophoneCapture microphone(probe, daemon.server());
  EXPECT_NO_THROW(microphone.startCapture(std::nullopt));  // skipped: the recording goes on
  EXPECT_FALSE(microphone.input());
  microphone.stopCapture();
  EXPECT_FALSE(PulseLevelStream(std::nullopt, probe, daemon.server()).deviceID());
  // Without a server there is nothing at all.
  EXPECT_TRUE(availableInputDevices("unix:/nonexistent/korvane-pulse").empty());
  PulseMicrophoneCapture unreachable(probe, "unix:/nonexistent/korvane-pulse");
  EXPECT_THROW(unreachable.startCapture(std::nullopt), std::runtime_error);
}

TEST(PulseMicrophoneCapture, GainIsLimitedToFullScale) {
  std::vector<float> samples = {0.8f,
                                0.5f,
                                -0.5f,
                                -0.9f,
                                1e30f,
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
  PulseMicrophoneCapture::applyGain(samples);
  const std::vector<float> expected = {1.0f, 0.7f, -0.7f, -1.0f, 1.0f, -1.0f, 0.0f};
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], expected[i], 1e-6) << i;
}

// The longest stretch of silence in `samples` (seconds from the start, and its length).
std::pair<double, double> longestSilence(const std::vector<float>& samples, int rate) {
  std::size_t best = 0, bestStart = 0, run = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    run = std::fabs(samples[i]) < 0.01f ? run + 1 : 0;
    if (run > best) {
      best = run;
      bestStart = i + 1 - run;
    }
  }
  return {static_cast<double>(bestStart) / rate, static_cast<double>(best) / rate};
}

// The chosen source is recorded into the microphone file at its own rate and channels,
// without touching the server's default. A pause leaves silence in the file where the
// dropped sound was, so the file keeps every frame's place against the movie. (The sine
// source renders two seconds at a time, ahead of real time: a pause of 2.5 s drops at least
// one such burst.)
TEST(PulseMicrophoneCapture, RecordsTheChosenSourceAndFillsAPauseWithSilence) {
  TestPulseDaemon daemon(inputs());
  const auto defaultBefore = defaultInputDevice(daemon.server());
  ASSERT_TRUE(defaultBefore);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  PulseMicrophoneCapture microphone(SessionWriter::sinks(writer).microphone, daemon.server());
  microphone.startCapture("korvane_sine");
  ASSERT_TRUE(microphone.input());
  EXPECT_EQ(microphone.input()->id, "korvane_sine");
  ASSERT_TRUE(waitFor([&] { return microphone.framesCaptured() >= kSineRate / 2; }));

  microphone.setPaused(true);
  const std::int64_t pausedAt = microphone.framesCaptured();
  waitSeconds(uptimeNanoseconds(), 2.5);
  // A busy machine can hold the source's bursts back: the pause lasts until at least half a
  // second of sound has come, and been dropped, while paused.
  ASSERT_TRUE(waitFor([&] { return microphone.framesCaptured() >= pausedAt + kSineRate / 2; }));
  microphone.setPaused(false);
  const std::int64_t resumed = microphone.framesCaptured();
  ASSERT_TRUE(waitFor([&] { return microphone.framesCaptured() > resumed; }));
  microphone.stopCapture();
  writer->finalize(0, 0, 0);

  EXPECT_EQ(defaultInputDevice(daemon.server()), defaultBefore);
  const auto file = dir.path() / "recording" / SessionWriter::micFilename;
  media::AudioFormat format;
  format.sampleRate = kSineRate;
  format.channels = 1;
  auto decoder = media::AudioDecoder::open(file, format);
  ASSERT_TRUE(decoder) << decoder.error().message;
  EXPECT_EQ(decoder->sourceSampleRate(), kSineRate);
  EXPECT_EQ(decoder->sourceChannels(), 1);
  std::vector<float> samples;
  media::AudioBuffer buffer;
  for (auto more = decoder->read(buffer); more && *more; more = decoder->read(buffer))
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.begin() + buffer.frameCount);

  // Every frame the source gave has its place: the dropped ones as silence.
  EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(microphone.framesCaptured()),
              0.1 * kSineRate);
  const auto [silenceAt, silence] = longestSilence(samples, kSineRate);
  EXPECT_GE(silence, 0.5);
  EXPECT_GT(peakBetween(samples, kSineRate, 0, silenceAt), 0.2);
  EXPECT_GT(peakBetween(samples, kSineRate, silenceAt + silence, 1e9), 0.2);
}

TEST(PulseMicrophoneCapture, AnInputThatIsGoneFallsBackToTheDefault) {
  TestPulseDaemon daemon(inputs());
  PulseMicrophoneCapture microphone(std::make_shared<BlockProbe>(), daemon.server());
  microphone.startCapture("unplugged");
  ASSERT_TRUE(microphone.input());
  EXPECT_EQ(microphone.input()->id, defaultInputDevice(daemon.server())->id);
  microphone.stopCapture();
}

// The meter rises on the sine source, and a change of input rebuilds its stream: on the
// silent input it falls back to nothing.
TEST(AudioLevelMonitor, RisesOnAnInputAndFollowsAChangeOfInput) {
  TestPulseDaemon daemon(inputs());
  AudioLevelMonitor monitor(PulseLevelStream::factory(daemon.server()));
  monitor.start(std::string("korvane_sine"));
  EXPECT_TRUE(monitor.isMonitoring());
  EXPECT_EQ(AudioLevelMonitor::meteredDeviceID(), "korvane_sine");
  ASSERT_TRUE(processEventsUntil([&] { return monitor.level() > 0.2f; }));

  monitor.start(std::string("korvane_silence"));
  EXPECT_EQ(AudioLevelMonitor::meteredDeviceID(), "korvane_silence");
  ASSERT_TRUE(processEventsUntil([&] { return monitor.level() < 0.01f; }));
  // It stays there: what it measures now is the silent input.
  const std::int64_t now = uptimeNanoseconds();
  ASSERT_TRUE(processEventsUntil([&] { return uptimeNanoseconds() > now + 300'000'000; }));
  EXPECT_LT(monitor.level(), 0.01f);

  monitor.stop();
  EXPECT_EQ(monitor.level(), 0.0f);
  EXPECT_TRUE(AudioLevelMonitor::meteredDeviceID());  // the shared stream runs on
  AudioLevelMonitor::shutdown();
  EXPECT_FALSE(AudioLevelMonitor::meteredDeviceID());
}

// A sound server that restarts (as PulseAudio or PipeWire does after an update or a crash)
// takes the meter's stream with it; the meter comes back once the server is there again, on
// the same input, without a new start.
TEST(AudioLevelMonitor, ReconnectsWhenTheServerComesBack) {
  TestPulseDaemon daemon(inputs());
  AudioLevelMonitor monitor(PulseLevelStream::factory(daemon.server()));
  monitor.start(std::string("korvane_sine"));
  ASSERT_TRUE(processEventsUntil([&] { return monitor.level() > 0.2f; }));

  daemon.stop();
  ASSERT_TRUE(processEventsUntil([&] { return monitor.level() < 0.01f; }));
  EXPECT_TRUE(monitor.isMonitoring());
  daemon.start();
  ASSERT_TRUE(processEventsUntil([&] { return monitor.level() > 0.2f; }));
  EXPECT_EQ(AudioLevelMonitor::meteredDeviceID(), "korvane_sine");
  monitor.stop();
  AudioLevelMonitor::shutdown();
}

}  // namespace
}  // namespace korvane
