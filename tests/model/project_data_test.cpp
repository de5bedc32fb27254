#include "model/project_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/annotation.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using json::DecodeError;
using json::EncodeError;
using json::Json;

// A new record as the file format defines it: 68 keys, the six optional members left out.
const char* const kNewRecord = R"({
  "version": 1, "backgroundType": "gradient", "backgroundPadding": 0.05, "wallpaperPresetID": "sequoia-dark",
  "backgroundColorHex": "#6366F1", "gradientColor1Hex": "#9333EA", "gradientColor2Hex": "#3B82F6",
  "shadowIntensity": 0.47, "shadowBlur": 20.0, "windowCornerRadius": 16.0,
  "recordingOffsetX": 0.0, "recordingOffsetY": 0.0, "recordingZoom": 1.0,
  "recordingPositionX": 0.0, "recordingPositionY": 0.0, "aspectRatio": "16:9",
  "cursorSize": 1.0, "showCursor": true, "smoothCursorMovement": true, "clickEffect": "highlight",
  "clickEffectColorHex": "#FFCC0066", "clickEffectSize": 40.0, "clickSoundVolume": 0.0,
  "webcamShape": "square", "showKeystrokes": false, "keystrokeDisplayDuration": 2.0, "showTranscript": false,
  "transcriptBackgroundColorHex": "#000000", "transcriptBackgroundOpacity": 0.75,
  "transcriptBackgroundCornerRadius": 0.5, "transcriptTextColorHex": "#FFFFFF", "transcriptFontSize": 0.032,
  "transcriptPositionX": 0.5, "transcriptPositionY": 0.92,
  "showWebcam": true, "webcamSize": 0.25, "webcamCornerRadius": 0.15, "webcamBorderEnabled": true,
  "webcamBorderWidth": 2.0, "webcamBorderColorHex": "#FFFFFF", "webcamBorderOpacity": 0.3,
  "webcamPositionX": 0.85, "webcamPositionY": 0.15, "webcamBaseOpacity": 1.0, "webcamZoom": 1.0,
  "webcamFocusX": 0.5, "webcamFocusY": 0.5, "webcamMirrored": false, "webcamFilter": "none",
  "disabledClickTimes": [], "timelineHeaderWidth": 100.0, "autoZoomScale": 2.0, "autoZoomDuration": 2.0,
  "micVolume": 1.0, "systemAudioVolume": 1.0, "micMuted": false, "systemMuted": false,
  "micGainRegions": [], "systemGainRegions": [], "bgMusicVolume": 0.3, "bgMusicMuted": false,
  "musicRegions": [], "cameraPositions": [], "zoomRegions": [], "trimRegions": [], "speedRegions": [],
  "annotations": [], "codeTypingRegions": []
})";

const char* const kOptionalKeys[] = {"customWallpaperPath", "webcamBackgroundImagePath", "bgMusicFilename",
                                     "micAutoDuck",         "systemAudioAutoDuck",       "autoZoomEnabled"};

// The keys of the top-level object in the order the text holds them (pretty output: two spaces in).
std::vector<std::string> topLevelKeysInOrder(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  \"")) keys.push_back(line.substr(3, line.find('"', 3) - 3));
  return keys;
}

TEST(ProjectData, NewRecordIsWrittenWithItsDefaultsAndSortedKeys) {
  const std::string text = ProjectData().encode();
  const Json expected = json::parse(kNewRecord);
  EXPECT_EQ(expected.size(), 68u);
  EXPECT_EQ(json::parse(text), expected);

  std::vector<std::string> sorted;
  for (const auto& [key, value] : expected.items()) sorted.push_back(key);  // std::map: ascending
  EXPECT_EQ(topLevelKeysInOrder(text), sorted);

  // Pretty and stable: one member per line, the same bytes every time.
  EXPECT_TRUE(text.starts_with("{\n  \"annotations\": [],\n  \"aspectRatio\": \"16:9\",\n")) << text;
  EXPECT_TRUE(text.ends_with("\n}\n"));
  EXPECT_EQ(ProjectData().encode(), text);
}

TEST(ProjectData, AbsentAndNullKeysTakeTheirDefaults) {
  EXPECT_EQ(ProjectData::decode("{}"), ProjectData());

  // Every key null, plus the six optional ones.
  Json allNull = json::parse(kNewRecord);
  for (auto& [key, value] : allNull.items()) value = nullptr;
  for (const char* key : kOptionalKeys) allNull[key] = nullptr;
  ASSERT_EQ(allNull.size(), 74u);
  EXPECT_EQ(ProjectData::fromJson(allNull), ProjectData());

  const ProjectData zoomOnly = ProjectData::decode(
      R"({"zoomRegions":[{"id":"Z","startTime":1,"endTime":2,"zoomScale":2,"focusX":0.5,"focusY":0.5}],
          "projectName":"ignored","version":3,"backgroundPadding":0,"showCursor":null})");
  ProjectData expected;
  expected.zoomRegions = {ZoomRegionData{"Z", 1, 2, 2, 0.5, 0.5, false}};
  expected.version = 3;
  expected.backgroundPadding = 0.0;
  EXPECT_EQ(zoomOnly, expected);
}

