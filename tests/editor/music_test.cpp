// Background music: import copies the file into the package and adds a
// region with its player and waveform; removal deletes only the package's
// own copy, once Undo can no longer bring the region back; seeking positions
// the players of the regions at the playhead.

#include <gtest/gtest.h>

#include <regex>

#include "editing_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class MusicTest : public test::EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    state().clock().setDuration(60);
  }

  // Imports and waits for the outcome; the new region's id or nothing.
  std::optional<Uuid> import(const fs::path& source, std::optional<double> at = std::nullopt) {
    bool finished = false;
    std::optional<Uuid> id;
    state().importBackgroundMusic(source, at, [&](std::optional<Uuid> result) {
      finished = true;
      id = result;
    });
    EXPECT_TRUE(test::pumpUntil([&] { return finished; }));
    return id;
  }

  const BGMusicRegionModel& region(const Uuid& id) {
    static const BGMusicRegionModel none;
    for (const BGMusicRegionModel& r : state().musicRegions()) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no region " << id.toString();
    return none;
  }

  // A music region with a fake player, as a loaded project would have it.
  Uuid addRegion(double start, double end, double clipStart, double fileDuration, const fs::path& file = {}) {
    BGMusicRegionModel r;
    r.startTime = start;
    r.endTime = end;
    r.clipStartTime = clipStart;
    r.fileDuration = fileDuration;
    r.fileURL = file;
    r.fileName = file.stem().string();
    auto regions = state().musicRegions();
    regions.push_back(r);
    state().setMusicRegions(regions);
    auto players = state().musicRegionPlayers();
    players[r.id] = std::make_shared<FakeMediaPlayer>(fileDuration);
    state().setMusicRegionPlayers(players);
    auto waveforms = state().musicRegionWaveforms();
    waveforms[r.id] = std::make_shared<WaveformData>(file);
    state().setMusicRegionWaveforms(waveforms);
    return r.id;
  }
  FakeMediaPlayer& playerOf(const Uuid& id) {
    return static_cast<FakeMediaPlayer&>(*state().musicRegionPlayers().at(id));
  }

  test::TempDir sources_;
};

TEST_F(MusicTest, ImportCopiesTheFileIntoThePackage) {
  const fs::path song = sources_ / "Song.m4a";
  test::writeAudio(song, 2.0);
  EditorState& s = state();
  s.setBgMusicVolume(0.8);

  const std::optional<Uuid> id = import(song, 5.0);
  ASSERT_TRUE(id);
  const BGMusicRegionModel r = region(*id);
  EXPECT_EQ(r.fileURL.parent_path(), dir_.path());
  EXPECT_TRUE(std::regex_match(r.fileURL.filename().string(), std::regex("bgmusic-[0-9A-F]{8}\\.m4a")))
      << r.fileURL;
  EXPECT_EQ(test::readText(r.fileURL), test::readText(song));
  EXPECT_TRUE(fs::exists(song)) << "the source stays";
  EXPECT_EQ(r.fileName, "Song");
  EXPECT_NEAR(r.fileDuration, 2.0, 0.05);
  EXPECT_DOUBLE_EQ(r.startTime, 5.0);
  EXPECT_DOUBLE_EQ(r.endTime, 5.0 + r.fileDuration);
  EXPECT_EQ(r.clipStartTime, 0);
  EXPECT_EQ(r.volume, 0.3);
  EXPECT_FALSE(r.autoDuck);

  FakeMediaPlayer* player = opened_->players.playerFor(r.fileURL);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(s.musicRegionPlayers().at(*id).get(), player);
  EXPECT_FLOAT_EQ(player->volume(), 0.3f);
  EXPECT_FALSE(player->isPlaying()) << "importing starts no playback";
  ASSERT_TRUE(s.musicRegionWaveforms().at(*id));
  EXPECT_EQ(s.bgMusicURL(), r.fileURL);
  EXPECT_EQ(s.bgMusicVolume(), 0.3);
  EXPECT_FALSE(s.bgMusicPlayer()) << "a region's player is never the single-track player";
  EXPECT_EQ(s.bgMusicWaveform(), s.musicRegionWaveforms().at(*id));
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::musicRegion(*id));
  EXPECT_TRUE(s.hasUnsavedChanges());

  // Undo takes the region away with its player; the copy stays for Redo.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.musicRegions().empty());
  EXPECT_TRUE(s.musicRegionPlayers().empty());
  EXPECT_FALSE(s.bgMusicURL());
  EXPECT_TRUE(fs::exists(r.fileURL));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.musicRegions(), std::vector{r});
  EXPECT_TRUE(s.musicRegionPlayers().at(*id));
  EXPECT_EQ(s.bgMusicURL(), r.fileURL);
}

