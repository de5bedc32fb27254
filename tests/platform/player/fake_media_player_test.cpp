#include "platform/player/fake_media_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using Call = FakeMediaPlayer::Call;
using media::MediaTime;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const MediaTime kTick{20, 600};     // 1/30 s
const MediaTime kSecond{600, 600};  // 1 s

MediaTime at(double seconds) {
  return MediaTime::fromSeconds(seconds);
}

// Collects the times an observer was called with.
struct Recorder {
  std::vector<double> times;
  MediaPlayer::TimeCallback callback() {
    return [this](MediaTime time) { times.push_back(time.seconds()); };
  }
};

TEST(FakeMediaPlayer, PeriodicObserversFollowPlaybackTimeAtTheRate) {
  FakeMediaPlayer player(10.0);
  Recorder tick, second;
  player.addPeriodicTimeObserver(kTick, tick.callback());
  player.addPeriodicTimeObserver(kSecond, second.callback());
  player.play();
  player.advance(0);
  ASSERT_EQ(tick.times, std::vector<double>{0.0});  // the start
  tick.times.clear();
  second.times.clear();

  for (int i = 0; i < 30; ++i) player.advance(1.0 / 30);
  ASSERT_EQ(tick.times.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(tick.times[i], (i + 1) / 30.0, 1e-9);
  EXPECT_EQ(second.times, std::vector<double>{1.0});
  EXPECT_NEAR(player.currentSeconds(), 1.0, 1e-9);

  // At rate 2 the same playback time passes in half the wall time.
  tick.times.clear();
  player.setRate(2.0f);
  player.advance(0.5);
  EXPECT_EQ(tick.times.size(), 30u);
  EXPECT_NEAR(player.currentSeconds(), 2.0, 1e-9);
  EXPECT_EQ(second.times.back(), 2.0);

  // Paused, time stands still and only the stop is reported.
  player.pause();
  tick.times.clear();
  player.advance(5.0);
  EXPECT_EQ(tick.times, std::vector<double>{2.0});
  EXPECT_NEAR(player.currentSeconds(), 2.0, 1e-9);
}

TEST(FakeMediaPlayer, RateIsClampedNeverNegativeAndNeverStartsPlayback) {
  struct Case {
    float asked;
    float expected;
  };
  const Case cases[] = {
      {2.0f, 2.0f},
      {8.0f, 4.0f},
      {0.25f, 0.25f},
      {0.1f, 0.25f},
      {0.0f, 1.0f},  // ignored
      {-1.0f, 1.0f},
      {std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {std::numeric_limits<float>::infinity(), 1.0f},
  };
  for (const Case& c : cases) {
    FakeMediaPlayer player(5.0);
    player.setRate(c.asked);
    EXPECT_EQ(player.rate(), c.expected) << c.asked;
    EXPECT_FALSE(player.isPlaying()) << c.asked;
    player.advance(1.0);
    EXPECT_EQ(player.currentSeconds(), 0.0) << c.asked;
  }

  // A rate set while paused applies from the next play.
  FakeMediaPlayer player(5.0);
  player.setRate(0.5f);
  player.play();
  player.advance(1.0);
  EXPECT_NEAR(player.currentSeconds(), 0.5, 1e-9);
}

TEST(FakeMediaPlayer, VolumeAndMute) {
  FakeMediaPlayer player(1.0);
  player.setVolume(0.25f);
  EXPECT_EQ(player.volume(), 0.25f);
  player.setVolume(2.5f);  // gain above 1
  EXPECT_EQ(player.volume(), 2.5f);
  player.setVolume(5.0f);
  EXPECT_EQ(player.volume(), 3.0f);
  player.setVolume(-1.0f);
  EXPECT_EQ(player.volume(), 0.0f);
  player.setVolume(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(player.volume(), 0.0f);
  player.setVolume(2.0f);
  player.setMuted(true);
  EXPECT_TRUE(player.isMuted());
  EXPECT_EQ(player.volume(), 2.0f);  // mute keeps the volume
}

TEST(FakeMediaPlayer, SeeksClampToTheItemAndLandWithinTolerance) {
  FakeMediaPlayer player(10.0);
  player.seek(at(-3));
  EXPECT_EQ(player.currentTime(), at(0));
  player.seek(at(12));
  EXPECT_EQ(player.currentTime(), at(10));
  player.seek(MediaTime{1, 0});  // no timescale: not a time
  EXPECT_EQ(player.currentTime(), at(0));

  // A player that lands 0.3 s late lands at most the tolerance after the
  // target; with zero tolerance exactly on it.
  player.setSeekLandingOffset(0.3);
  player.seek(at(4), at(0.05), at(0.05));
  EXPECT_NEAR(player.currentSeconds(), 4.05, 1e-9);
  player.seek(at(4), at(0), at(0));
  EXPECT_EQ(player.currentTime(), at(4));
  player.seek(at(4));  // any tolerance
  EXPECT_NEAR(player.currentSeconds(), 4.3, 1e-9);
  player.setSeekLandingOffset(-0.3);
  player.seek(at(4), at(0.1), at(0.1));
  EXPECT_NEAR(player.currentSeconds(), 3.9, 1e-9);
  player.seek(at(0.1), at(1), at(1));  // never before the start
  EXPECT_EQ(player.currentSeconds(), 0.0);
}

TEST(FakeMediaPlayer, JumpsAreReportedFromTheLoopNotFromInsideTheCall) {
  FakeMediaPlayer player(10.0);
  Recorder recorder;
  player.addPeriodicTimeObserver(kTick, recorder.callback());
  player.seek(at(3), at(0), at(0));
  EXPECT_THAT(recorder.times, IsEmpty());
  player.advance(0);
  EXPECT_EQ(recorder.times, std::vector<double>{3.0});

  // While playing, a seek restarts the periodic schedule at the landing time.
  recorder.times.clear();
  player.play();
  player.advance(0.05);  // start at 3.0, tick at 3.0333
  player.seek(at(6), at(0), at(0));
  player.advance(1.0 / 30);
  EXPECT_EQ(recorder.times.size(), 4u);
  EXPECT_NEAR(recorder.times[0], 3.0, 1e-9);
  EXPECT_NEAR(recorder.times[1], 3.0 + 1.0 / 30, 1e-9);
  EXPECT_NEAR(recorder.times[2], 6.0, 1e-9);
  EXPECT_NEAR(recorder.times[3], 6.0 + 1.0 / 30, 1e-9);
}

TEST(FakeMediaPlayer, PlayingToTheEndStopsAndSignalsOnce) {
  FakeMediaPlayer player(1.0);
  int ends = 0;
  bool playingWhenSignalled = true;
  QObject::connect(&player, &MediaPlayer::didPlayToEnd, [&] {
    ++ends;
    playingWhenSignalled = player.isPlaying();
  });
  Recorder recorder;
  player.addPeriodicTimeObserver(kSecond, recorder.callback());
  player.play();
  player.advance(3.0);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(playingWhenSignalled);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.currentTime(), at(1.0));
  // Start, the periodic call at 1.0, then the stop at the end.
  EXPECT_EQ(recorder.times, (std::vector<double>{0.0, 1.0, 1.0}));
  player.advance(3.0);
  EXPECT_EQ(ends, 1);

  // Played again from the end, it ends again at once.
  player.play();
  player.advance(0);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(player.endCount(), 2);

  // A seek back from the end plays on.
  player.seek(at(0.5), at(0), at(0));
  player.play();
  player.advance(0.25);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_NEAR(player.currentSeconds(), 0.75, 1e-9);
  EXPECT_EQ(ends, 2);
}

TEST(FakeMediaPlayer, RemovedObserversStaySilent) {
  FakeMediaPlayer player(10.0);
  Recorder kept, removedBefore, removedByOther;
  int selfRemovingCalls = 0;
  TimeObserverToken self;
  const TimeObserverToken before = player.addPeriodicTimeObserver(kTick, removedBefore.callback());
  TimeObserverToken other;
  player.addPeriodicTimeObserver(kTick, [&](MediaTime) { player.removeTimeObserver(other); });
  other = player.addPeriodicTimeObserver(kTick, removedByOther.callback());
  self = player.addPeriodicTimeObserver(kTick, [&](MediaTime) {
    ++selfRemovingCalls;
    player.removeTimeObserver(self);
  });
  player.addPeriodicTimeObserver(kTick, kept.callback());
  EXPECT_EQ(player.timeObserverCount(), 5);

  player.play();
  player.removeTimeObserver(before);
  player.removeTimeObserver(before);               // twice: ignored
  player.removeTimeObserver(TimeObserverToken{});  // invalid: ignored
  player.advance(1.0);

  EXPECT_THAT(removedBefore.times, IsEmpty());
  EXPECT_THAT(removedByOther.times, IsEmpty());  // removed by an earlier callback of the same delivery
  EXPECT_EQ(selfRemovingCalls, 1);
  EXPECT_EQ(kept.times.size(), 31u);  // start + 30 ticks
  EXPECT_EQ(player.timeObserverCount(), 2);
}

TEST(FakeMediaPlayer, InvalidObserversAreRefused) {
  FakeMediaPlayer player(1.0);
  EXPECT_FALSE(player.addPeriodicTimeObserver(MediaTime{0, 600}, [](MediaTime) {}).isValid());
  EXPECT_FALSE(player.addPeriodicTimeObserver(MediaTime{-20, 600}, [](MediaTime) {}).isValid());
  EXPECT_FALSE(player.addPeriodicTimeObserver(MediaTime{20, 0}, [](MediaTime) {}).isValid());
  EXPECT_FALSE(player.addPeriodicTimeObserver(kTick, {}).isValid());
  EXPECT_EQ(player.timeObserverCount(), 0);
}

TEST(FakeMediaPlayer, SeekFromACallbackIsHonouredWithinTheSameAdvance) {
  // The editor skips trimmed spans by seeking from its tick.
  FakeMediaPlayer player(10.0);
  Recorder recorder;
  player.addPeriodicTimeObserver(kTick, [&](MediaTime time) {
    recorder.times.push_back(time.seconds());
    if (time.seconds() >= 2.0 && time.seconds() < 4.0) player.seek(at(4), at(0), at(0));
  });
  player.seek(at(1.9), at(0), at(0));
  player.play();
  player.advance(0.2);
  // 1.9 (start), ticks to 2.0 which jumps to 4.0, then on from 4.0.
  ASSERT_GE(recorder.times.size(), 5u);
  EXPECT_NEAR(recorder.times[3], 2.0, 1e-9);
  EXPECT_NEAR(recorder.times[4], 4.0, 1e-9);
  EXPECT_NEAR(player.currentSeconds(), 4.0 + 0.2 - 0.1, 1e-9);
}

TEST(FakeMediaPlayer, RecordsEveryCallAsAsked) {
  FakeMediaPlayer player(10.0);
  player.play();
  player.setRate(-1.0f);
  player.setVolume(0.5f);
  player.setMuted(true);
  player.seek(at(2), at(0.05), at(0.05));
  player.pause();
  EXPECT_THAT(player.calls(), ElementsAre(Call{Call::Kind::play}, Call{Call::Kind::setRate, -1.0},
                                          Call{Call::Kind::setVolume, 0.5}, Call{Call::Kind::setMuted, 1.0},
                                          Call{Call::Kind::seek, 2.0, 0.05, 0.05}, Call{Call::Kind::pause}));
  player.clearCalls();
  EXPECT_THAT(player.calls(), IsEmpty());
}

TEST(FakeMediaPlayerFactory, MakesPlayersWithTheFilesDurationAndKeepsThem) {
  test::TempDir dir;
  const auto wav = dir / "tone.wav";
  ASSERT_TRUE(test::writeWav(wav, 48000, 1, test::sineS16(48000, 72000, 440, 0.5)));
  FakeMediaPlayerFactory fakes;
  MediaPlayerFactory factory = fakes.factory();
  std::unique_ptr<MediaPlayer> tone = factory(wav, PlaybackMode::audio);
  std::unique_ptr<MediaPlayer> missing = factory(dir / "missing.m4a", PlaybackMode::clockOnly);
  EXPECT_EQ(tone->duration(), at(1.5));
  EXPECT_EQ(missing->duration(), at(0));
  ASSERT_EQ(fakes.made().size(), 2u);
  EXPECT_EQ(fakes.made()[1].mode, PlaybackMode::clockOnly);
  EXPECT_EQ(fakes.playerFor(wav), tone.get());

  tone->play();
  fakes.advanceAll(1.0);
  EXPECT_NEAR(fakes.playerFor(wav)->currentSeconds(), 1.0, 1e-9);
  tone.reset();
  EXPECT_EQ(fakes.playerFor(wav), nullptr);
  fakes.advanceAll(1.0);  // skips the player that is gone
}

}  // namespace
}  // namespace korvane
