// The click and key sounds of playback in the editor the application builds: heard on a
// PulseAudio null sink while a project with typed code and clicks plays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_parts.h"
#include "editor/editor_fixture.h"
#include "platform/pulse/pulse_test_support.h"
#include "platform/pulse/system_audio.h"
#include "support/memory_sinks.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The loudest sample the sink's monitor heard in the blocks from `first` on.
float peakSince(const test::MemoryAudioSink& sink, std::size_t first) {
  float peak = 0;
  const auto blocks = sink.blocks();
  for (std::size_t i = first; i < blocks.size(); ++i) {
    for (float v : blocks[i].interleaved) peak = std::max(peak, std::abs(v));
  }
  return peak;
}

TEST(PlaybackSounds, TypingAndClicksOfThePlayingProjectReachTheSink) {
  test::TestPulseDaemon daemon({});
  // The sounds play on the default server, as on a desktop; the tests after this one (and the
  // programs they start) have the server they had before.
  struct Restore {
    std::optional<std::string> before;
    ~Restore() { before ? setenv("PULSE_SERVER", before->c_str(), 1) : unsetenv("PULSE_SERVER"); }
  };
  const char* const given = std::getenv("PULSE_SERVER");
  const Restore restore{given ? std::optional<std::string>(given) : std::nullopt};
  ASSERT_EQ(setenv("PULSE_SERVER", daemon.server().c_str(), 1), 0);
  auto heard = std::make_shared<test::MemoryAudioSink>();
  SystemAudioCapture monitor(daemon.server(), heard);
  monitor.start();

  test::TempDir dir;
  test::writeMovie(dir / "session" / "recording" / "channel-2-display-0.mov", 6.0);
  auto opened = test::openEditor(dir / "session", [](EditorServices& services) {
    EditorServices standard = app::standardEditorServices();
    standard.makePlayer = services.makePlayer;
    standard.writeThumbnail = nullptr;
    services = std::move(standard);
  });
  EditorState& state = *opened->state;
  const auto play = [&](double from, double seconds) {
    state.seek(from);
    state.togglePlayPause();
    ASSERT_TRUE(state.clock().isPlaying());
    for (double done = 0; done < seconds; done += 1.0 / 120) opened->players.advanceAll(1.0 / 120, 1.0 / 120);
    state.togglePlayPause();
  };

  // Code typing with its key sound on; the click volume left at its default of 0.
  CodeTypingRegionModel region;
  region.startTime = 1.0;
  region.endTime = 2.0;
  region.soundEnabled = true;
  region.soundVolume = 1.0;
  state.setCodeTypingRegions({region});
  state.setCodeTypingSchedules({{region.id, {{0.1, 1, {}}, {0.3, 2, {}}, {0.5, 3, {}}}}});
  state.setCodeTypingDisplayCode({{region.id, "abc"}});
  std::size_t before = heard->blocks().size();
  play(0.5, 1.0);
  EXPECT_TRUE(test::waitFor([&] { return peakSince(*heard, before) > 0.05f; })) << "key sounds";

  // Clicks at the click volume, with no typing.
  state.setCodeTypingRegions({});
  state.setTelemetryStart(0);
  state.setTelemetryDuration(state.clock().duration() * 1000);
  MouseClickEvent click;
  click.processTimeMs = 3500;
  click.x = click.y = 10;
  state.setMouseClicks({click});
  state.setClickSoundVolume(1.0);
  // The key sounds have died away before the clicks are listened for.
  ASSERT_TRUE(test::waitFor([&] {
    const auto blocks = heard->blocks();
    return blocks.size() > before + 10 && peakSince(*heard, blocks.size() - 5) < 0.01f;
  }));
  before = heard->blocks().size();
  play(3.0, 1.0);
  EXPECT_TRUE(test::waitFor([&] { return peakSince(*heard, before) > 0.05f; })) << "click sound";
  monitor.stop();
}

}  // namespace
}  // namespace korvane