TEST_F(MusicTest, RegionSpans) {
  const fs::path song = sources_ / "Loop.m4a";
  test::writeAudio(song, 2.0);

  struct Case {
    const char* name;
    fs::path source;
    std::optional<double> at;
    double playhead;
    double expectedStart, expectedEnd;
  };
  const Case cases[] = {
      {"at the playhead", song, std::nullopt, 10, 10, 12},
      {"shortened at the end of the recording", song, 59, 0, 59, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    state().clock().setCurrentTime(c.playhead);
    const std::optional<Uuid> id = import(c.source, c.at);
    ASSERT_TRUE(id);
    const BGMusicRegionModel& r = region(*id);
    EXPECT_DOUBLE_EQ(r.startTime, c.expectedStart);
    EXPECT_NEAR(r.endTime, c.expectedEnd, 0.05);
  }
  EXPECT_EQ(state().musicRegions().size(), 2u);
  std::set<fs::path> copies;
  for (const BGMusicRegionModel& r : state().musicRegions()) copies.insert(r.fileURL);
  EXPECT_EQ(copies.size(), 2u) << "every import makes its own copy";
  EXPECT_TRUE(std::is_sorted(state().musicRegions().begin(), state().musicRegions().end(),
                             [](const auto& a, const auto& b) { return a.startTime < b.startTime; }));
}

TEST_F(MusicTest, FailedOrRefusedImportsAddNothing) {
  const fs::path song = sources_ / "Song.m4a";
  test::writeAudio(song, 1.0);
  EditorState& s = state();
  // Each one is told to the user, with the file's name and why.
  std::vector<std::pair<QString, QString>> told;
  QObject::connect(&s, &EditorState::musicImportFailed,
                   [&](const QString& name, const QString& why) { told.emplace_back(name, why); });
  {
    test::LogCapture log;
    EXPECT_FALSE(import(sources_ / "missing.mp3", 1.0));
    EXPECT_TRUE(log.contains("importBackgroundMusic: failed to copy missing.mp3: "));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, "missing.mp3");
    EXPECT_TRUE(told[0].second.startsWith("It could not be copied into the project: "))
        << told[0].second.toStdString();
  }
  {
    // Starting at the end of the recording would give an empty region.
    EXPECT_FALSE(import(song, 60.0));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], std::make_pair(QString("Song.m4a"),
                                      QString("It would start at the end of the recording, where nothing is "
                                              "left to play it.")));
  }
  // A file that is not audio would be a silent region that the export
  // leaves out: refused, naming the file, whatever its name says.
  for (const char* name : {"notes.txt", "narration", "fake.mp3"}) {
    SCOPED_TRACE(name);
    test::writeText(sources_ / name, "this is no audio file");
    test::LogCapture log;
    const std::size_t before = told.size();
    EXPECT_FALSE(import(sources_ / name, 1.0));
    EXPECT_TRUE(log.contains("importBackgroundMusic: refused " + std::string(name) + ": it holds no sound"));
    ASSERT_EQ(told.size(), before + 1);
    EXPECT_EQ(told.back(),
              std::make_pair(QString(name), QString("It holds no sound that can be played: it is "
                                                    "not an audio file.")));
  }
  EXPECT_TRUE(s.musicRegions().empty());
  EXPECT_TRUE(s.musicRegionPlayers().empty());
  EXPECT_FALSE(s.hasUnsavedChanges());
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("bgmusic-")) << "no copy is left behind";
  }
}