TEST(ProjectData, OptionalMembersAreLeftOutOnlyWhenEmpty) {
  ProjectData d;
  d.customWallpaperPath = "";
  d.micAutoDuck = AutoDuck{AudioTrackRef::systemAudio(), 0.05, 0.2, 0.05, 0.3};
  d.autoZoomEnabled = true;
  const Json written = json::parse(d.encode());
  EXPECT_EQ(written.size(), 71u);
  EXPECT_EQ(written["autoZoomEnabled"], true);
  EXPECT_EQ(written["customWallpaperPath"], "");
  EXPECT_EQ(written["micAutoDuck"]["parent"], json::parse(R"({"kind":"systemAudio"})"));
  EXPECT_FALSE(written.contains("systemAudioAutoDuck"));
  EXPECT_EQ(ProjectData::fromJson(written), d);
}

TEST(ProjectData, ABadValueAnywhereFailsTheWholeLoadNamingTheKey) {
  const char* const goodAnnotation =
      R"({"id":"A","type":"text","startTime":0,"endTime":3,"x":0,"y":0,"width":0.2,"height":0.1,"text":"T",
          "fontSize":32,"textColorHex":"#FFFFFF","strokeColorHex":"#FF3B30","strokeWidth":3,
          "fillColorHex":"#00000000","arrowEndX":0,"arrowEndY":0)";
  struct Case {
    std::string document;
    const char* message;
  } cases[] = {
      // A missing required nested key.
      {R"({"trimRegions":[{"startTime":0,"endTime":1},{"startTime":2}]})",
       "trimRegions[1].endTime: required key is missing"},
      {std::string(R"({"annotations":[)") + goodAnnotation + "}]}",
       "annotations[0].fontWeight: required key is missing"},
      {std::string(R"({"annotations":[)") + goodAnnotation + R"(,"fontWeight":null}]})",
       "annotations[0].fontWeight: required key is null"},
      {R"({"micAutoDuck":{"parent":{"kind":"music"},"threshold":0.05,"duckAmount":0.2,"attack":0.05,
           "release":0.3}})",
       "micAutoDuck.parent.id: required key is missing"},
      // A wrong type.
      {R"({"backgroundPadding":"0.05"})", "backgroundPadding: expected number, found string"},
      {R"({"showWebcam":1})", "showWebcam: expected boolean, found integer"},
      {R"({"disabledClickTimes":[1.5,"2"]})", "disabledClickTimes[1]: expected number, found string"},
      {R"({"zoomRegions":[{"id":5,"startTime":1,"endTime":2,"zoomScale":2,"focusX":0.5,"focusY":0.5}]})",
       "zoomRegions[0].id: expected string, found integer"},
      {R"({"cameraPositions":{}})", "cameraPositions: expected array, found object"},
      {R"({"systemAudioAutoDuck":true})", "systemAudioAutoDuck: expected object, found boolean"},
      {R"({"customWallpaperPath":7})", "customWallpaperPath: expected string, found integer"},
      // An unknown enumeration text.
      {R"({"webcamFilter":"sepia"})", "webcamFilter: unknown value \"sepia\""},
      {R"({"webcamFilter":"None"})", "webcamFilter: unknown value \"None\""},
      {R"({"musicRegions":[{"startTime":0,"endTime":3,"clipStartTime":0,"fileName":"a.m4a","fileBaseName":"a",
           "volume":1,"fadeInDuration":0,"fadeOutDuration":0,"fileDuration":3,
           "autoDuck":{"parent":{"kind":"voice"},"threshold":0.05,"duckAmount":0.2,"attack":0.05,"release":0.3}}]})",
       "musicRegions[0].autoDuck.parent.kind: unknown value \"voice\""},
      // A fraction where an integer is required.
      {R"({"version":1.5})", "version: expected an integer, found a fraction"},
      {std::string(R"({"annotations":[)") + goodAnnotation + R"(,"fontWeight":"bold","lane":0.5}]})",
       "annotations[0].lane: expected an integer, found a fraction"},
      // Not a project at all.
      {R"([])", "document: expected object, found array"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    try {
      ProjectData::decode(c.document);
      ADD_FAILURE() << "accepted " << c.document;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The same through the file reader.
    std::ofstream(dir / "project.json") << c.document;
    EXPECT_THROW(readProjectFile(dir / "project.json"), DecodeError) << c.document;
  }
}

