#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "editor/stored_settings.h"
#include "editor_fixture.h"
#include "model/project_data.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::openEditor;
using test::pumpUntil;
using test::readText;
using test::TempDir;
using test::writeText;

AutoDuck duck(AudioTrackRef parent, double amount) {
  AutoDuck d;
  d.parent = parent;
  d.duckAmount = amount;
  d.threshold = 0.1;
  return d;
}

// Gives every saved property a value that differs from its default.
void editEverything(EditorState& s, const fs::path& package) {
  s.clock().setDuration(10);  // room for the annotations added below (the length is not saved)
  s.setBackgroundType("image");
  s.setBackgroundPadding(0.12);
  s.setWallpaperPresetID("sonoma");
  s.setCustomWallpaperPath(std::string("/pictures/wall.png"));
  s.setBackgroundColor(Color::fromHex("#102030"));
  s.setGradientColor1(Color::fromHex("#405060"));
  s.setGradientColor2(Color::fromHex("#708090"));
  s.setShadowIntensity(0.2);
  s.setShadowBlur(33);
  s.setWindowCornerRadius(4);
  s.setRecordingOffsetX(0.1);
  s.setRecordingOffsetY(-0.1);
  s.setRecordingZoom(1.5);
  s.setRecordingPositionX(0.25);
  s.setRecordingPositionY(-0.25);
  s.setAspectRatio(AspectRatioOption::nineBySixteen);
  s.setCursorSize(2);
  s.setShowCursor(false);
  s.setSmoothCursorMovement(false);
  s.setClickEffect("ripple");
  s.setClickEffectColor(Color::fromHex("#11223380"));
  s.setClickEffectSize(60);
  s.setClickSoundVolume(0.7);
  s.setDisabledClickTimes({3.5, 1.25});
  s.setShowKeystrokes(true);
  s.setKeystrokeDisplayDuration(3);
  s.setShowTranscript(true);
  s.setTranscriptBackgroundColorHex("#112233");
  s.setTranscriptBackgroundOpacity(0.5);
  s.setTranscriptBackgroundCornerRadius(0.25);
  s.setTranscriptTextColorHex("#EEEEEE");
  s.setTranscriptFontSize(0.05);
  s.setTranscriptPositionX(0.4);
  s.setTranscriptPositionY(0.8);
  s.setShowWebcam(false);
  s.setWebcamShape("vertical");
  s.setWebcamSize(0.3);
  s.setWebcamCornerRadius(0.2);
  s.setWebcamBaseOpacity(0.8);
  s.setWebcamBorderEnabled(false);
  s.setWebcamBorderWidth(3);
  s.setWebcamBorderColorHex("#000000");
  s.setWebcamBorderOpacity(0.6);
  s.setWebcamPositionX(0.1);
  s.setWebcamPositionY(0.9);
  s.setWebcamZoom(1.4);
  s.setWebcamFocusX(0.3);
  s.setWebcamFocusY(0.7);
  s.setWebcamMirrored(true);
  s.setWebcamBackgroundImagePath(std::string("/pictures/beach.jpg"));
  s.setWebcamFilter(CameraFilter::imageBackground);
  s.setTimelineHeaderWidth(140);
  s.setAutoZoomScale(1.8);
  s.setAutoZoomDuration(3);
  s.setMicVolume(0.9);
  s.setSystemAudioVolume(0.4);
  s.setMicMuted(true);
  s.setSystemMuted(true);
  s.setMicGainRegions({{Uuid::generate(), 1, 2, 0.5}});
  s.setSystemGainRegions({{Uuid::generate(), 3, 4, 2.0}, {Uuid::generate(), 5, 6, 0.25}});
  s.setMicAutoDuck(duck(AudioTrackRef::systemAudio(), 0.3));
  s.setSystemAudioAutoDuck(duck(AudioTrackRef::mic(), 0.1));
  s.setBgMusicVolume(0.6);
  s.setBgMusicMuted(true);

  BGMusicRegionModel inRoot;
  inRoot.startTime = 1;
  inRoot.endTime = 9;
  inRoot.clipStartTime = 0.5;
  inRoot.fileURL = package / "bgmusic-1.m4a";
  inRoot.fileName = "Theme";
  inRoot.volume = 0.8;
  inRoot.fadeInDuration = 1;
  inRoot.fadeOutDuration = 2;
  inRoot.fileDuration = 30;
  inRoot.autoDuck = duck(AudioTrackRef::mic(), 0.2);
  BGMusicRegionModel inFolder = inRoot;
  inFolder.id = Uuid::generate();
  inFolder.fileURL = package / "recording" / "track.m4a";
  inFolder.fileName = "Guest (microphone)";
  inFolder.autoDuck.reset();
  s.setMusicRegions({inRoot, inFolder});

  s.setCameraPositions({{Uuid::generate(), 1, 3, 0.2, 0.3, 0.5, 1.5, "horizontal"}});
  ZoomRegionModel zoom;
  zoom.startTime = 2;
  zoom.endTime = 4;
  zoom.zoomScale = 2.5;
  zoom.focusX = 0.3;
  zoom.focusY = 0.6;
  zoom.instantTransition = true;
  s.setZoomRegions({zoom});
  s.setTrimRegions({{Uuid::generate(), 7, 8}});
  s.setSpeedRegions({{Uuid::generate(), 1, 4, 1.5}});
  s.addAnnotation(EditorAnnotationType::keyCombination, 1);
  s.addAnnotation(EditorAnnotationType::arrow, 1.5);
  CodeTypingRegionModel code;
  code.startTime = 1;
  code.endTime = 6;
  code.sourceCode = "print(1)\n";
  code.language = CodeLanguage::python;
  code.theme = CodeEditorTheme::dracula;
  code.parent = LayerParent::canvas;
  s.setCodeTypingRegions({code});
}