TEST_F(MusicTest, ImportGoesThroughTheCopyService) {
  // A service that holds on to its copies: the test decides how each ends.
  struct Pending {
    fs::path source;
    fs::path copy;
    std::function<void(EditorServices::CopiedMusic)> done;
  };
  std::vector<Pending> pending;
  open([&](EditorServices& services) {
    services.copyMusic = [&](const fs::path& source, const fs::path& copy,
                             std::function<void(EditorServices::CopiedMusic)> done) {
      pending.push_back({source, copy, std::move(done)});
    };
  });
  state().clock().setDuration(60);
  std::vector<std::optional<Uuid>> results;
  const auto record = [&](std::optional<Uuid> id) { results.push_back(id); };

  {
    test::LogCapture log;
    state().importBackgroundMusic(sources_ / "Song.mp3", 1.0, record);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source, sources_ / "Song.mp3");
    EXPECT_EQ(pending[0].copy.parent_path(), dir_.path());
    EXPECT_TRUE(results.empty()) << "nothing happens before the copy is done";
    pending[0].done({"No space left on device", 0});
    EXPECT_TRUE(log.contains("importBackgroundMusic: failed to copy Song.mp3: No space left on device"));
    EXPECT_EQ(results, std::vector<std::optional<Uuid>>{std::nullopt});
  }

  state().importBackgroundMusic(sources_ / "Song.mp3", 1.0, record);
  ASSERT_EQ(pending.size(), 2u);
  pending[1].done({std::nullopt, 4.0});
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[1]);
  EXPECT_EQ(region(*results[1]).fileURL, pending[1].copy);
  EXPECT_DOUBLE_EQ(region(*results[1]).endTime, 5.0);

  // Sound whose length cannot be told plays for 30 s (as far as the recording goes).
  {
    test::LogCapture log;
    state().importBackgroundMusic(sources_ / "narration", 12.0, record);
    ASSERT_EQ(pending.size(), 3u);
    pending[2].done({std::nullopt, 0.0});
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[2]);
    EXPECT_TRUE(
        log.contains("importBackgroundMusic: could not determine duration for narration, defaulting to 30s"));
    const BGMusicRegionModel& r = region(*results[2]);
    EXPECT_EQ(r.fileDuration, 30);
    EXPECT_DOUBLE_EQ(r.endTime, 42.0);
    EXPECT_EQ(r.fileURL.extension(), ".m4a") << "a name without extension gets m4a";
    EXPECT_EQ(r.fileName, "narration");
  }

  // The editor closes while a copy is under way: the import ends with nothing.
  state().importBackgroundMusic(sources_ / "Song.mp3", 1.0, record);
  ASSERT_EQ(pending.size(), 4u);
  opened_.reset();
  pending[3].done({std::nullopt, 4.0});
  EXPECT_EQ(results.size(), 4u);
  EXPECT_FALSE(results[3]);
}