// A record with every member away from its default, every region kind and every annotation kind.
ProjectData fullProject() {
  ProjectData d = ProjectData::decode(R"({
    "version": 1, "backgroundType": "wallpaper", "backgroundPadding": 0.1, "wallpaperPresetID": "dunes",
    "customWallpaperPath": "/home/user/Pictures/wall.jpg", "backgroundColorHex": "#101010",
    "gradientColor1Hex": "#202020", "gradientColor2Hex": "#303030", "shadowIntensity": 0.2, "shadowBlur": 8.5,
    "windowCornerRadius": 4, "recordingOffsetX": 0.01, "recordingOffsetY": -0.02, "recordingZoom": 1.3,
    "recordingPositionX": 12, "recordingPositionY": -7, "aspectRatio": "9:16", "cursorSize": 1.5,
    "showCursor": false, "smoothCursorMovement": false, "clickEffect": "ripple", "clickEffectColorHex": "#FF0000",
    "clickEffectSize": 60, "clickSoundVolume": 0.7, "webcamShape": "original", "showKeystrokes": true,
    "keystrokeDisplayDuration": 3.5, "showTranscript": true, "transcriptBackgroundColorHex": "#111111",
    "transcriptBackgroundOpacity": 0.6, "transcriptBackgroundCornerRadius": 0.3,
    "transcriptTextColorHex": "#EEEEEE", "transcriptFontSize": 0.04, "transcriptPositionX": 0.4,
    "transcriptPositionY": 0.85, "showWebcam": false, "webcamSize": 0.3, "webcamCornerRadius": 0.2,
    "webcamBorderEnabled": false, "webcamBorderWidth": 3, "webcamBorderColorHex": "#000000",
    "webcamBorderOpacity": 0.5, "webcamPositionX": 0.1, "webcamPositionY": 0.9, "webcamBaseOpacity": 0.8,
    "webcamZoom": 1.4, "webcamFocusX": 0.4, "webcamFocusY": 0.6, "webcamMirrored": true,
    "webcamFilter": "imageBackground", "webcamBackgroundImagePath": "/home/user/bg.png",
    "disabledClickTimes": [1250.5, 3500], "timelineHeaderWidth": 140, "autoZoomScale": 2.5,
    "autoZoomDuration": 1.5, "micVolume": 1.2, "systemAudioVolume": 0.4, "micMuted": true, "systemMuted": true,
    "micGainRegions": [{"startTime": 1, "endTime": 2, "gain": 0.5}],
    "systemGainRegions": [{"startTime": 3, "endTime": 4, "gain": 2.0}, {"startTime": 5, "endTime": 5.5, "gain": 0}],
    "bgMusicFilename": "bgmusic-legacy.m4a", "bgMusicVolume": 0.25, "bgMusicMuted": true,
    "musicRegions": [
      {"id": "2E3F4A5B-6C7D-4E8F-9A0B-1C2D3E4F5A6B", "startTime": 0, "endTime": 30, "clipStartTime": 2,
       "fileName": "music/bgmusic-1234.m4a",
       "fileBaseName": "Theme", "volume": 0.6, "fadeInDuration": 1, "fadeOutDuration": 2, "fileDuration": 95.5,
       "autoDuck": {"parent": {"kind": "mic"}, "threshold": 0.04, "duckAmount": 0.25, "attack": 0.1,
                    "release": 0.5}},
      {"startTime": 30, "endTime": 40, "clipStartTime": 0, "fileName": "b.mp3", "fileBaseName": "b",
       "volume": 1, "fadeInDuration": 0, "fadeOutDuration": 0, "fileDuration": 10}],
    "micAutoDuck": {"parent": {"kind": "music", "id": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
                    "threshold": 0.05, "duckAmount": 0.2, "attack": 0.05, "release": 0.3},
    "systemAudioAutoDuck": {"parent": {"kind": "mic"}, "threshold": 0.1, "duckAmount": 0.5, "attack": 0,
                            "release": 1},
    "cameraPositions": [{"startTime": 2, "endTime": 6, "positionX": 0.2, "positionY": 0.3, "opacity": 0.45,
                         "size": 1.5, "shape": "vertical"}],
    "zoomRegions": [{"id": "5B6C7D8E-9F00-4A1B-8C2D-3E4F5A6B7C8D", "startTime": 4, "endTime": 8,
                     "zoomScale": 2.25, "focusX": 0.3, "focusY": 0.7, "instantTransition": true}],
    "trimRegions": [{"startTime": 0, "endTime": 0.5}],
    "speedRegions": [{"startTime": 10, "endTime": 12, "speed": 0.25}],
    "annotations": [],
    "codeTypingRegions": [{"id": "7C8D9E0F-1A2B-4C3D-8E4F-5A6B7C8D9E0F", "startTime": 1, "endTime": 9,
      "parent": "video", "sourceCode": "fn main() {\n\tprintln!(\"hi\");\n}", "language": "rust",
      "theme": "dracula", "x": 0.1, "y": 0.1, "width": 0.5, "height": 0.4, "typingSpeed": 14,
      "burstVariance": 0.3, "typoChance": 0.02, "soundEnabled": true, "soundVolume": 0.4,
      "showLineNumbers": false, "showTitleBar": true, "titleText": "main.rs", "fontSize": 15,
      "cornerRadius": 10, "holdDuration": 2, "fadeInDuration": 0.3, "fadeOutDuration": 0.3}]
  })");
  for (const auto type : kAllEditorAnnotationTypes) {
    AnnotationModel m(type, 1, 5, LayerParent::video, 0.2, 0.3, 0.25, 0.1);
    m.lane = static_cast<int>(d.annotations.size());
    m.fadeOutDuration = 0.5;
    if (type == EditorAnnotationType::keyCombination)
      m.keyComboKeys = {KeyComboKey::modifier(KeyComboKey::Modifier::shift),
                        KeyComboKey::modifier(KeyComboKey::Modifier::return_), KeyComboKey::text("P")};
    d.annotations.push_back(AnnotationData::fromModel(m));
  }
  return d;
}

