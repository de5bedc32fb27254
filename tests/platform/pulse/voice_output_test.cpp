// Playback's click and key sounds: the voice mixer, and its PulseAudio
// output heard on the test server's null sink.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/pulse/system_audio.h"
#include "platform/pulse/voice_output.h"
#include "pulse_test_support.h"
#include "support/memory_sinks.h"

namespace korvane {
namespace {

TEST(VoiceMixer, VoicesSoundTogetherRestartAndSaturate) {
  VoiceMixer mixer(48000);
  const int a = mixer.addSound({0.25f, 0.25f, 0.25f, 0.25f});
  const int b = mixer.addSound({0.5f, 0.5f});
  const int v1 = mixer.addVoice();
  const int v2 = mixer.addVoice();
  mixer.play(v1, a, 1.0f);
  mixer.play(v2, b, 0.5f);
  mixer.play(7, a, 1.0f);  // no such voice
  std::vector<float> out(6);
  mixer.mix(out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f}));
  EXPECT_EQ(mixer.soundingVoices(), 1);
  mixer.play(v1, b, 4.0f);  // restarts from the beginning, clamped to full scale
  mixer.mix(out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(mixer.soundingVoices(), 0);
}

TEST(PulseVoiceOutput, PlayedSoundReachesTheSink) {
  test::TestPulseDaemon daemon({});
  const std::string& server = daemon.server();
  auto recorded = std::make_shared<test::MemoryAudioSink>();
  SystemAudioCapture monitor(server, recorded);
  monitor.start();
  PulseVoiceOutput output(server);
  std::vector<float> tone(4800);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
  const int sound = output.addSound(tone);
  const int voice = output.addVoice();
  ASSERT_TRUE(output.start());
  output.play(voice, sound, 1.0f);
  auto peak = [&] {
    float p = 0;
    for (const auto& block : recorded->blocks())
      for (float v : block.interleaved) p = std::max(p, std::abs(v));
    return p;
  };
  EXPECT_TRUE(test::waitFor([&] { return peak() > 0.4f; }));
  EXPECT_TRUE(test::waitFor([&] { return output.mixer().soundingVoices() == 0; }));
  output.stop();
  monitor.stop();

  PulseVoiceOutput unreachable("unix:/nonexistent/korvane-pulse");
  EXPECT_FALSE(unreachable.start());
}

}  // namespace
}  // namespace korvane
