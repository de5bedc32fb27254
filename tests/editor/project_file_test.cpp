#include <gtest/gtest.h>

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
  s.setDuration(10);  // room for the annotations added below (the length is not saved)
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

  s.setDuration(10);
  s.addTrimRegion(1, 2);
  ASSERT_TRUE(pumpUntil([&] { return !s.hasUnsavedChanges(); }));
  EXPECT_EQ(readProject(dir.path()).trimRegions.size(), 1u);
}

TEST(ProjectFileTest, RoomRecordingTracksBecomeMusicRegionsOnce) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeAudio(rec / "channel-3-microphone-0.m4a", 0.5);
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
    EXPECT_EQ(r.endTime, 32.5) << "no screen video: 30 s after the start";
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

}  // namespace
}  // namespace korvane