TEST_F(MusicTest, RemovalDropsTheRegionAndItsOwnCopy) {
  const fs::path song = sources_ / "Song.m4a";
  test::writeAudio(song, 1.0);
  const Uuid first = *import(song, 1.0);
  const Uuid second = *import(song, 20.0);
  EditorState& s = state();
  const fs::path firstCopy = region(first).fileURL;
  const fs::path secondCopy = region(second).fileURL;
  const std::shared_ptr<MediaPlayer> secondPlayer = s.musicRegionPlayers().at(second);
  secondPlayer->play();
  s.setHasUnsavedChanges(false);

  s.removeMusicRegion(second);
  EXPECT_FALSE(secondPlayer->isPlaying());
  EXPECT_EQ(s.musicRegions().size(), 1u);
  EXPECT_FALSE(s.musicRegionPlayers().contains(second));
  EXPECT_FALSE(s.musicRegionWaveforms().contains(second));
  EXPECT_TRUE(fs::exists(secondCopy)) << "kept while Undo can bring the region back";
  EXPECT_TRUE(fs::exists(firstCopy));
  EXPECT_EQ(s.bgMusicURL(), firstCopy);
  EXPECT_FALSE(s.bgMusicPlayer());
  EXPECT_EQ(s.bgMusicWaveform(), s.musicRegionWaveforms().at(first));
  EXPECT_TRUE(s.hasUnsavedChanges());

  s.setHasUnsavedChanges(false);
  s.removeMusicRegion(Uuid::generate());
  EXPECT_EQ(s.musicRegions().size(), 1u);
  EXPECT_FALSE(s.hasUnsavedChanges()) << "nothing matched: nothing changed";

  s.removeMusicRegion(first);
  EXPECT_FALSE(s.bgMusicURL());
  EXPECT_FALSE(s.bgMusicPlayer());
  EXPECT_FALSE(s.bgMusicWaveform());
  EXPECT_EQ(s.bgMusicVolume(), 0.3) << "the volume stays";

  // Undo brings the region back with a player and a waveform of its own.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.musicRegionPlayers().contains(first));
  EXPECT_TRUE(s.musicRegionWaveforms().contains(first));
  EXPECT_EQ(s.bgMusicURL(), firstCopy);
  EXPECT_FALSE(s.bgMusicPlayer()) << "never a region's player, after Undo too";
  EXPECT_EQ(s.checkInvariants(), std::vector<std::string>{});

  // Closing forgets the history: a copy that no saved region plays goes.
  ASSERT_TRUE(s.saveProject());
  opened_.reset();
  EXPECT_TRUE(fs::exists(firstCopy));
  EXPECT_FALSE(fs::exists(secondCopy));
}

TEST_F(MusicTest, AnImportedCopyThatNothingKeepsGoes) {
  const fs::path song = sources_ / "Song.m4a";
  test::writeAudio(song, 1.0);
  EditorState& s = state();
  // Undone, then another edit: no Redo can bring it back, so it goes at once.
  const fs::path undone = region(*import(song, 1.0)).fileURL;
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(fs::exists(undone)) << "Redo can still bring it back";
  s.addAnnotation(EditorAnnotationType::text, 0.5);
  EXPECT_FALSE(fs::exists(undone));

  // Imported and saved, then undone: the saved project still plays it.
  const fs::path saved = region(*import(song, 2.0)).fileURL;
  ASSERT_TRUE(s.saveProject());
  ASSERT_TRUE(s.undo());
  // Imported, undone and redone, and closed without saving ("Don't Save").
  const fs::path unsaved = region(*import(song, 3.0)).fileURL;
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.hasUnsavedChanges());
  opened_.reset();
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_FALSE(fs::exists(unsaved));
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    if (entry.path().filename().string().starts_with("bgmusic-")) copies.push_back(entry.path());
  EXPECT_EQ(copies, std::vector<fs::path>{saved});
}