ProjectData readProject(const fs::path& package) {
  return readProjectFile(package / "project.json");
}

// Zoom regions and annotations get new identifiers on every load.
ProjectData withoutNewIds(ProjectData data) {
  for (auto& zoom : data.zoomRegions) zoom.id.clear();
  for (auto& annotation : data.annotations) annotation.id.clear();
  return data;
}

TEST(ProjectFileTest, SaveThenReopenRestoresEverySavedProperty) {
  TempDir dir;
  const fs::path package = dir / "Demo.korvane";
  test::writeAudio(package / "bgmusic-1.m4a", 0.5);
  test::writeAudio(package / "recording" / "track.m4a", 0.5);

  {
    auto opened = openEditor(package);
    editEverything(*opened->state, package);
    ASSERT_TRUE(opened->state->saveProject());
    EXPECT_FALSE(opened->state->hasUnsavedChanges());
  }
  const ProjectData first = readProject(package);

  // Every key but the format version and the legacy music file name (unused
  // while music regions exist) was written with a value of its own.
  const json::Json written = first.toJson();
  const json::Json defaults = ProjectData().toJson();
  for (const auto& [key, value] : written.items()) {
    if (key == "version") continue;
    EXPECT_NE(value, defaults.value(key, json::Json())) << key << " was saved with its default";
  }
  EXPECT_EQ(first.disabledClickTimes, (std::vector<double>{1.25, 3.5}));
  ASSERT_EQ(first.musicRegions.size(), 2u);
  EXPECT_EQ(first.musicRegions[0].fileName, "bgmusic-1.m4a");
  EXPECT_EQ(first.musicRegions[1].fileName, "recording/track.m4a");
  EXPECT_EQ(first.clickEffectColorHex, "#11223380");

  auto reopened = openEditor(package);
  const EditorState& s = *reopened->state;
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_EQ(s.aspectRatio(), AspectRatioOption::nineBySixteen);
  EXPECT_EQ(s.disabledClickTimes(), (std::set<double>{1.25, 3.5}));
  EXPECT_EQ(s.webcamFilter(), CameraFilter::imageBackground);
  ASSERT_EQ(s.musicRegions().size(), 2u);
  EXPECT_EQ(s.musicRegions()[1].fileURL, package / "recording" / "track.m4a");
  EXPECT_EQ(s.musicRegionPlayers().size(), 2u);
  EXPECT_EQ(s.musicRegionPlayers().at(s.musicRegions()[0].id)->volume(), 0.8f);
  EXPECT_EQ(s.musicRegionWaveforms().size(), 2u);
  ASSERT_EQ(s.zoomRegions().size(), 1u);
  EXPECT_EQ(s.zoomRegions()[0].transitionIn, 0.5);
  ASSERT_EQ(s.codeTypingRegions().size(), 1u);
  EXPECT_EQ(s.codeTypingRegions()[0].id.toString(), first.codeTypingRegions[0].id) << "kept across loads";
  ASSERT_TRUE(reopened->state->saveProject());
  EXPECT_EQ(withoutNewIds(readProject(package)).toJson().dump(1), withoutNewIds(first).toJson().dump(1));
}

