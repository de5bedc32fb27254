#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "capture/app_state.h"
#include "capture/audio_level_meter.h"
#include "capture/ios_devices.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "platform/media/audio_decoder.h"
#include "platform/pulse/microphone_capture.h"
#include "pulse_test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A device recording (it needs no display) whose microphone is the PulseAudio one.
class MicrophonePlatform : public CapturePlatform {
 public:
  explicit MicrophonePlatform(std::string server) : server_(std::move(server)) {}

  void refreshDisplays() override {}
  std::optional<ShareableDisplay> selectedDisplay() override { return std::nullopt; }
  ShareableContent shareableContent() override { return {}; }
  std::vector<ShareableWindow> excludedWindows(const std::vector<ShareableWindow>&) override { return {}; }
  std::optional<IOSDeviceInfo> iosDevice(const std::string& id) override {
    return IOSDeviceInfo{id, "Test iPhone", 0, 0};
  }
  std::unique_ptr<ScreenCaptureManager> makeScreenCapture(const CaptureSinks&) override { return nullptr; }
  std::unique_ptr<AudioCaptureManager> makeAudioCapture(const CaptureSinks& sinks) override {
    return std::make_unique<PulseMicrophoneCapture>(sinks.microphone, server_);
  }
  std::unique_ptr<WebcamCaptureManager> makeWebcamCapture(const CaptureSinks&) override { return nullptr; }
  std::unique_ptr<IOSCaptureManager> makeIOSCapture(const CaptureSinks&) override {
    return std::make_unique<Device>();
  }
  std::unique_ptr<CursorTracker> makeCursorTracker(const CaptureSinks&) override { return nullptr; }
  std::unique_ptr<InputEventTracker> makeInputEventTracker(const CaptureSinks&) override { return nullptr; }

 private:
  struct Device : IOSCaptureManager {
    void startCapture(const std::string&) override {}
    void stopCapture() override {}
    void setPaused(bool) override {}
  };
  std::string server_;
};

using test::ScopedDataHome;

// The recording engine feeds the microphone into its file and its level meter through the
// sinks, and its pause reaches the microphone: the paused span is silence in the file.
TEST(RecordingMicrophone, TheEngineRecordsTheChosenInputAndItsPause) {
  test::TestPulseDaemon daemon({"module-sine-source source_name=korvane_sine rate=16000 frequency=300"});
  ScopedDataHome home;
  AppState state;
  state.setCaptureMode(CaptureMode::iosDevice);
  state.setSelectedIOSDeviceID(std::string("device"));
  state.setMicrophoneEnabled(true);
  state.setMicrophoneDeviceID(std::string("korvane_sine"));
  MicrophonePlatform platform(daemon.server());
  RecordingEngine engine(state, platform);
  engine.startRecording();
  auto* microphone = dynamic_cast<PulseMicrophoneCapture*>(engine.audioCaptureManager());
  ASSERT_TRUE(microphone);
  // The source's first burst (two seconds) has come.
  ASSERT_TRUE(test::waitFor([&] { return microphone->framesCaptured() >= 32000; }));
  ASSERT_TRUE(test::waitFor([&] { return engine.microphoneLevel().blockCount() > 0; }));
  EXPECT_GT(engine.microphoneLevel().takePeak(), 0.2f);

  engine.pauseRecording();
  const std::int64_t pausedAt = microphone->framesCaptured();
  // The sine source renders two seconds at a time: wait for one burst to come while paused.
  ASSERT_TRUE(test::waitFor([&] { return microphone->framesCaptured() > pausedAt; }));
  // Counted before resuming: a block that comes in between is dropped and lies after this
  // mark. Counted after, a block recorded in between would be sound inside the span checked
  // for silence below.
  const std::int64_t resumedAt = microphone->framesCaptured();
  engine.resumeRecording();
  ASSERT_TRUE(test::waitFor([&] { return microphone->framesCaptured() > resumedAt; }));
  const std::optional<fs::path> folder = engine.stopRecording();
  ASSERT_TRUE(folder);

  media::AudioFormat format;
  format.sampleRate = 16000;
  format.channels = 1;
  auto decoder = media::AudioDecoder::open(*folder / "recording" / SessionWriter::micFilename, format);
  ASSERT_TRUE(decoder) << decoder.error().message;
  EXPECT_EQ(decoder->sourceSampleRate(), 16000);
  std::vector<float> samples;
  media::AudioBuffer buffer;
  for (auto more = decoder->read(buffer); more && *more; more = decoder->read(buffer))
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.begin() + buffer.frameCount);
  EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(microphone->framesCaptured()), 1600);
  // The burst that came while paused is silence, in its place.
  const auto from = static_cast<std::size_t>(pausedAt + 800);
  const auto to = static_cast<std::size_t>(resumedAt - 800);
  ASSERT_LT(to, samples.size());
  float paused = 0, before = 0;
  for (std::size_t i = from; i < to; ++i) paused = std::max(paused, std::fabs(samples[i]));
  for (std::size_t i = 800; i + 800 < static_cast<std::size_t>(pausedAt); ++i)
    before = std::max(before, std::fabs(samples[i]));
  EXPECT_LT(paused, 0.01f);
  EXPECT_GT(before, 0.2f);
}