TEST(ProjectData, EveryMemberRoundTripsThroughAFile) {
  const ProjectData original = fullProject();
  const Json written = original.toJson();
  // Every member holds something other than its default, so a member that is
  // dropped or misnamed on either side shows up as a difference.
  const Json defaults = ProjectData().toJson();
  EXPECT_EQ(written.size(), 73u);
  for (const auto& [key, value] : written.items()) {
    if (key == "version") continue;
    EXPECT_NE(defaults.value(key, Json()), value) << key;
  }

  test::TempDir dir;
  const auto file = dir / "project.json";
  writeProjectFile(file, original);
  const ProjectData reread = readProjectFile(file);
  EXPECT_EQ(reread, original);
  EXPECT_EQ(reread.toJson(), written);
  EXPECT_EQ(reread.annotations[7].keyComboKeys,
            (std::vector<std::string>{"mod:shift", "mod:return", "text:P"}));

  // The file holds exactly the encoded bytes, and writing again changes none of them.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, original.encode());
  EXPECT_EQ(reread.encode(), bytes);
}

TEST(ProjectData, NonFiniteNumbersCannotBeWritten) {
  test::TempDir dir;
  const auto file = dir / "project.json";
  writeProjectFile(file, ProjectData());
  const std::string before = ProjectData().encode();

  struct Case {
    void (*spoil)(ProjectData&);
    const char* message;
  } cases[] = {
      {[](ProjectData& d) { d.backgroundPadding = std::numeric_limits<double>::quiet_NaN(); },
       "cannot write a non-finite number at backgroundPadding"},
      {[](ProjectData& d) { d.annotations[0].x = std::numeric_limits<double>::infinity(); },
       "cannot write a non-finite number at annotations[0].x"},
      {[](ProjectData& d) {
         d.disabledClickTimes = {1, -std::numeric_limits<double>::infinity()};
       },
       "cannot write a non-finite number at disabledClickTimes[1]"},
      {[](ProjectData& d) { d.musicRegions[0].autoDuck->threshold = std::nan(""); },
       "cannot write a non-finite number at musicRegions[0].autoDuck.threshold"},
  };
  for (const auto& c : cases) {
    ProjectData d = fullProject();
    c.spoil(d);
    try {
      d.encode();
      ADD_FAILURE() << "encoded " << c.message;
    } catch (const EncodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_THROW(writeProjectFile(file, d), EncodeError);
  }
  // A text that is not UTF-8 cannot be written either.
  ProjectData badText;
  badText.customWallpaperPath = "/home/user/\xff\xfe.png";
  try {
    writeProjectFile(file, badText);
    ADD_FAILURE() << "wrote invalid UTF-8";
  } catch (const EncodeError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot write text that is not valid UTF-8")) << e.what();
  }

  // The old file is untouched and nothing else was left in the folder.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ProjectData, UnreadableFilesFail) {
  test::TempDir dir;
  EXPECT_THROW(readProjectFile(dir / "missing.json"), DecodeError);
  std::ofstream(dir / "broken.json") << R"({"version": 1,)";
  EXPECT_THROW(readProjectFile(dir / "broken.json"), DecodeError);
  EXPECT_THROW(writeProjectFile(dir / "no-such-folder" / "project.json", ProjectData()), std::runtime_error);
}

}  // namespace
}  // namespace korvane