TEST(ProjectFileTest, DuckingUnderAMusicRegionStillDucksAfterAReopen) {
  TempDir dir;
  const fs::path package = dir / "Duck.korvane";
  test::writeAudio(package / "voice.m4a", 0.5);  // loud enough to pass the threshold of 0.1
  test::writeAudio(package / "song.m4a", 0.5);
  BGMusicRegionModel parent;
  parent.endTime = 0.5;
  parent.fileURL = package / "voice.m4a";
  parent.fileName = "Voice";
  parent.fileDuration = 0.5;
  BGMusicRegionModel ducked = parent;
  ducked.id = Uuid::generate();
  ducked.fileURL = package / "song.m4a";
  ducked.fileName = "Song";
  ducked.autoDuck = duck(AudioTrackRef::music(parent.id), 0.2);
  {
    auto opened = openEditor(package);
    opened->state->setMusicRegions({parent, ducked});
    opened->state->setMicAutoDuck(duck(AudioTrackRef::music(parent.id), 0.3));
    ASSERT_TRUE(opened->state->saveProject());
  }

  auto reopened = openEditor(package);
  EditorState& s = *reopened->state;
  ASSERT_EQ(s.musicRegions().size(), 2u);
  const Uuid parentId = s.musicRegions()[0].id;
  const Uuid duckedId = s.musicRegions()[1].id;
  ASSERT_TRUE(s.musicRegions()[1].autoDuck);
  ASSERT_TRUE(s.micAutoDuck());
  // Both settings still name the region that plays the voice.
  EXPECT_EQ(s.sourceURL(s.musicRegions()[1].autoDuck->parent), package / "voice.m4a");
  ASSERT_EQ(s.sourceURL(s.micAutoDuck()->parent), package / "voice.m4a");

  // And the music is lowered under it, in the preview and in what an export reads.
  const AudioTrackRef song = AudioTrackRef::music(duckedId);
  ASSERT_TRUE(pumpUntil([&] { return s.autoDuckEnvelopes().contains(song); }));
  const std::shared_ptr<const render::RenderState> render = s.makeRenderState();
  ASSERT_TRUE(render->autoDuckEnvelopes->contains(song));
  const std::vector<float>& envelope = render->autoDuckEnvelopes->at(song);
  ASSERT_FALSE(envelope.empty());
  EXPECT_LT(*std::min_element(envelope.begin(), envelope.end()), 0.5f);
  EXPECT_NE(parentId, duckedId);

  // Saved again, the identifiers and the settings naming them read back unchanged.
  s.setHasUnsavedChanges(true);
  ASSERT_TRUE(s.saveProject());
  const ProjectData again = readProject(package);
  ASSERT_EQ(again.musicRegions.size(), 2u);
  EXPECT_EQ(again.musicRegions[0].id, parent.id.toString());
  EXPECT_EQ(again.musicRegions[1].autoDuck->parent, AudioTrackRef::music(parent.id));
}

// Files of older versions (and of other programs) hold no identifiers for their music
// regions; those regions, and any whose stored one is unusable, get fresh ones.
TEST(ProjectFileTest, MusicRegionsWithoutAUsableStoredIdentifierGetNewOnes) {
  TempDir dir;
  test::writeAudio(dir / "a.m4a", 0.5);
  const std::string kept = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  auto region = [](const std::string& idMember) {
    return "{" + idMember + R"("startTime": 0, "endTime": 1, "clipStartTime": 0, "fileName": "a.m4a",
      "fileBaseName": "a", "volume": 1, "fadeInDuration": 0, "fadeOutDuration": 0, "fileDuration": 1})";
  };
  const std::string keptId = "\"id\": \"" + kept + "\", ";
  writeText(dir / "project.json", "{\"musicRegions\": [" + region(keptId) + "," + region(keptId) + "," +
                                      region("") + "," + region("\"id\": \"no identifier\", ") + "," +
                                      region("\"id\": 7, ") + "]}");
  auto opened = openEditor(dir.path());
  const std::vector<BGMusicRegionModel>& music = opened->state->musicRegions();
  ASSERT_EQ(music.size(), 5u) << "an unusable identifier fails nothing";
  EXPECT_EQ(music[0].id, Uuid::parse(kept));
  std::set<Uuid> ids;
  for (const BGMusicRegionModel& r : music) ids.insert(r.id);
  EXPECT_EQ(ids.size(), 5u) << "the second region naming the same identifier gets its own";
}

