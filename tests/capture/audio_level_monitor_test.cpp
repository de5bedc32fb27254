#include "capture/audio_level_monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// A level stream the test feeds by hand.
class HandFedStream : public LevelStream {
 public:
  HandFedStream(std::optional<std::string> id, std::shared_ptr<AudioSink> sink)
      : id_(std::move(id)), sink_(std::move(sink)) {}
  std::optional<std::string> deviceID() const override { return id_; }
  void feed(std::vector<float> peaks) { sink_->writeAudioSample(CapturedAudio{peaks, 30, 1, 0}); }

 private:
  std::optional<std::string> id_;
  std::shared_ptr<AudioSink> sink_;
};

struct Streams {
  std::vector<std::optional<std::string>> opened;
  HandFedStream* current = nullptr;
  LevelStreamFactory factory() {
    return [this](const std::optional<std::string>& id, std::shared_ptr<AudioSink> sink) {
      opened.push_back(id);
      auto stream = std::make_unique<HandFedStream>(id, std::move(sink));
      current = stream.get();
      return stream;
    };
  }
};

class AudioLevelMonitorTest : public ::testing::Test {
 protected:
  void TearDown() override { AudioLevelMonitor::shutdown(); }
  Streams streams;
};

// A full-scale peak falls by 0.7 per poll: below 0.01 after 13 silent polls, not after 12.
// Samples beyond full scale read as exactly 1.
TEST_F(AudioLevelMonitorTest, JumpsUpAndDecaysByPoll) {
  AudioLevelMonitor monitor(streams.factory());
  monitor.start(std::nullopt);
  ASSERT_TRUE(streams.current);
  streams.current->feed({0.2f, 3.5f, -0.1f});
  monitor.poll();
  EXPECT_EQ(monitor.level(), 1.0f);
  for (int i = 0; i < 12; ++i) monitor.poll();
  EXPECT_GT(monitor.level(), 0.01f);
  monitor.poll();
  EXPECT_LT(monitor.level(), 0.01f);
  streams.current->feed({0.5f});
  monitor.poll();
  EXPECT_FLOAT_EQ(monitor.level(), 0.5f);

  monitor.stop();
  EXPECT_EQ(monitor.level(), 0.0f);
  EXPECT_FALSE(monitor.isMonitoring());
}

// The same input again changes nothing; another input gets a stream of its own, and what the
// old one collected is not shown for it.
TEST_F(AudioLevelMonitorTest, AChangeOfInputRebuildsTheStream) {
  AudioLevelMonitor monitor(streams.factory());
  monitor.start(std::string("a"));
  monitor.start(std::string("a"));
  EXPECT_EQ(streams.opened.size(), 1u);
  streams.current->feed({0.9f});
  monitor.start(std::string("b"));
  EXPECT_EQ(streams.opened, (std::vector<std::optional<std::string>>{"a", "b"}));
  EXPECT_EQ(AudioLevelMonitor::meteredDeviceID(), "b");
  monitor.poll();
  EXPECT_EQ(monitor.level(), 0.0f);
  // A monitor stopped and started again on the input the stream measures reuses it.
  monitor.stop();
  monitor.start(std::string("b"));
  EXPECT_EQ(streams.opened.size(), 2u);
}

TEST_F(AudioLevelMonitorTest, AStreamThatFailsIsTriedAgainAtTheNextStart) {
  int attempts = 0;
  AudioLevelMonitor monitor(
      [&](const std::optional<std::string>&, std::shared_ptr<AudioSink>) -> std::unique_ptr<LevelStream> {
        if (++attempts == 1) throw std::runtime_error("no server");
        return std::make_unique<HandFedStream>("x", nullptr);
      });
  monitor.start(std::nullopt);
  EXPECT_TRUE(monitor.isMonitoring());
  EXPECT_FALSE(AudioLevelMonitor::meteredDeviceID());
  monitor.stop();
  monitor.start(std::nullopt);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(AudioLevelMonitor::meteredDeviceID(), "x");
}

}  // namespace
}  // namespace korvane
