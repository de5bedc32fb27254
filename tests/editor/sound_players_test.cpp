// The click and key sounds of playback: the synthesised click and its cached
// file, and the players' choice of sample, voice and gain.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

#include "codetyping/typing_sounds.h"
#include "editor/sound_players.h"
#include "platform/media/caf_file.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

// Keeps the sounds and records every play (voice, sound, gain).
class RecordingVoices final : public media::SoundVoices {
 public:
  int sampleRate() const override { return 48000; }
  int addSound(std::vector<float> mono) override {
    sounds.push_back(std::move(mono));
    return static_cast<int>(sounds.size()) - 1;
  }
  int addVoice() override { return voices++; }
  void play(int voice, int sound, float gain) override { plays.emplace_back(voice, sound, gain); }

  std::vector<std::vector<float>> sounds;
  int voices = 0;
  std::vector<std::tuple<int, int, float>> plays;
};

TEST(ClickSound, SynthesisedSamples) {
  const std::vector<float> click = synthesizeClickSound();
  ASSERT_EQ(click.size(), 529u);
  EXPECT_NEAR(click[0], 0.4322, 1e-4);
  EXPECT_NEAR(click[1], -0.1353, 1e-4);
  EXPECT_NEAR(click[2], -0.3972, 1e-4);
  const auto [low, high] = std::minmax_element(click.begin(), click.end());
  EXPECT_EQ(high - click.begin(), 17);
  EXPECT_NEAR(*high, 0.9995, 1e-4);
  EXPECT_EQ(low - click.begin(), 58);
  EXPECT_NEAR(*low, -0.790, 1e-3);
}

TEST(ClickSound, CacheFileIsWrittenCheckedAndRenewedWhenDamaged) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "Velmora" / "mouse_click_v2.caf";
  ASSERT_TRUE(ensureClickSoundFile(file));
  EXPECT_EQ(media::decodedFrameCount(file, kClickSoundRate).value(), 529);
  EXPECT_EQ(decodeMonoSound(file, kClickSoundRate), synthesizeClickSound());

  // A whole file is kept as it is.
  const auto written = std::filesystem::last_write_time(file);
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  ASSERT_TRUE(ensureClickSoundFile(file));
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));

  // Cut short, or not audio at all: written anew, and no temporary file stays behind.
  for (const auto& damage : {std::function<void()>([&] { std::filesystem::resize_file(file, 600); }),
                             std::function<void()>([&] { std::ofstream(file) << "not a sound"; })}) {
    damage();
    ASSERT_TRUE(ensureClickSoundFile(file));
    EXPECT_EQ(media::decodedFrameCount(file, kClickSoundRate).value(), 529);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Velmora"), {}), 1);

  // A folder that cannot be made: no file, and a player stays silent.
  std::ofstream(dir / "blocked") << "";
  EXPECT_FALSE(ensureClickSoundFile(dir / "blocked" / "mouse_click_v2.caf"));
  auto voices = std::make_shared<RecordingVoices>();
  MouseClickSoundPlayer silent(voices, dir / "blocked" / "mouse_click_v2.caf");
  silent.play(1.0);
  EXPECT_TRUE(voices->plays.empty());
}

TEST(ClickSound, SixVoicesInTurnAtTheCappedVolume) {
  test::TempDir dir;
  auto voices = std::make_shared<RecordingVoices>();
  MouseClickSoundPlayer player(voices, dir / "click.caf");
  ASSERT_EQ(voices->voices, 6);
  ASSERT_EQ(voices->sounds.size(), 1u);
  EXPECT_NEAR(static_cast<double>(voices->sounds[0].size()), 529.0 * 48000 / 44100, 2);
  player.play(0.0);  // nothing, and the turn does not move
  player.play(-1.0);
  player.play(std::nan(""));
  for (int i = 0; i < 7; ++i) player.play(i == 0 ? 0.5 : 2.0);
  ASSERT_EQ(voices->plays.size(), 7u);
  EXPECT_EQ(voices->plays[0], std::make_tuple(0, 0, 0.3f));
  EXPECT_EQ(voices->plays[1], std::make_tuple(1, 0, 0.6f));
  EXPECT_EQ(std::get<0>(voices->plays[6]), 0);  // the seventh restarts the first
}

TEST(TypingSounds, SamplesVoicesAndVolumes) {
  test::TempDir dir;
  const codetyping::TypingSounds sounds({}, dir / "cache");
  ASSERT_EQ(sounds.sampleFiles().size(), 5u);
  EXPECT_EQ(sounds.sampleForSeed(7), 2);
  EXPECT_EQ(sounds.sampleForSeed(10), 0);

  auto voices = std::make_shared<RecordingVoices>();
  CodeTypingSoundPlayer player(voices, sounds.sampleFiles());
  ASSERT_EQ(voices->voices, 20);
  player.play(0, 1.0);
  player.play(5, 2.0);
  player.play(7, 0.5);
  player.play(-1, -1.0);
  player.play(-1, 1.0);
  // Sample 1 on its first and second voice, sample 3, then the samples in turn.
  const std::vector<std::tuple<int, int, float>> expected{
      {0, 0, 0.35f}, {1, 0, 0.35f}, {8, 2, 0.175f}, {2, 0, 0.0f}, {4, 1, 0.35f}};
  EXPECT_EQ(voices->plays, expected);
  // Five quick plays of one sample use its four voices and restart the first.
  for (int i = 0; i < 2; ++i) player.play(5, 1.0);
  EXPECT_EQ(std::get<0>(voices->plays.back()), 0);

  // A resource folder's own sample comes first; a number found nowhere is synthesised.
  std::filesystem::create_directories(dir / "res" / "Sounds");
  std::filesystem::copy_file(sounds.sampleFiles()[4], dir / "res" / "Sounds" / "keystroke_2.caf");
  const codetyping::TypingSounds withResources({dir / "res"}, dir / "cache2");
  EXPECT_EQ(withResources.sampleFiles()[1], dir / "res" / "Sounds" / "keystroke_2.caf");
  EXPECT_EQ(withResources.sampleFiles()[0], dir / "cache2" / "keystroke_1.caf");
  EXPECT_TRUE(codetyping::TypingSounds({}, {}).sampleFiles().empty());
}

}  // namespace
}  // namespace korvane