TEST(ProjectFileTest, LegacyBackgroundMusicFileLoadsWhenThereAreNoMusicRegions) {
  TempDir dir;
  test::writeAudio(dir / "song.m4a", 0.5);
  writeText(dir / "project.json", R"({"bgMusicFilename": "song.m4a", "bgMusicVolume": 0.45,
    "musicRegions": [{"startTime": 0, "endTime": 1, "clipStartTime": 0, "fileName": "gone.m4a",
      "fileBaseName": "Gone", "volume": 1, "fadeInDuration": 0, "fadeOutDuration": 0, "fileDuration": 1}]})");
  auto opened = openEditor(dir.path());
  const EditorState& s = *opened->state;
  EXPECT_TRUE(s.musicRegions().empty()) << "a region whose file is missing is dropped";
  EXPECT_EQ(s.bgMusicURL(), dir / "song.m4a");
  ASSERT_TRUE(s.bgMusicPlayer());
  EXPECT_EQ(s.bgMusicPlayer()->volume(), 0.45f);
  ASSERT_TRUE(s.bgMusicWaveform());
  ASSERT_TRUE(opened->state->saveProject());
  EXPECT_EQ(readProject(dir.path()).bgMusicFilename, "song.m4a");
  EXPECT_TRUE(readProject(dir.path()).musicRegions.empty());
}

TEST(ProjectFileTest, MusicFilesOutsideThePackageAreNotOpened) {
  TempDir dir;
  const fs::path package = dir / "p.korvane";
  test::writeAudio(dir / "outside.m4a", 0.5);
  test::writeAudio(package / "inside.m4a", 0.5);
  fs::create_symlink(dir / "outside.m4a", package / "link.m4a");
  const std::string region = R"({"startTime": 0, "endTime": 1, "clipStartTime": 0, "fileBaseName": "x",
    "volume": 1, "fadeInDuration": 0, "fadeOutDuration": 0, "fileDuration": 1, "fileName": )";
  for (const std::string& name : {std::string("../outside.m4a"), (dir / "outside.m4a").string(),
                                  std::string("link.m4a"), std::string("./inside.m4a"), std::string("")}) {
    writeText(package / "project.json", R"({"musicRegions": [)" + region + "\"" + name + "\"}]}");
    auto opened = openEditor(package);
    EXPECT_TRUE(opened->state->musicRegions().empty()) << name;
    EXPECT_TRUE(opened->players.made().empty()) << name;
  }
  writeText(package / "project.json", R"({"musicRegions": [)" + region + R"("inside.m4a"}]})");
  EXPECT_EQ(openEditor(package)->state->musicRegions().size(), 1u);

  for (const std::string& name : {std::string("../outside.m4a"), std::string("link.m4a")}) {
    writeText(package / "project.json", R"({"bgMusicFilename": ")" + name + "\"}");
    auto opened = openEditor(package);
    EXPECT_FALSE(opened->state->bgMusicURL()) << name;
    EXPECT_FALSE(opened->state->bgMusicPlayer()) << name;
  }
}

TEST(ProjectFileTest, EmptyObjectLoadsTheRecordDefaults) {
  TempDir dir;
  writeText(dir / "project.json", "{}");
  LogCapture log;
  auto opened = openEditor(dir.path());
  const EditorState& s = *opened->state;
  EXPECT_EQ(s.backgroundColor(), Color::fromHex("#6366F1"));
  EXPECT_EQ(s.gradientColor1(), Color::fromHex("#9333EA"));
  EXPECT_EQ(s.gradientColor2(), Color::fromHex("#3B82F6"));
  EXPECT_EQ(s.clickEffectColor(), Color::fromHex("#FFCC0066"));
  EXPECT_EQ(s.aspectRatio(), AspectRatioOption::sixteenByNine);
  EXPECT_EQ(s.backgroundPadding(), 0.05);
  EXPECT_EQ(s.webcamPositionX(), 0.85);
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_EQ(s.zoomVersion(), 1);
  ASSERT_EQ(s.screenTransform().keyframes().size(), 1u);
  EXPECT_TRUE(
      log.contains("EditorState: project loaded (0 zooms, 0 trims, 0 speeds, 0 annotations, 0 code typing)"));
}

TEST(ProjectFileTest, UnknownAspectRatioKeepsTheCurrentOne) {
  TempDir dir;
  writeText(dir / "project.json", R"({"aspectRatio": "7:3", "backgroundPadding": 0.2})");
  auto opened = openEditor(dir.path());
  EXPECT_EQ(opened->state->aspectRatio(), AspectRatioOption::sixteenByNine);
  EXPECT_EQ(opened->state->backgroundPadding(), 0.2);
}