TEST_F(MusicTest, ACopyTheSavedProjectStillPlaysOutlivesARemovalThatWasNotSaved) {
  const fs::path song = sources_ / "Song.m4a";
  test::writeAudio(song, 1.0);
  const Uuid id = *import(song, 1.0);
  const fs::path copy = region(id).fileURL;
  ASSERT_TRUE(state().saveProject());
  state().removeMusicRegion(id);
  opened_.reset();  // closed without saving
  EXPECT_TRUE(fs::exists(copy)) << "project.json still plays it";

  // Opened again: removed, saved, closed: now it goes.
  opened_ = test::openEditor(dir_.path());
  ASSERT_EQ(state().musicRegions().size(), 1u);
  state().removeMusicRegion(state().musicRegions()[0].id);
  EXPECT_TRUE(fs::exists(copy)) << "Undo can still bring it back";
  ASSERT_TRUE(state().saveProject());
  ASSERT_TRUE(state().undo());
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_TRUE(state().redo());
  ASSERT_TRUE(state().saveProject());
  opened_.reset();
  EXPECT_TRUE(fs::exists(copy)) << "the version saved first still plays it";

  // Once the history no longer keeps that version, nothing plays it.
  opened_ = test::openEditor(dir_.path());
  state().pruneHistory(1);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(MusicTest, RemovalNeverDeletesFilesThatAreNotThePackagesOwnCopy) {
  const fs::path roomTrack = dir_ / "recording" / "channel-10-livekit-guest-microphone.m4a";
  const fs::path outside = sources_ / "bgmusic-0000AAAA.mp3";
  const fs::path inFolder = dir_ / "music" / "bgmusic-0000BBBB.mp3";
  const fs::path notACopy = dir_ / "theme.mp3";
  const fs::path link = dir_ / "bgmusic-0000CCCC.mp3";
  const fs::path shared = dir_ / "bgmusic-0000DDDD.mp3";
  for (const fs::path& file : {roomTrack, outside, inFolder, notACopy, shared})
    test::writeText(file, "audio");
  fs::create_symlink(outside, link);

  EditorState& s = state();
  for (const fs::path& file : {roomTrack, outside, inFolder, notACopy, link}) {
    SCOPED_TRACE(file.string());
    s.removeMusicRegion(addRegion(0, 5, 0, 5, file));
    EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
  }
  EXPECT_TRUE(fs::exists(outside));

  // Two regions playing one copy: it goes with the last of them.
  const Uuid a = addRegion(0, 5, 0, 5, shared);
  const Uuid b = addRegion(5, 10, 0, 5, shared);
  s.removeMusicRegion(a);
  EXPECT_TRUE(fs::exists(shared));
  s.removeMusicRegion(b);
  EXPECT_TRUE(fs::exists(shared)) << "kept while Undo can bring the region back";
  opened_.reset();
  EXPECT_FALSE(fs::exists(shared));
  for (const fs::path& file : {roomTrack, outside, inFolder, notACopy, link})
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file;
}

TEST_F(MusicTest, SeekingPositionsThePlayersOfRegionsAtTheTime) {
  const Uuid late = addRegion(10, 30, 4, 60);
  const Uuid shortFile = addRegion(10, 30, 0, 12);
  struct Case {
    double time;
    std::optional<double> late, shortFile;  // where each player is asked to go
  };
  const Case cases[] = {
      {12, 6, 2},
      {25, 19, std::nullopt},  // 15 s into a 12 s file: left alone
      {35, std::nullopt, std::nullopt},
      {9.99, std::nullopt, std::nullopt},
      {10, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    playerOf(late).clearCalls();
    playerOf(shortFile).clearCalls();
    state().seekMusicRegions(c.time);
    for (auto [id, expected] : {std::pair(late, c.late), std::pair(shortFile, c.shortFile)}) {
      const auto& calls = playerOf(id).calls();
      if (!expected) {
        EXPECT_TRUE(calls.empty());
        continue;
      }
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].kind, FakeMediaPlayer::Call::Kind::seek);
      EXPECT_NEAR(calls[0].value, *expected, 1e-9);
      EXPECT_EQ(calls[0].toleranceBefore, 0);
      EXPECT_EQ(calls[0].toleranceAfter, 0);
      EXPECT_FALSE(playerOf(id).isPlaying()) << "seeking starts nothing";
    }
  }
}

}  // namespace
}  // namespace korvane
