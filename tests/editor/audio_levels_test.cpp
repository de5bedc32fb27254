// Levels of the recorded channels with gain regions, mute and ducking; gain
// region edits; the tracks a track may duck under; envelope rebuilds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "editing_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

AudioGainRegionModel gainRegion(double start, double end, double gain) {
  return {Uuid::generate(), start, end, gain};
}

AutoDuck duckUnder(AudioTrackRef parent) {
  AutoDuck duck;
  duck.parent = parent;
  duck.threshold = 0.05;
  duck.duckAmount = 0.2;
  duck.attack = 0.05;
  duck.release = 0.3;
  return duck;
}

TEST(AudioLevelTest, EffectiveVolumes) {
  test::TempDir dir;
  auto opened = test::openEditor(dir.path());
  EditorState& s = *opened->state;
  const std::vector<float> halfEnvelope(500, 0.5f);
  struct Case {
    const char* name;
    double volume;
    bool muted;
    std::vector<AudioGainRegionModel> regions;
    std::optional<std::vector<float>> envelope;
    std::vector<std::pair<double, double>> expected;  // time, level
  };
  const Case cases[] = {
      {"one region, start inclusive and end exclusive",
       1.0,
       false,
       {gainRegion(2, 5, 2)},
       {},
       {{1.99, 1.0}, {2.0, 2.0}, {4.99, 2.0}, {5.0, 1.0}}},
      {"overlapping regions multiply",
       1.0,
       false,
       {gainRegion(0, 4, 2), gainRegion(1, 3, 1.5)},
       {},
       {{2, 3.0}}},
      {"capped at 3", 1.5, false, {gainRegion(0, 4, 2), gainRegion(1, 3, 1.5)}, {}, {{0.5, 3.0}, {2, 3.0}}},
      {"ducked", 0.8, false, {gainRegion(0, 4, 2)}, halfEnvelope, {{1, 0.8}, {4.5, 0.4}, {-1, 0.8}}},
      {"an empty envelope ducks nothing", 0.8, false, {}, std::vector<float>{}, {{1, 0.8}}},
      {"a gain that is not finite counts as 1",
       0.8,
       false,
       {gainRegion(0, 4, std::numeric_limits<double>::infinity()), gainRegion(1, 3, std::nan("")),
        gainRegion(2, 3, -std::numeric_limits<double>::infinity()), gainRegion(2, 4, 2)},
       {},
       {{0.5, 0.8}, {1.5, 0.8}, {2.5, 1.6}}},
      {"muted is exactly 0", 1.0, true, {gainRegion(0, 4, 2)}, halfEnvelope, {{1, 0.0}, {5, 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mic : {true, false}) {
      SCOPED_TRACE(mic ? "microphone" : "system audio");
      const AudioTrackRef track = mic ? AudioTrackRef::mic() : AudioTrackRef::systemAudio();
      EditorState::TrackCurves envelopes;
      if (c.envelope) envelopes[track] = *c.envelope;
      // The other channel's settings must not leak into this one.
      s.setMicVolume(mic ? c.volume : 2.0);
      s.setSystemAudioVolume(mic ? 2.0 : c.volume);
      s.setMicMuted(mic && c.muted);
      s.setSystemMuted(!mic && c.muted);
      s.setMicGainRegions(mic ? c.regions : std::vector<AudioGainRegionModel>{});
      s.setSystemGainRegions(mic ? std::vector<AudioGainRegionModel>{} : c.regions);
      s.setAutoDuckEnvelopes(envelopes);
      for (auto [time, level] : c.expected) {
        const double actual = mic ? s.effectiveMicVolume(time) : s.effectiveSystemVolume(time);
        EXPECT_NEAR(actual, level, 1e-12) << "at " << time;
      }
    }
  }
}

class GainRegionTest : public test::EditingTest {};

TEST_F(GainRegionTest, AddingKeepsTheListSortedAndEachChangeIsAnUndoStep) {
  EditorState& s = state();
  for (bool mic : {true, false}) {
    SCOPED_TRACE(mic ? "microphone" : "system audio");
    auto add = [&](double start, double end, double gain) {
      mic ? s.addMicGainRegion(start, end, gain) : s.addSystemGainRegion(start, end, gain);
    };
    auto list = [&]() -> const std::vector<AudioGainRegionModel>& {
      return mic ? s.micGainRegions() : s.systemGainRegions();
    };
    s.setHasUnsavedChanges(false);
    add(5, 6, 0.5);
    add(1, 2, 2.0);
    add(3, 4, 0.25);
    add(3, 3.5, 0.71);  // same start as the one before: after it
    EXPECT_TRUE(s.hasUnsavedChanges());
    std::vector<double> gains;
    for (const AudioGainRegionModel& r : list()) gains.push_back(r.gain);
    EXPECT_EQ(gains, (std::vector{2.0, 0.25, 0.71, 0.5}));

    // An empty or reversed span, or a gain that is not a finite number of at
    // least 0 (it could not be saved), is never stored.
    s.setHasUnsavedChanges(false);
    add(7, 7, 2.0);
    add(8, 7, 2.0);
    add(7, 8, std::numeric_limits<double>::quiet_NaN());
    add(7, 8, std::numeric_limits<double>::infinity());
    add(7, 8, -0.5);
    EXPECT_EQ(list().size(), 4u);
    EXPECT_FALSE(s.hasUnsavedChanges());
    EXPECT_TRUE(s.saveProject());

    const Uuid removed = list()[1].id;
    mic ? s.removeMicGainRegion(removed) : s.removeSystemGainRegion(removed);
    EXPECT_EQ(list().size(), 3u);
    s.setHasUnsavedChanges(false);
    mic ? s.removeMicGainRegion(Uuid::generate()) : s.removeSystemGainRegion(Uuid::generate());
    EXPECT_EQ(list().size(), 3u);
    EXPECT_FALSE(s.hasUnsavedChanges()) << "nothing matched: nothing changed";
  }
  EXPECT_EQ(undoAll(), 10) << "four adds and one removal per channel";
  EXPECT_TRUE(s.micGainRegions().empty());
  EXPECT_TRUE(s.systemGainRegions().empty());
}

class DuckParentTest : public test::EditingTest {};

TEST_F(DuckParentTest, ATrackNeverDucksUnderItself) {
  EditorState& s = state();
  BGMusicRegionModel a, b;
  a.fileName = "Intro";
  b.fileName = "Outro";
  s.setMusicRegions({a, b});
  using Parents = std::vector<EditorState::DuckParent>;
  const auto music = [](const BGMusicRegionModel& r) { return AudioTrackRef::music(r.id); };

  EXPECT_EQ(s.availableAutoDuckParents(AudioTrackRef::mic()),
            (Parents{{music(a), "Intro"}, {music(b), "Outro"}}))
      << "no recorded channel files";

  s.setMicAudioURL(dir_ / "recording" / "channel-3-microphone-0.m4a");
  s.setSystemAudioURL(dir_ / "recording" / "channel-1-system-audio-0.m4a");
  EXPECT_EQ(
      s.availableAutoDuckParents(AudioTrackRef::mic()),
      (Parents{{AudioTrackRef::systemAudio(), "System Audio"}, {music(a), "Intro"}, {music(b), "Outro"}}));
  EXPECT_EQ(s.availableAutoDuckParents(AudioTrackRef::systemAudio()),
            (Parents{{AudioTrackRef::mic(), "Microphone"}, {music(a), "Intro"}, {music(b), "Outro"}}));
  EXPECT_EQ(s.availableAutoDuckParents(music(a)), (Parents{{AudioTrackRef::mic(), "Microphone"},
                                                           {AudioTrackRef::systemAudio(), "System Audio"},
                                                           {music(b), "Outro"}}));
}

// Loudness analyses that wait until the test hands out their results.
struct PendingAnalyses {
  struct Request {
    fs::path file;
    std::function<void(std::vector<float>)> done;
  };
  std::vector<Request> requests;

  void install(EditorServices& services) {
    services.computeRMS = [this](const fs::path& file, std::function<void(std::vector<float>)> done) {
      requests.push_back({file, std::move(done)});
    };
  }
  void finish(std::size_t index, std::vector<float> curve) { requests.at(index).done(std::move(curve)); }
};

class DuckingRebuildTest : public test::EditingTest {
 protected:
  void SetUp() override {
    open([this](EditorServices& services) { analyses_.install(services); });
    EditorState& s = state();
    s.setMicAudioURL(dir_ / "mic.m4a");
    s.setSystemAudioURL(dir_ / "system.m4a");
    music_.fileURL = dir_ / "bgmusic-00000000.m4a";
    music_.fileName = "Theme";
    s.setMusicRegions({music_});
  }
  PendingAnalyses analyses_;
  BGMusicRegionModel music_;
};

TEST_F(DuckingRebuildTest, EnvelopeAtTheWorkedValues) {
  EditorState& s = state();
  s.setMicAutoDuck(duckUnder(AudioTrackRef::systemAudio()));
  s.rebuildAutoDuckEnvelopesAsync();
  ASSERT_EQ(analyses_.requests.size(), 1u);
  EXPECT_EQ(analyses_.requests[0].file, dir_ / "system.m4a");
  analyses_.finish(0, {0.0f, 0.1f, 0.1f, 0.0f});

  const std::vector<float>& envelope = s.autoDuckEnvelopes().at(AudioTrackRef::mic());
  const std::vector<double> expected{1.0, 0.85498, 0.73626, 0.74490};
  ASSERT_EQ(envelope.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(envelope[i], expected[i], 1e-5) << i;
  // Between two values the level follows a straight line; past the end it holds.
  EXPECT_NEAR(s.effectiveMicVolume(0.015), (0.85498 + 0.73626) / 2, 1e-5);
  EXPECT_NEAR(s.effectiveMicVolume(9.0), 0.74490, 1e-5);

  // Changing a setting recomputes from the kept loudness without a new analysis.
  AutoDuck deeper = *s.micAutoDuck();
  deeper.duckAmount = 0.0;
  s.setMicAutoDuck(deeper);
  s.rebuildAutoDuckEnvelopesAsync();
  EXPECT_EQ(analyses_.requests.size(), 1u);
  EXPECT_NEAR(s.autoDuckEnvelopes().at(AudioTrackRef::mic())[1], 1 - 0.181269, 1e-5);
}

TEST_F(DuckingRebuildTest, EntriesFollowTheDuckSettings) {
  EditorState& s = state();
  s.setMicAutoDuck(duckUnder(AudioTrackRef::music(music_.id)));
  s.setSystemAudioAutoDuck(duckUnder(AudioTrackRef::music(music_.id)));
  s.rebuildAutoDuckEnvelopesAsync();
  ASSERT_EQ(analyses_.requests.size(), 1u) << "one analysis per parent";
  analyses_.finish(0, std::vector<float>(10, 0.5f));
  EXPECT_EQ(s.autoDuckEnvelopes().size(), 2u);

  // The microphone stops ducking: its envelope goes, the parent's loudness
  // stays for the system audio.
  s.setMicAutoDuck(std::nullopt);
  s.rebuildAutoDuckEnvelopesAsync();
  EXPECT_FALSE(s.autoDuckEnvelopes().contains(AudioTrackRef::mic()));
  EXPECT_TRUE(s.autoDuckEnvelopes().contains(AudioTrackRef::systemAudio()));
  EXPECT_TRUE(s.autoDuckParentRMS().contains(AudioTrackRef::music(music_.id)));

  // A parent without a file: no loudness, no envelope, so no ducking.
  s.setSystemAudioAutoDuck(duckUnder(AudioTrackRef::music(Uuid::generate())));
  s.rebuildAutoDuckEnvelopesAsync();
  EXPECT_EQ(analyses_.requests.size(), 1u);
  EXPECT_TRUE(s.autoDuckEnvelopes().empty());
  EXPECT_TRUE(s.autoDuckParentRMS().empty());
  EXPECT_EQ(s.effectiveSystemVolume(0.05), 1.0);
}

TEST_F(DuckingRebuildTest, AnOlderRebuildNeverOverwritesANewerOne) {
  EditorState& s = state();
  s.setMicAutoDuck(duckUnder(AudioTrackRef::systemAudio()));
  s.rebuildAutoDuckEnvelopesAsync();  // waits for the system audio's loudness
  s.setMicAutoDuck(duckUnder(AudioTrackRef::music(music_.id)));
  s.rebuildAutoDuckEnvelopesAsync();  // waits for the music's loudness
  ASSERT_EQ(analyses_.requests.size(), 2u);

  analyses_.finish(1, std::vector<float>(10, 0.0f));  // music silent: no ducking
  ASSERT_TRUE(s.autoDuckEnvelopes().contains(AudioTrackRef::mic()));
  EXPECT_EQ(s.autoDuckEnvelopes().at(AudioTrackRef::mic()), std::vector<float>(10, 1.0f));

  analyses_.finish(0, std::vector<float>(10, 0.5f));  // the stale one arrives late
  EXPECT_EQ(s.autoDuckEnvelopes().at(AudioTrackRef::mic()), std::vector<float>(10, 1.0f));
  EXPECT_FALSE(s.autoDuckParentRMS().contains(AudioTrackRef::systemAudio()));
  EXPECT_EQ(s.effectiveMicVolume(0.05), 1.0);
}

}  // namespace
}  // namespace korvane