TEST(ProjectFileTest, UndecodableProjectIsKeptThroughTheNextAutoSave) {
  TempDir dir;
  const std::string original = R"({"backgroundType": "solid", "webcamFilter": "sepia"})";
  writeText(dir / "project.json", original);
  LogCapture log;
  auto opened = openEditor(
      dir.path(), [](EditorServices& services) { services.autoSaveInterval = std::chrono::milliseconds(5); });
  EditorState& s = *opened->state;
  EXPECT_EQ(s.backgroundType(), "gradient") << "nothing of the file is applied";
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_TRUE(log.contains("EditorState: failed to load project: "));
  EXPECT_NE(log.lines().front().find("webcamFilter"), std::string::npos) << log.lines().front();
  EXPECT_NE(log.lines().front().find("project.unreadable-"), std::string::npos) << log.lines().front();

  s.clock().setDuration(10);
  s.addZoomRegion(0);
  ASSERT_TRUE(pumpUntil([&] { return !s.hasUnsavedChanges(); }));
  EXPECT_EQ(readProject(dir.path()).zoomRegions.size(), 1u) << "the auto-save wrote the new state";

  int kept = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (!entry.path().filename().string().starts_with("project.unreadable-")) continue;
    ++kept;
    EXPECT_EQ(readText(entry.path()), original);
  }
  EXPECT_EQ(kept, 1);
}

TEST(ProjectFileTest, UnreadableProjectOpenedThreeTimesIsCopiedOnceAndTheUserIsTold) {
  TempDir dir;
  const std::string original = R"({"backgroundPadding": "wide"})";
  writeText(dir / "project.json", original);
  std::vector<fs::path> copies;
  for (int opening = 0; opening < 3; ++opening) {
    SCOPED_TRACE(opening);
    auto opened = openEditor(dir.path());
    const auto& problem = opened->state->loadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->file, dir / "project.json");
    EXPECT_NE(problem->reason.find("backgroundPadding"), std::string::npos) << problem->reason;
    ASSERT_TRUE(problem->copy);
    const std::string message = problem->message();
    for (const std::string& part :
         {std::string("project.json"), std::string("backgroundPadding"), problem->copy->filename().string()})
      EXPECT_NE(message.find(part), std::string::npos) << message;
    copies.push_back(*problem->copy);
  }
  EXPECT_EQ(copies[1], copies[0]);
  EXPECT_EQ(copies[2], copies[0]);
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    kept += entry.path().filename().string().starts_with("project.unreadable-");
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(readText(copies[0]), original);
  EXPECT_EQ(readText(dir / "project.json"), original) << "opening without an edit changes nothing";

  // Once the file reads again, the problem goes.
  writeText(dir / "project.json", "{}");
  EXPECT_FALSE(openEditor(dir.path())->state->loadProblem());
}

TEST(ProjectFileTest, AutoSaveWritesOnlyWhenThereAreChanges) {
  TempDir dir;
  auto opened = openEditor(
      dir.path(), [](EditorServices& services) { services.autoSaveInterval = std::chrono::milliseconds(5); });
  EditorState& s = *opened->state;
  int ticks = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
  counter.start(5);
  ASSERT_TRUE(pumpUntil([&] { return ticks >= 5; }));
  EXPECT_FALSE(fs::exists(dir / "project.json")) << "no edits, nothing written";

  s.clock().setDuration(10);
  s.addTrimRegion(1, 2);
  ASSERT_TRUE(pumpUntil([&] { return !s.hasUnsavedChanges(); }));
  EXPECT_EQ(readProject(dir.path()).trimRegions.size(), 1u);
}

