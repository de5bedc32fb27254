// The playback clock and transport on fake players and a manual clock: trims
// skipped in a chain, speed, the mix, music regions, typing and click sounds,
// seeking, scrubbing, play and pause, the end of the recording.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/task_scheduler.h"
#include "editor_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Call = FakeMediaPlayer::Call;
using test::TempDir;

class ClickSounds : public MouseClickSoundEngine {
 public:
  void play(double volume) override { volumes.push_back(volume); }
  std::vector<double> volumes;
};

class TypingSounds : public CodeTypingSoundEngine {
 public:
  void play(int seed, double volume) override {
    seeds.push_back(seed);
    volumes.push_back(volume);
  }
  std::vector<int> seeds;
  std::vector<double> volumes;
};

int countOf(const FakeMediaPlayer& player, Call::Kind kind) {
  return static_cast<int>(std::count_if(player.calls().begin(), player.calls().end(),
                                        [kind](const Call& c) { return c.kind == kind; }));
}

// Targets of the seeks made with the given tolerance (both sides).
std::vector<double> seeksWithTolerance(const FakeMediaPlayer& player, double tolerance) {
  std::vector<double> targets;
  for (const Call& c : player.calls()) {
    if (c.kind == Call::Kind::seek && std::fabs(c.toleranceBefore - tolerance) < 1e-9 &&
        std::fabs(c.toleranceAfter - tolerance) < 1e-9) {
      targets.push_back(c.value);
    }
  }
  return targets;
}

std::vector<double> seekTargets(const FakeMediaPlayer& player) {
  std::vector<double> targets;
  for (const Call& c : player.calls()) {
    if (c.kind == Call::Kind::seek) targets.push_back(c.value);
  }
  return targets;
}

// Player positions are counted in 1/600 s.
constexpr double kTick = 1.0 / 600;

