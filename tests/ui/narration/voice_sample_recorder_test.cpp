// "Record…" records a voice sample through our PulseAudio layer: the chosen input, one channel
// at 24 kHz, written as a WAV file; without an input, or with nothing recorded, it says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "narration/narration_concatenator.h"
#include "platform/pulse/pulse_test_support.h"
#include "ui/narration/voice_sample_recorder.h"

namespace korvane::test {
namespace {

TEST(VoiceSampleRecorder, RecordsTheChosenInputAt24kHzMono) {
  TestPulseDaemon daemon({"module-sine-source source_name=korvane_sine rate=22050 frequency=440",
                          "module-null-source source_name=korvane_silence"});
  TempDir dir;
  ui::PulseVoiceSampleRecorder recorder(daemon.server());
  std::vector<std::string> ids;
  for (const AudioDeviceInfo& input : recorder.microphones()) ids.push_back(input.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"korvane_sine", "korvane_silence"})) << "no monitor of an output";
  EXPECT_THROW(recorder.write(dir / "none.wav"), std::runtime_error) << "nothing recorded yet";

  recorder.start("korvane_sine");
  ASSERT_TRUE(waitFor([&] { return recorder.seconds() >= 0.5; }));
  recorder.stop();
  const double seconds = recorder.seconds();
  recorder.write(dir / "sample.wav");
  const auto sample = narration::NarrationConcatenator::readMono(dir / "sample.wav");
  EXPECT_EQ(sample.sampleRate, 24000);
  EXPECT_EQ(static_cast<double>(sample.samples.size()), seconds * 24000);
  float peak = 0;
  for (float v : sample.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f) << "the sine source was recorded";
}

TEST(VoiceSampleRecorder, WithoutAnInputItSaysSo) {
  TestPulseDaemon daemon({});
  ui::PulseVoiceSampleRecorder recorder(daemon.server());
  EXPECT_TRUE(recorder.microphones().empty());
  try {
    recorder.start(std::nullopt);
    ADD_FAILURE() << "started without an input";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No microphone is connected.");
  }
}

}  // namespace
}  // namespace korvane::test