TEST(ProjectFileTest, RoomRecordingTracksBecomeMusicRegionsOnce) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  // The own microphone is listed but not there: nothing gives the recording a length.
  test::writeAudio(rec / "channel-10-livekit-bob-microphone-0.m4a", 0.5);
  test::writeAudio(dir / "escape.m4a", 0.5);
  writeText(rec / "livekit-room.json", R"({"url": "wss://example", "tracks": [
    {"kind": "audio", "filename": "channel-3-microphone-0.m4a", "participantName": "Me", "source": "microphone",
     "participantSid": "1", "participantIdentity": "me"},
    {"kind": "audio", "filename": "channel-10-livekit-bob-microphone-0.m4a", "participantName": "Bob",
     "source": "microphone", "startedAtMs": 2500},
    {"kind": "audio", "filename": "../escape.m4a", "participantName": "Eve", "source": "microphone"},
    {"kind": "video", "filename": "channel-10-livekit-bob-camera-0.mp4", "participantName": "Bob", "source": "camera"}
  ]})");
  {
    auto opened = openEditor(dir.path());
    const EditorState& s = *opened->state;
    ASSERT_EQ(s.musicRegions().size(), 1u);
    const BGMusicRegionModel& r = s.musicRegions()[0];
    EXPECT_EQ(r.fileName, "Bob (microphone)");
    EXPECT_EQ(r.startTime, 2.5);
    EXPECT_EQ(r.endTime, 32.5) << "no screen video or sound: 30 s after the start";
    EXPECT_EQ(r.volume, 1.0);
    EXPECT_EQ(r.fileDuration, 30.0);
    EXPECT_TRUE(s.hasUnsavedChanges());
    EXPECT_EQ(s.musicRegionPlayers().size(), 1u);
    ASSERT_TRUE(opened->state->saveProject());
  }
  auto reopened = openEditor(dir.path());
  EXPECT_EQ(reopened->state->musicRegions().size(), 1u) << "taken from project.json, not added again";
  EXPECT_FALSE(reopened->state->hasUnsavedChanges());
}

// --- The settings table ------------------------------------------------------

// A value of each stored property's type that differs from `current`, and
// from every file default.
double sample(double current) {
  return current + 0.375;
}
bool sample(bool current) {
  return !current;
}
std::string sample(const std::string& current) {
  return current + "-edited";
}
std::optional<std::string> sample(const std::optional<std::string>&) {
  return std::string("/pictures/sample.png");
}
Color sample(const Color&) {
  return Color::fromHex("#12345678");
}
AspectRatioOption sample(AspectRatioOption current) {
  return current == AspectRatioOption::fourByFive ? AspectRatioOption::oneByOne
                                                  : AspectRatioOption::fourByFive;
}
std::set<double> sample(const std::set<double>&) {
  return {2.5, 0.75};
}
CameraFilter sample(CameraFilter) {
  return CameraFilter::blackAndWhite;
}
std::optional<AutoDuck> sample(const std::optional<AutoDuck>&) {
  return duck(AudioTrackRef::systemAudio(), 0.35);
}
std::vector<ZoomRegionModel> sample(const std::vector<ZoomRegionModel>&) {
  ZoomRegionModel zoom;
  zoom.startTime = 1;
  zoom.endTime = 3;
  zoom.zoomScale = 2.5;
  zoom.focusX = 0.3;
  zoom.focusY = 0.6;
  return {zoom};
}
std::vector<TrimRegionModel> sample(const std::vector<TrimRegionModel>&) {
  return {{Uuid::generate(), 7, 8}};
}
std::vector<SpeedRegionModel> sample(const std::vector<SpeedRegionModel>&) {
  return {{Uuid::generate(), 1, 4, 1.5}};
}
std::vector<CameraPositionModel> sample(const std::vector<CameraPositionModel>&) {
  return {{Uuid::generate(), 1, 3, 0.2, 0.3, 0.5, 1.5, "horizontal"}};
}
std::vector<AudioGainRegionModel> sample(const std::vector<AudioGainRegionModel>&) {
  return {{Uuid::generate(), 1, 2, 0.5}, {Uuid::generate(), 3, 4, 2.0}};
}
std::vector<AnnotationModel> sample(const std::vector<AnnotationModel>&) {
  return {AnnotationModel(EditorAnnotationType::arrow, 1, 4, LayerParent::video, 0.2, 0.3, 0.25, 0.1)};
}
std::vector<CodeTypingRegionModel> sample(const std::vector<CodeTypingRegionModel>&) {
  CodeTypingRegionModel code;
  code.startTime = 1;
  code.endTime = 6;
  code.language = CodeLanguage::rust;
  return {code};
}

// Region lists compared without their identifiers, which most records do not store.
template <class T>
T withoutIds(T value) {
  if constexpr (requires { value.front().id = Uuid(); }) {
    for (auto& element : value) element.id = Uuid();
  }
  return value;
}

// One row of the settings table, for the tests.
struct SettingRow {
  const char* key;
  std::function<void(EditorState&)> edit;  // gives the property its sample value
  std::function<bool(const EditorState&, const EditorState&)> same;
  std::function<bool(const EditorState&)> holdsFileDefault;  // its stored form is the file default
};