// A 10 s recording with microphone and system audio, opened on fake players,
// a manual clock for the editor's delays and recording sound engines.
class PlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    test::writeMovie(recording() / "channel-2-display-0.mov", 10.0);
    test::writeAudio(recording() / "channel-3-microphone-0.m4a", 10.0);
    test::writeAudio(recording() / "channel-1-system-audio-0.m4a", 10.0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path recording() { return dir_->path() / "session" / "recording"; }

  void SetUp() override {
    opened_ = test::openEditor(dir_->path() / "session", [this](EditorServices& services) {
      services.scheduler = clock_;
      services.clickSoundEngine = clicks_;
      services.typingSoundEngine = typing_;
    });
    ASSERT_TRUE(video() && mic() && system());
    ASSERT_GT(state().clock().duration(), 9.5);
  }

  EditorState& state() { return *opened_->state; }
  FakeMediaPlayer* video() { return opened_->players.playerFor(recording() / "channel-2-display-0.mov"); }
  FakeMediaPlayer* mic() { return opened_->players.playerFor(recording() / "channel-3-microphone-0.m4a"); }
  FakeMediaPlayer* system() {
    return opened_->players.playerFor(recording() / "channel-1-system-audio-0.m4a");
  }

  // A player the test hands to the state (music), advanced with the others.
  std::shared_ptr<FakeMediaPlayer> extraPlayer() {
    auto player = std::make_shared<FakeMediaPlayer>(60.0);
    extras_.push_back(player);
    return player;
  }

  // Lets wall time pass for every player and for the editor's delays.
  void advance(double seconds) {
    constexpr double kStep = 1.0 / 120;
    for (double done = 0; done < seconds - 1e-9; done += kStep) {
      const double step = std::min(kStep, seconds - done);
      opened_->players.advanceAll(step, step);
      for (const auto& p : extras_) p->advance(step);
      clock_->advance(step);
    }
  }

  void clearCalls() {
    for (FakeMediaPlayer* p : {video(), mic(), system()}) p->clearCalls();
    for (const auto& p : extras_) p->clearCalls();
  }

  // Starts playing at `time`, with the calls of getting there forgotten.
  void playFrom(double time) {
    state().seek(time);
    state().togglePlayPause();
    ASSERT_TRUE(state().clock().isPlaying());
    clearCalls();
  }

  // Recorded input on a time base where milliseconds are timeline seconds × 1000.
  void useMillisecondTimeBase() {
    state().setTelemetryStart(0);
    state().setTelemetryDuration(state().clock().duration() * 1000);
  }

  static TempDir* dir_;
  std::shared_ptr<ManualTaskScheduler> clock_ = std::make_shared<ManualTaskScheduler>();
  std::shared_ptr<ClickSounds> clicks_ = std::make_shared<ClickSounds>();
  std::shared_ptr<TypingSounds> typing_ = std::make_shared<TypingSounds>();
  std::vector<std::shared_ptr<FakeMediaPlayer>> extras_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TempDir* PlaybackTest::dir_ = nullptr;

TEST_F(PlaybackTest, ChainedTrimsAreSkippedOneAfterTheOther) {
  TrimRegionModel first{Uuid::generate(), 2.0, 4.0};
  TrimRegionModel second{Uuid::generate(), 3.0, 6.0};
  state().setTrimRegions({second, first});  // the clock takes them by start
  std::vector<double> playhead;
  QObject::connect(&state().clock(), &PlaybackClock::timeChanged,
                   [&] { playhead.push_back(state().clock().currentTime()); });
  playFrom(1.9);
  advance(1.0);

  EXPECT_EQ(seeksWithTolerance(*video(), 0), (std::vector<double>{4.0, 6.0}));
  EXPECT_EQ(seeksWithTolerance(*mic(), 0), (std::vector<double>{4.0, 6.0}));
  EXPECT_EQ(seeksWithTolerance(*system(), 0), (std::vector<double>{4.0, 6.0}));
  int trimmedTicks = 0;
  for (double t : playhead) {
    if (t >= 2.0 && t < 6.0 && t != 4.0) ++trimmedTicks;
  }
  EXPECT_EQ(trimmedTicks, 1) << "only the tick that found the first trim";
  EXPECT_GT(state().clock().currentTime(), 6.5);
  EXPECT_NEAR(video()->currentSeconds(), state().clock().currentTime(), 1.0 / 30);
}

TEST_F(PlaybackTest, SpeedRegionsSetTheRateOfTheFollowingPlayersOnly) {
  auto music = extraPlayer();
  auto legacy = extraPlayer();
  BGMusicRegionModel region;
  region.startTime = 0;
  region.endTime = 10;
  region.fileDuration = 60;
  state().setMusicRegions({region});
  state().setMusicRegionPlayers({{region.id, music}});
  state().setBgMusicPlayer(legacy);
  state().setSpeedRegions({{Uuid::generate(), 1.0, 3.0, 2.0}, {Uuid::generate(), 2.0, 4.0, 1.5}});

  playFrom(0.5);
  advance(0.7);  // 0.5 s to the region, then 0.2 s at double speed: 1.4 s
  EXPECT_NEAR(state().clock().currentTime(), 1.4, 0.05);
  for (FakeMediaPlayer* p : {video(), mic(), system(), legacy.get()}) EXPECT_EQ(p->rate(), 2.0f);
  EXPECT_EQ(music->rate(), 1.0f) << "music regions keep their own rate";

  advance(0.4);  // 2.2 s, where both regions hold: the earlier one decides
  EXPECT_EQ(video()->rate(), 2.0f);
  advance(0.5);  // past 3 s: the second region
  EXPECT_EQ(video()->rate(), 1.5f);
  EXPECT_EQ(mic()->rate(), 1.5f);

  // A change of less than 0.01 is not applied.
  state().setSpeedRegions({{Uuid::generate(), 0.0, 10.0, 1.505}});
  clearCalls();
  advance(0.2);
  EXPECT_EQ(countOf(*video(), Call::Kind::setRate), 0);
}

TEST_F(PlaybackTest, AudioPlayersAreKeptInStepWithTheVideo) {
  playFrom(1.0);
  mic()->seek(media::MediaTime::fromSeconds(mic()->currentSeconds() + 0.5));
  clearCalls();
  advance(1.05);
  EXPECT_FALSE(seeksWithTolerance(*mic(), 0.1).empty()) << "drift of 0.5 s corrected";
  EXPECT_NEAR(mic()->currentSeconds(), video()->currentSeconds(), 0.1);
  EXPECT_TRUE(seeksWithTolerance(*system(), 0.1).empty()) << "a player in step is left alone";
}

TEST_F(PlaybackTest, VolumesFollowTheMix) {
  auto music = extraPlayer();
  auto silent = extraPlayer();
  auto legacy = extraPlayer();
  BGMusicRegionModel fading;
  fading.startTime = 2;
  fading.endTime = 6;
  fading.volume = 0.8;
  fading.fadeInDuration = 2;  // halfway through the fade at 3 s: smoothstep 0.5
  BGMusicRegionModel later;
  later.startTime = 8;
  later.endTime = 9;
  EditorState& s = state();
  s.setMusicRegions({fading, later});
  s.setMusicRegionPlayers({{fading.id, music}, {later.id, silent}});
  s.setBgMusicPlayer(legacy);
  legacy->setVolume(0.9f);
  s.setMicVolume(0.5);
  s.setMicGainRegions({{Uuid::generate(), 2.0, 4.0, 1.6}});
  s.setSystemMuted(true);
  s.clock().setCurrentTime(3.0);

  s.updatePlayerVolumes();
  EXPECT_EQ(video()->volume(), 0.0f);
  EXPECT_TRUE(video()->isMuted());
  EXPECT_FLOAT_EQ(mic()->volume(), 0.8f);
  EXPECT_FALSE(mic()->isMuted());
  EXPECT_TRUE(system()->isMuted());
  EXPECT_FLOAT_EQ(music->volume(), 0.4f);
  EXPECT_FALSE(music->isMuted());
  EXPECT_EQ(silent->volume(), 0.0f) << "outside its region";
  EXPECT_TRUE(silent->isMuted());
  EXPECT_FLOAT_EQ(legacy->volume(), 0.9f) << "the single track is left alone while regions exist";

  s.setBgMusicMuted(true);
  s.updatePlayerVolumes();
  EXPECT_TRUE(music->isMuted()) << "muting the music mutes the regions too";

  s.setMusicRegions({});
  s.setBgMusicMuted(false);
  s.setBgMusicVolume(0.3);
  s.updatePlayerVolumes();
  EXPECT_FLOAT_EQ(legacy->volume(), 0.3f);
  EXPECT_FALSE(legacy->isMuted());
  s.setBgMusicMuted(true);
  s.updatePlayerVolumes();
  EXPECT_TRUE(legacy->isMuted());
}

TEST_F(PlaybackTest, MusicRegionsStartAndStopAsThePlayheadEntersAndLeaves) {
  auto player = extraPlayer();
  BGMusicRegionModel region;
  region.startTime = 2;
  region.endTime = 4;
  region.clipStartTime = 1.5;
  region.fileDuration = 60;
  BGMusicRegionModel withoutPlayer;
  withoutPlayer.startTime = 0;
  withoutPlayer.endTime = 10;
  state().setMusicRegions({withoutPlayer, region});
  state().setMusicRegionPlayers({{region.id, player}});

  playFrom(1.5);
  EXPECT_FALSE(player->isPlaying());
  advance(0.55);  // enters at about 2.0 s
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(state().activeMusicRegionIDs(), EditorState::IdSet{region.id});
  ASSERT_EQ(seekTargets(*player).size(), 1u);
  EXPECT_NEAR(seekTargets(*player)[0], 1.5, 1.0 / 30) << "the file position of the region's start";
  advance(1.0);
  EXPECT_EQ(countOf(*player, Call::Kind::play), 1) << "started once";
  advance(1.0);  // left at 4 s
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(state().activeMusicRegionIDs().empty());

  state().seek(2.5);  // back into the region while playing
  advance(0.1);
  EXPECT_TRUE(player->isPlaying());
  state().togglePlayPause();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(state().activeMusicRegionIDs().empty());

  // Play pressed inside a region starts its music at once, at its place in
  // the file, not on the next tick.
  player->clearCalls();
  state().togglePlayPause();
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(state().activeMusicRegionIDs(), EditorState::IdSet{region.id});
  ASSERT_EQ(seekTargets(*player).size(), 1u);
  EXPECT_NEAR(seekTargets(*player)[0], state().clock().currentTime() - 2 + 1.5, 1.0 / 30);
}

// A music region plays the same whether it was imported in the open editor
// or loaded with the project: from its own part of the file, at rate 1,
// never pulled to the video's time.
TEST(MusicRegionPlaybackTest, AnImportedRegionPlaysAsALoadedOne) {
  struct Case {
    const char* name;
    bool reopen;
  };
  const Case cases[] = {{"imported in the open editor", false}, {"loaded with the project", true}};
  TempDir sources;
  test::writeAudio(sources / "Song.m4a", 8.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeMovie(dir / "recording" / "channel-2-display-0.mov", 10.0);
    auto clock = std::make_shared<ManualTaskScheduler>();
    const auto adjust = [clock](EditorServices& services) { services.scheduler = clock; };
    auto opened = test::openEditor(dir.path(), adjust);
    bool imported = false;
    opened->state->importBackgroundMusic(sources / "Song.m4a", 2.0,
                                         [&](std::optional<Uuid> id) { imported = id.has_value(); });
    ASSERT_TRUE(test::pumpUntil([&] { return imported; }));
    if (c.reopen) {
      ASSERT_TRUE(opened->state->saveProject());
      opened.reset();
      opened = test::openEditor(dir.path(), adjust);
    }
    EditorState& s = *opened->state;
    ASSERT_EQ(s.musicRegions().size(), 1u);
    const BGMusicRegionModel region = s.musicRegions().front();
    FakeMediaPlayer* music = opened->players.playerFor(region.fileURL);
    FakeMediaPlayer* video = opened->players.playerFor(dir / "recording" / "channel-2-display-0.mov");
    ASSERT_TRUE(music && video);
    EXPECT_FALSE(s.bgMusicPlayer()) << "no single-track player while regions exist";

    s.setSpeedRegions({{Uuid::generate(), 0.0, 10.0, 1.5}});
    s.seek(3.0);
    s.togglePlayPause();
    for (int i = 0; i < 180; ++i) {  // 1.5 s of wall time
      opened->players.advanceAll(1.0 / 120);
      clock->advance(1.0 / 120);
    }
    EXPECT_EQ(video->rate(), 1.5f);
    EXPECT_EQ(music->rate(), 1.0f) << "speed regions leave music regions alone";
    EXPECT_TRUE(music->isPlaying());
    const std::vector<double> seeks = seekTargets(*music);
    ASSERT_FALSE(seeks.empty());
    for (double target : seeks) {
      EXPECT_NEAR(target, 3.0 - region.startTime + region.clipStartTime, 1.0 / 30)
          << "only placed at its own part of the file, never at the video's time";
    }
    EXPECT_NEAR(music->currentSeconds(), 1.0 + 1.5, 0.05);
  }
}

TEST_F(PlaybackTest, EachClickSoundsOnceAndJumpsSoundNothing) {
  useMillisecondTimeBase();
  const auto click = [](double seconds) {
    MouseClickEvent e;
    e.processTimeMs = seconds * 1000;
    e.x = 10;
    e.y = 10;
    return e;
  };
  state().setMouseClicks({click(1.0), click(1.01), click(2.0), click(3.0), click(6.0)});
  state().setDisabledClickTimes({2000});
  state().setClickSoundVolume(0.8);

  playFrom(0.5);
  advance(3.0);  // to 3.5 s
  EXPECT_EQ(clicks_->volumes, (std::vector<double>{0.8, 0.8, 0.8}))
      << "1.0, 1.01 and 3.0; not the disabled one";

  state().seek(6.5);  // a jump over the click at 6 s
  advance(0.5);
  EXPECT_EQ(clicks_->volumes.size(), 3u);

  state().seek(0.5);  // back: the clicks ahead sound again
  advance(0.6);
  EXPECT_EQ(clicks_->volumes.size(), 5u);

  state().setClickSoundVolume(0);
  const double baseline = state().lastClickSoundProcessTimeMs();
  advance(2.0);
  EXPECT_EQ(clicks_->volumes.size(), 5u);
  EXPECT_EQ(state().lastClickSoundProcessTimeMs(), baseline);
  EXPECT_NEAR(state().lastClickSoundTime(), state().clock().currentTime(), 1e-9);
}

TEST_F(PlaybackTest, TypingSoundsFollowTheScheduleOnce) {
  CodeTypingRegionModel region;
  region.startTime = 1.0;
  region.endTime = 5.0;
  region.soundEnabled = true;
  region.soundVolume = 0.7;
  CodeTypingRegionModel muted = region;
  muted.id = Uuid::generate();
  muted.soundEnabled = false;
  // "ab c": a and b 0.05 s apart (the second too close to click), the space
  // typed silently, c clicks; then the same keys again on the muted region.
  const std::vector<TypingEvent> events{{0.1, 1, {}}, {0.15, 2, {}}, {0.4, 3, {}}, {0.6, 4, {}}};
  state().setCodeTypingRegions({region, muted});
  state().setCodeTypingSchedules({{region.id, events}, {muted.id, events}});
  state().setCodeTypingDisplayCode({{region.id, "ab c"}, {muted.id, "ab c"}});

  playFrom(0.5);
  advance(2.0);
  EXPECT_EQ(typing_->seeds, (std::vector<int>{0, 3}));
  EXPECT_EQ(typing_->volumes, (std::vector<double>{0.7, 0.7}));
  EXPECT_EQ(state().lastKeystrokeIndices().at(region.id), 3);
  EXPECT_EQ(state().lastKeystrokeIndices().at(muted.id), -1)
      << "a silent region keeps its index until a jump";

  // A jump into the middle of the typing only catches up.
  typing_->seeds.clear();
  state().seek(1.3);
  advance(0.5);
  EXPECT_EQ(typing_->seeds, (std::vector<int>{3}));
  EXPECT_EQ(state().lastKeystrokeIndices().at(muted.id), 1);
}

// Playing through music, typing sounds, clicks and a speed region: the ticks move the clock and
// sound what is due, and the editor state itself tells nobody about them.
TEST_F(PlaybackTest, TicksReachOnlyTheClocksListeners) {
  useMillisecondTimeBase();
  MouseClickEvent press;
  press.processTimeMs = 1500;
  state().setMouseClicks({press});
  state().setClickSoundVolume(0.5);
  CodeTypingRegionModel typing;
  typing.startTime = 1.0;
  typing.endTime = 3.0;
  typing.soundEnabled = true;
  state().setCodeTypingRegions({typing});
  state().setCodeTypingSchedules({{typing.id, {{0.2, 1, {}}, {0.6, 2, {}}}}});
  state().setCodeTypingDisplayCode({{typing.id, "ab"}});
  BGMusicRegionModel music;
  music.startTime = 1.2;
  music.endTime = 8.0;
  music.fileDuration = 60;
  state().setMusicRegions({music});
  state().setMusicRegionPlayers({{music.id, extraPlayer()}});
  state().setSpeedRegions({{Uuid::generate(), 1.5, 2.5, 1.5}});
  playFrom(1.0);

  int told = 0;
  QObject::connect(&state(), &EditorState::changed, [&] { ++told; });
  for (auto group :
       {&EditorState::canvasChanged, &EditorState::cursorChanged, &EditorState::captionStyleChanged,
        &EditorState::webcamChanged, &EditorState::audioMixChanged, &EditorState::regionsChanged,
        &EditorState::recordedInputChanged})
    QObject::connect(&state(), group, [&] { ++told; });
  int ticks = 0;
  QObject::connect(&state().clock(), &PlaybackClock::timeChanged, [&] { ++ticks; });

  advance(2.0);  // 60 ticks of 1/30 s
  EXPECT_GE(ticks, 59);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(clicks_->volumes.size(), 1u);
  EXPECT_EQ(typing_->seeds.size(), 2u);
  EXPECT_EQ(state().activeMusicRegionIDs(), EditorState::IdSet{music.id});
}

TEST_F(PlaybackTest, SeekClampsToTheRecording) {
  const double d = state().clock().duration();
  const struct {
    double asked;
    double expected;
  } cases[] = {{-3, 0}, {4.25, 4.25}, {d + 5, d}, {NAN, 0}, {-INFINITY, 0}, {INFINITY, d}};
  for (const auto& c : cases) {
    state().seek(c.asked);
    EXPECT_EQ(state().clock().currentTime(), c.expected) << c.asked;
    EXPECT_NEAR(video()->currentSeconds(), c.expected, kTick) << c.asked;
  }
}

TEST_F(PlaybackTest, ScrubbingStartsOnceAndStopsAfterTheLastSeek) {
  EditorState& s = state();
  auto music = extraPlayer();
  BGMusicRegionModel region;
  region.startTime = 1;
  region.endTime = 3;
  region.clipStartTime = 4;
  s.setMusicRegions({region});
  s.setMusicRegionPlayers({{region.id, music}});

  s.seek(2.0);
  EXPECT_TRUE(s.clock().isScrubbing());
  EXPECT_TRUE(mic()->isPlaying());
  EXPECT_TRUE(system()->isPlaying());
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(seeksWithTolerance(*music, 0.05), (std::vector<double>{5.0}));
  EXPECT_EQ(seeksWithTolerance(*mic(), 0.05), (std::vector<double>{2.0}));
  advance(0.1);
  s.seek(2.5);
  advance(0.1);
  s.seek(1.0);  // backwards: the audio plays forward at half speed
  EXPECT_EQ(s.clock().scrubRate(), -1.0f);
  for (FakeMediaPlayer* p : {mic(), system(), music.get()}) EXPECT_EQ(p->rate(), 0.5f);
  EXPECT_EQ(video()->currentSeconds(), 1.0);
  EXPECT_EQ(countOf(*mic(), Call::Kind::play), 1) << "the preview starts once per scrub";
  EXPECT_EQ(seeksWithTolerance(*mic(), 0.05).size(), 1u);

  advance(0.19);
  EXPECT_TRUE(mic()->isPlaying()) << "earlier stops were replaced";
  EXPECT_TRUE(s.clock().isScrubbing());
  advance(0.02);
  EXPECT_FALSE(s.clock().isScrubbing());
  EXPECT_EQ(s.clock().scrubRate(), 1.0f);
  for (FakeMediaPlayer* p : {mic(), system(), music.get()}) EXPECT_FALSE(p->isPlaying());
  EXPECT_FALSE(video()->isPlaying());
  EXPECT_EQ(s.clock().currentTime(), 1.0);
  EXPECT_FALSE(s.hasPendingScrubStop());

  // The next drag is a new scrub, at normal speed again.
  s.seek(1.5);
  EXPECT_EQ(countOf(*mic(), Call::Kind::play), 2);
  EXPECT_EQ(mic()->rate(), 1.0f);
}

TEST_F(PlaybackTest, PlayingNearTheEndRestartsFromTheBeginning) {
  const double d = state().clock().duration();
  const struct {
    double at;
    double startsFrom;
  } cases[] = {{d - 0.05, 0.0}, {d - 0.1, 0.0}, {d - 0.11, d - 0.11}, {d, 0.0}, {2.0, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    state().seek(c.at);
    state().togglePlayPause();
    EXPECT_TRUE(state().clock().isPlaying());
    EXPECT_EQ(state().clock().currentTime(), c.startsFrom);
    EXPECT_NEAR(video()->currentSeconds(), c.startsFrom, kTick);
    EXPECT_TRUE(video()->isPlaying() && mic()->isPlaying() && system()->isPlaying());
    // The restart's own scrub ends at once instead of lingering.
    EXPECT_FALSE(state().clock().isScrubbing());
    EXPECT_EQ(state().clock().scrubRate(), 1.0f);
    EXPECT_FALSE(state().hasPendingScrubStop());
    state().togglePlayPause();
    EXPECT_FALSE(state().clock().isPlaying() || video()->isPlaying() || mic()->isPlaying() ||
                 system()->isPlaying());
  }
}

TEST_F(PlaybackTest, PlayingEndsAScrubLeftHalfWay) {
  EditorState& s = state();
  s.seek(5.0);
  advance(0.05);
  s.seek(4.0);  // backwards: half-speed audio
  ASSERT_EQ(mic()->rate(), 0.5f);
  s.togglePlayPause();
  EXPECT_FALSE(s.clock().isScrubbing());
  EXPECT_EQ(s.clock().scrubRate(), 1.0f);
  for (FakeMediaPlayer* p : {video(), mic(), system()}) {
    EXPECT_EQ(p->rate(), 1.0f);
    EXPECT_TRUE(p->isPlaying());
  }
  advance(0.5);
  EXPECT_TRUE(mic()->isPlaying()) << "no stale scrub stop pauses the audio";
  s.togglePlayPause();

  // The next paused drag is heard again.
  clearCalls();
  s.seek(2.0);
  EXPECT_TRUE(s.clock().isScrubbing());
  EXPECT_TRUE(mic()->isPlaying());
}

TEST_F(PlaybackTest, TheEndStopsAndReturnsToTheStartWithoutSound) {
  playFrom(state().clock().duration() - 0.3);
  advance(0.5);
  EXPECT_FALSE(state().clock().isPlaying());
  EXPECT_EQ(state().clock().currentTime(), 0.0);
  EXPECT_EQ(video()->currentSeconds(), 0.0);
  EXPECT_EQ(video()->endCount(), 1);
  EXPECT_FALSE(state().clock().isScrubbing()) << "no scrub preview after the end";
  EXPECT_FALSE(state().hasPendingScrubStop());
  for (FakeMediaPlayer* p : {mic(), system()}) {
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->currentSeconds(), 0.0);
  }
  advance(1.0);
  EXPECT_EQ(state().clock().currentTime(), 0.0) << "ticks while stopped change nothing";
  EXPECT_EQ(countOf(*mic(), Call::Kind::play), 0);
}

TEST_F(PlaybackTest, TheSingleMusicTrackPlaysWithTheOtherPlayers) {
  auto legacy = extraPlayer();
  state().setBgMusicPlayer(legacy);
  playFrom(1.0);
  EXPECT_TRUE(legacy->isPlaying());
  state().seek(3.0);
  EXPECT_EQ(seeksWithTolerance(*legacy, 0), (std::vector<double>{3.0}));
  state().togglePlayPause();
  EXPECT_FALSE(legacy->isPlaying());

  state().seek(5.0);  // scrubbing plays it too, and stops it
  EXPECT_TRUE(legacy->isPlaying());
  advance(0.3);
  EXPECT_FALSE(legacy->isPlaying());
}

TEST_F(PlaybackTest, NothingPlaysWithoutAVideo) {
  TempDir empty;
  auto opened = test::openEditor(empty.path());
  opened->state->togglePlayPause();
  EXPECT_FALSE(opened->state->clock().isPlaying());
}

TEST(FormatTimeTest, MinutesSecondsAndMilliseconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00.000"},  {59.9999, "00:59.999"},  {61.5, "01:01.500"}, {3600, "60:00.000"},
               {-3, "00:00.000"}, {INFINITY, "00:00.000"}, {NAN, "00:00.000"},  {6000.25, "100:00.250"}};
  for (const auto& c : cases) EXPECT_EQ(EditorState::formatTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace korvane