// The microphone unplugged in the middle of a recording (its source taken off the server):
// the engine tells at once and the recording goes on; the microphone file keeps its sound and
// runs on in silence to the end of the recording.
TEST(RecordingMicrophone, AnUnpluggedMicrophoneIsToldAndItsFileRunsToTheEnd) {
  test::TestPulseDaemon daemon({"module-sine-source source_name=korvane_sine rate=16000 frequency=300"});
  ScopedDataHome home;
  AppState state;
  state.setCaptureMode(CaptureMode::iosDevice);
  state.setSelectedIOSDeviceID(std::string("device"));
  state.setMicrophoneEnabled(true);
  state.setMicrophoneDeviceID(std::string("korvane_sine"));
  MicrophonePlatform platform(daemon.server());
  RecordingEngine engine(state, platform);
  std::vector<std::string> told;
  engine.onInputLost = [&](const std::string& message) { told.push_back(message); };
  engine.startRecording();
  auto* microphone = dynamic_cast<PulseMicrophoneCapture*>(engine.audioCaptureManager());
  ASSERT_TRUE(microphone);
  ASSERT_TRUE(test::waitFor([&] { return microphone->framesCaptured() >= 16000; }));

  ASSERT_TRUE(test::unplugSource(daemon.server(), "korvane_sine"));
  const std::int64_t unpluggedNs = uptimeNanoseconds();
  ASSERT_TRUE(test::waitFor([&] {
    QCoreApplication::processEvents();
    return !told.empty();
  }));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("The microphone was disconnected: ", 0), 0u) << told[0];
  EXPECT_TRUE(state.isRecording());
  // The recording runs on for two seconds past all the sound the source gave (the sine source
  // renders ahead of time, in bursts of up to two seconds).
  const auto given =
      static_cast<std::int64_t>(static_cast<double>(microphone->framesCaptured()) / 16000 * 1e9);
  ASSERT_TRUE(test::waitFor([&] {
    QCoreApplication::processEvents();
    return uptimeNanoseconds() >= unpluggedNs + given + 2'000'000'000;
  }));
  const std::optional<fs::path> folder = engine.stopRecording();
  ASSERT_TRUE(folder);

  const RecordingSession session = readRecordingSessionFile(*folder / "recording" / "metadata.json");
  ASSERT_EQ(session.sessions.size(), 1u);
  media::AudioFormat format;
  format.sampleRate = 16000;
  format.channels = 1;
  auto decoder = media::AudioDecoder::open(*folder / "recording" / SessionWriter::micFilename, format);
  ASSERT_TRUE(decoder) << decoder.error().message;
  std::vector<float> samples;
  media::AudioBuffer buffer;
  for (auto more = decoder->read(buffer); more && *more; more = decoder->read(buffer))
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.begin() + buffer.frameCount);
  // The file reaches the end of the recording. (It begins with the microphone's first block,
  // which the sine source, reporting what it renders ahead as latency, dates up to two seconds
  // before the start: it may be that much longer.)
  EXPECT_GE(static_cast<double>(samples.size()) / 16000, session.sessions[0].durationMs / 1000 - 0.3);
  float first = 0, last = 0;
  for (std::size_t i = 800; i < 16000 && i < samples.size(); ++i)
    first = std::max(first, std::fabs(samples[i]));
  for (std::size_t i = samples.size() > 16000 ? samples.size() - 16000 : 0; i < samples.size(); ++i)
    last = std::max(last, std::fabs(samples[i]));
  EXPECT_GT(first, 0.2f);
  EXPECT_LT(last, 0.01f);
}

}  // namespace
}  // namespace korvane