std::vector<SettingRow> settingRows() {
#define KORVANE_SETTING_ROW(Stored, key, fileDefault, Convert, property, Property) \
  SettingRow{#key, [](EditorState& s) { s.set##Property(sample(s.property())); },  \
             [](const EditorState& a, const EditorState& b) {                      \
               return withoutIds(a.property()) == withoutIds(b.property());        \
             },                                                                    \
             [](const EditorState& s) {                                            \
               const Stored fileValue = fileDefault;                               \
               Stored value;                                                       \
               stored::Convert::save(s.property(), value);                         \
               return value == fileValue;                                          \
             }},
  return {KORVANE_PROJECT_SETTINGS(KORVANE_SETTING_ROW)};
#undef KORVANE_SETTING_ROW
}

TEST(ProjectFileTest, EveryMemberOfTheStoredGroupsHasARowInTheSettingsTable) {
  std::set<std::string> rows;
#define KORVANE_ROW_NAME(Stored, key, fileDefault, Convert, property, Property) rows.insert(#property);
  KORVANE_PROJECT_SETTINGS(KORVANE_ROW_NAME)
#undef KORVANE_ROW_NAME
  // Not stored: whether automatic zoom is on; saved by hand: the music regions.
  const std::set<std::string> notInTheTable = {"autoZoomEnabled", "musicRegions"};
  const std::set<std::string> unstoredGroups = {"recordedInput", "playback"};
#define KORVANE_CHECK_MEMBER(group, Type, name, Name, initial)              \
  if (!unstoredGroups.contains(#group) && !notInTheTable.contains(#name)) { \
    EXPECT_TRUE(rows.contains(#name)) << #group "." #name " has no row";    \
  }
  KORVANE_EDITOR_SETTING_FIELDS(KORVANE_CHECK_MEMBER)
#undef KORVANE_CHECK_MEMBER
}

TEST(ProjectFileTest, EverySettingOfTheTableRoundTripsThroughSaveAndLoad) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  ASSERT_TRUE(s.saveProject());
  const std::string baseline = readText(dir / "project.json");
  const json::Json before = json::parse(baseline);

  for (const SettingRow& row : settingRows()) {
    SCOPED_TRACE(row.key);
    row.edit(s);
    ASSERT_TRUE(s.saveProject());
    // The row's own key, and no other, took the new value.
    const json::Json written = json::parse(readText(dir / "project.json"));
    ASSERT_TRUE(written.contains(row.key));
    EXPECT_NE(written[row.key], before.value(row.key, json::Json()));
    json::Json expected = before;
    expected[row.key] = written[row.key];
    EXPECT_EQ(written, expected);

    auto reopened = openEditor(dir.path());
    EXPECT_TRUE(row.same(s, *reopened->state)) << "read back differently";

    writeText(dir / "project.json", baseline);
    s.loadProject();
  }
}

TEST(ProjectFileTest, AbsentKeysTakeTheFileDefaults) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  const std::vector<SettingRow> rows = settingRows();
  for (const SettingRow& row : rows) row.edit(s);
  for (const SettingRow& row : rows) ASSERT_FALSE(row.holdsFileDefault(s)) << row.key;

  writeText(dir / "project.json", "{}");
  s.loadProject();
  for (const SettingRow& row : rows) EXPECT_TRUE(row.holdsFileDefault(s)) << row.key;
  EXPECT_FALSE(s.hasUnsavedChanges());
}

// --- Records the editor cannot use as stored ----------------------------------

std::string zoomJson(double start, double end, bool instant = false) {
  return R"({"id":"5B6C7D8E-9F00-4A1B-8C2D-3E4F5A6B7C8D","startTime":)" + std::to_string(start) +
         R"(,"endTime":)" + std::to_string(end) +
         R"(,"zoomScale":2,"focusX":0.5,"focusY":0.5,"instantTransition":)" + (instant ? "true" : "false") +
         "}";
}

std::string codeTypingJson(const std::string& id, const std::string& language, const std::string& theme) {
  return R"({"id":")" + id + R"(","startTime":1,"endTime":9,"parent":"video","sourceCode":"x = 1\n",
    "language":")" +
         language + R"(","theme":")" + theme + R"(","x":0.1,"y":0.1,"width":0.5,"height":0.4,
    "typingSpeed":14,"burstVariance":0.3,"typoChance":0,"soundEnabled":true,"soundVolume":0.4,
    "showLineNumbers":false,"showTitleBar":true,"titleText":"main.zig","fontSize":15,"cornerRadius":10,
    "holdDuration":2,"fadeInDuration":0.3,"fadeOutDuration":0.3})";
}

TEST(ProjectFileTest, UnusableZoomRegionsAreSkippedAndUnknownCodeTypingValuesKept) {
  const std::string goodId = "7C8D9E0F-1A2B-4C3D-8E4F-5A6B7C8D9E0F";
  struct Case {
    const char* name;
    std::string project;
    std::size_t zooms;  // loaded
    std::size_t codeTyping;
    const char* log;  // the line loading writes; none when empty
  } cases[] = {
      {"zoom ending before its start", R"({"zoomRegions":[)" + zoomJson(5, 3) + "]}", 0, 0,
       "EditorState: zoomRegions[0] skipped: a zoom region that ends before it starts (5 to 3 s)"},
      {"empty zoom", R"({"zoomRegions":[)" + zoomJson(4, 4) + "]}", 0, 0,
       "EditorState: zoomRegions[0] skipped: an empty zoom region (4 to 4 s)"},
      {"zoom shorter than its transitions",
       R"({"zoomRegions":[)" + zoomJson(1, 2) + "," + zoomJson(4, 4.05) + "]}", 1, 0,
       "EditorState: zoomRegions[1] skipped: a zoom region shorter than its transitions (4 to 4.05 s)"},
      {"instant zoom as short", R"({"zoomRegions":[)" + zoomJson(4, 4.05, true) + "]}", 1, 0, ""},
      {"unknown language", R"({"codeTypingRegions":[)" + codeTypingJson(goodId, "zig", "dracula") + "]}", 0,
       1,
       "EditorState: codeTypingRegions[0] has the unknown language \"zig\" (shown as plain text, kept in the "
       "file)"},
      {"unknown theme", R"({"codeTypingRegions":[)" + codeTypingJson(goodId, "rust", "solarized") + "]}", 0,
       1,
       "EditorState: codeTypingRegions[0] has the unknown theme \"solarized\" (shown with the dark theme, "
       "kept "
       "in the file)"},
      {"no identifier", R"({"codeTypingRegions":[)" + codeTypingJson("CT-1", "rust", "dracula") + "]}", 0, 1,
       "EditorState: codeTypingRegions[0] got a new identifier for \"CT-1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir / "project.json", c.project);
    const ProjectData stored = readProject(dir.path());
    LogCapture log;
    auto opened = openEditor(dir.path());
    EditorState& s = *opened->state;
    EXPECT_EQ(s.zoomRegions().size(), c.zooms);
    for (const double t : {0.5, 2.5, 3.5, 4.0, 4.02, 4.5, 8.0}) {  // outside every loaded region: no zoom
      const bool inside =
          std::any_of(s.zoomRegions().begin(), s.zoomRegions().end(),
                      [t](const ZoomRegionModel& r) { return r.startTime <= t && t < r.endTime; });
      if (!inside) {
        EXPECT_EQ(s.screenTransform().value(t), AnimatableTransform::rest()) << t;
      }
    }
    ASSERT_EQ(s.codeTypingRegions().size(), c.codeTyping);
    if (*c.log) {
      EXPECT_TRUE(log.contains(c.log)) << (log.lines().empty() ? "" : log.lines().front());
    } else {
      EXPECT_FALSE(log.contains("EditorState: zoomRegions[")) << log.lines().front();
    }

    // A code-typing region is never lost: the next save writes it back as it was read.
    ASSERT_TRUE(s.saveProject());
    const ProjectData saved = readProject(dir.path());
    ASSERT_EQ(saved.codeTypingRegions.size(), c.codeTyping);
    if (c.codeTyping == 0) continue;
    const CodeTypingRegionModel& region = s.codeTypingRegions()[0];
    CodeTypingRegionData expected = stored.codeTypingRegions[0];
    if (expected.id == goodId) {
      EXPECT_EQ(region.id.toString(), goodId);
    } else {
      expected.id = region.id.toString();
    }
    EXPECT_EQ(saved.codeTypingRegions[0], expected);
    EXPECT_EQ(region.language, expected.language == "zig" ? CodeLanguage::plain : CodeLanguage::rust);
    EXPECT_EQ(region.theme, expected.theme == "solarized" ? CodeEditorTheme::dark : CodeEditorTheme::dracula);
    EXPECT_TRUE(s.codeTypingSchedules().contains(region.id)) << "drawn with the fallback";
  }
}

}  // namespace
}  // namespace korvane
