// The strict decode of a Screen Studio bundle's project.json and recording metadata, and the
// rule that takes the recording's frame from the metadata.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "import/screen_studio_format.h"

namespace korvane::screenstudio {
namespace {

// A project.json whose body holds `config` and a single scene `scene`.
std::string projectWith(const std::string& config, const std::string& scene = "{}") {
  return R"({"json": {"config": )" + config + R"(, "scenes": [)" + scene + "]}}";
}

TEST(ScreenStudioFormat, TheSmallestProjectHasNothingSet) {
  const Project project = decodeProject(R"({"json": {"config": {}, "scenes": []}})");
  EXPECT_FALSE(project.json.id);
  EXPECT_FALSE(project.json.name);
  EXPECT_TRUE(project.json.scenes.empty());
  const Config& c = project.json.config;
  EXPECT_FALSE(c.backgroundType || c.backgroundColor || c.backgroundGradient || c.backgroundPaddingRatio ||
               c.windowBorderRadius || c.shadowIntensity || c.shadowBlur || c.defaultOutputAspectRatio ||
               c.cursorSize || c.hideCursor || c.cameraSize || c.cameraPositionPoint || c.cameraRoundness ||
               c.mirrorCamera || c.hideCamera || c.muteMicrophone || c.muteSystemAudio || c.showShortcuts ||
               c.showTranscript || c.backgroundImage || c.backgroundSystemName);
}

// Each text either decodes or fails naming where; the kinds are told apart strictly.
TEST(ScreenStudioFormat, StrictKindDecodeTable) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // a part of the failure's description; nullptr: decodes
  };
  const std::string zoom = R"({"zoomRanges": [{"zoom": 2, "startTime": 0, "endTime": 1000)";
  const Case cases[] = {
      {"the body without its json wrapper", R"({"config": {}, "scenes": []})",
       "json: required key is missing"},
      {"scenes missing", R"({"json": {"config": {}}})", "json.scenes: required key is missing"},
      {"scenes null", R"({"json": {"config": {}, "scenes": null}})", "json.scenes: required key is null"},
      {"config missing", R"({"json": {"scenes": []}})", "json.config: required key is missing"},
      {"an empty scene", projectWith("{}", "{}"), nullptr},
      {"a zoom range", projectWith("{}", zoom + "}]}"), nullptr},
      {"a zoom range without zoom", projectWith("{}", R"({"zoomRanges": [{"startTime": 0, "endTime": 1}]})"),
       "json.scenes[0].zoomRanges[0].zoom: required key is missing"},
      {"a zoom range without startTime", projectWith("{}", R"({"zoomRanges": [{"zoom": 2, "endTime": 1}]})"),
       "zoomRanges[0].startTime: required key is missing"},
      {"a zoom range without endTime", projectWith("{}", R"({"zoomRanges": [{"zoom": 2, "startTime": 1}]})"),
       "zoomRanges[0].endTime: required key is missing"},
      {"zoom as a string",
       projectWith("{}", R"({"zoomRanges": [{"zoom": "2", "startTime": 0, "endTime": 1}]})"),
       "zoomRanges[0].zoom: expected number, found string"},
      {"isDisabled as 1", projectWith("{}", zoom + R"(, "isDisabled": 1}]})"),
       "zoomRanges[0].isDisabled: expected boolean, found integer"},
      {"isDisabled null", projectWith("{}", zoom + R"(, "isDisabled": null}]})"), nullptr},
      {"a mask without bounds",
       projectWith("{}", R"({"masks": [{"type": "highlight", "startTime": 0, "endTime": 1}]})"),
       "masks[0].bounds: required key is missing"},
      {"a mask with empty bounds",
       projectWith("{}", R"({"masks": [{"type": "highlight", "startTime": 0, "endTime": 1, "bounds": []}]})"),
       nullptr},
      {"a bound without height",
       projectWith(
           "{}",
           R"({"masks": [{"type": "x", "startTime": 0, "endTime": 1, "bounds": [{"x": 0, "y": 0, "width": 1}]}]})"),
       "masks[0].bounds[0].height: required key is missing"},
      {"a layout without startTime", projectWith("{}", R"({"layouts": [{"endTime": 1}]})"),
       "layouts[0].startTime: required key is missing"},
      {"a slice of any optional fields", projectWith("{}", R"({"slices": [{}]})"), nullptr},
      {"a slice volume as text", projectWith("{}", R"({"slices": [{"volume": "loud"}]})"),
       "slices[0].volume: expected number, found string"},
      {"hideCursor as text", projectWith(R"({"hideCursor": "yes"})"),
       "json.config.hideCursor: expected boolean"},
      {"cursorSize as a flag", projectWith(R"({"cursorSize": true})"),
       "json.config.cursorSize: expected number"},
      {"backgroundType as a number", projectWith(R"({"backgroundType": 3})"),
       "backgroundType: expected string"},
      {"one bad gradient stop",
       projectWith(
           R"({"backgroundGradient": {"stops": [{"color": "#FFF", "at": 0}, {"color": 1, "at": 1}]}})"),
       "backgroundGradient.stops[1].color: expected string"},
      {"a point without y", projectWith(R"({"cameraPositionPoint": {"x": 0.5}})"),
       "cameraPositionPoint.y: required key"},
      {"scenes as an object", R"({"json": {"config": {}, "scenes": {}}})", "json.scenes: expected array"},
      {"keys nobody lists",
       projectWith(R"({"motionBlur": {"amount": 3}, "deviceFrameKey": "x"})",
                   zoom + R"(, "spring": {}}], "extra": [1]})"),
       nullptr},
      {"not JSON", R"({"json": )", "not valid JSON"},
      {"a bad flag, then the text cut short: the JSON is named",
       R"({"json": {"config": {"hideCursor": 1}, "scenes": [{"zoomRanges": [{"zoom": "2")", "not valid JSON"},
      {"a text holding a list", projectWith(R"({"backgroundType": [1, [2], {"a": 3}]})"),
       "json.config.backgroundType: expected string, found array"},
      {"a scene that is a list", R"({"json": {"config": {}, "scenes": [{}, [{}]]}})",
       "json.scenes[1]: expected object, found array"},
      {"a list of masks that is an object", projectWith("{}", R"({"masks": {"bounds": []}})"),
       "json.scenes[0].masks: expected array, found object"},
      {"a second bound without x", projectWith("{}", R"({"masks": [{"type": "highlight", "startTime": 0,
          "endTime": 1, "bounds": [{"x": 0, "y": 0, "width": 1, "height": 1}, {"y": 0, "width": 1, "height": 1}]}]})"),
       "json.scenes[0].masks[0].bounds[1].x: required key is missing"},
      {"keys nobody lists, deep",
       projectWith(R"({"x": [[[[{"a": [1, {"b": []}]}]]]], "y": {"z": {}}})",
                   R"({"q": [[]], "masks": [], "r": {"masks": 5}})"),
       nullptr},
      {"an array at the top", "[]", "expected object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      decodeProject(c.text);
      EXPECT_EQ(c.error, nullptr) << "decoded";
    } catch (const json::DecodeError& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
}

// Past the bound of kept items every item is still checked, and a problem is named where it lies;
// malformed JSON is told as the whole-tree reader tells it.
TEST(ScreenStudioFormat, ItemsPastTheBoundAreCheckedAndNamedWhereTheyLie) {
  std::string scenes;
  for (std::size_t i = 0; i < kMaxImportedPerKind + 5; ++i) scenes += "{},";
  std::string masks;
  for (std::size_t i = 0; i < kMaxImportedPerKind + 3; ++i)
    masks +=
        R"({"type": "highlight", "startTime": 0, "endTime": 1, "bounds": [{"x": 0, "y": 0, "width": 1, "height": 1}]},)";
  const std::string text =
      projectWith("{}", scenes + R"({"masks": [)" + masks +
                            R"({"type": "highlight", "startTime": 0, "endTime": 1, "bounds": [{"x": 0, "y": 0,
                             "width": 1, "height": 1}, {"x": "0", "y": 0, "width": 1, "height": 1}]}]})");
  try {
    decodeProject(text);
    ADD_FAILURE() << "decoded";
  } catch (const json::DecodeError& error) {
    EXPECT_EQ(std::string(error.what()), "json.scenes[" + std::to_string(kMaxImportedPerKind + 5) +
                                             "].masks[" + std::to_string(kMaxImportedPerKind + 3) +
                                             "].bounds[1].x: expected number, found string");
  }
  for (const std::string& bad :
       {std::string(R"({"json": {"config": {"cursorSize": 1e999}, "scenes": []}})"),
        std::string(R"({"json": {"config": {}, "scenes": [{}]}} x)"), std::string()}) {
    SCOPED_TRACE(bad);
    std::string whole, bounded;
    try {
      json::parse(bad);
    } catch (const json::DecodeError& error) {
      whole = error.what();
    }
    try {
      decodeProject(bad);
    } catch (const json::DecodeError& error) {
      bounded = error.what();
    }
    EXPECT_NE(whole, "");
    EXPECT_EQ(bounded, whole);
  }
}

TEST(ScreenStudioFormat, ValuesKeepTheirKindAndAbsenceStaysAbsence) {
  const Project project = decodeProject(
      projectWith(R"({"hideCursor": false, "cursorSize": 2, "backgroundType": "", "shadowBlur": null})",
                  R"({"zoomRanges": [{"zoom": 2, "startTime": 1500, "endTime": 4000, "isDisabled": null,
          "manualTargetPoint": {"x": 0.25, "y": 0.75}}]})"));
  const Config& config = project.json.config;
  EXPECT_EQ(config.hideCursor, std::optional<bool>(false));
  EXPECT_EQ(config.cursorSize, std::optional<double>(2.0));
  EXPECT_EQ(config.backgroundType, std::optional<std::string>(""));
  EXPECT_FALSE(config.shadowBlur);
  const ZoomRange& range = project.json.scenes.at(0).zoomRanges->at(0);
  EXPECT_EQ(range.zoom, 2.0);
  EXPECT_EQ(range.startTime, 1500.0);
  EXPECT_FALSE(range.isDisabled);
  EXPECT_FALSE(range.type);
  ASSERT_TRUE(range.manualTargetPoint);
  EXPECT_EQ(range.manualTargetPoint->y, 0.75);
  EXPECT_FALSE(project.json.scenes.at(0).masks);
}

TEST(ScreenStudioFormat, MetadataFailsWholeOnOneBadRecorder) {
  // The display recorder is complete, but another lacks its type.
  EXPECT_THROW(decodeRecordingMetadata(R"({"recorders": [
      {"id": "channel-2-display", "type": "display", "sessions": [{"bounds": {"x": 0, "y": 0, "width": 100, "height": 50}}]},
      {"id": "channel-3-microphone"}]})"),
               json::DecodeError);
  EXPECT_THROW(decodeRecordingMetadata(R"({"recorder": []})"), json::DecodeError);
  EXPECT_NO_THROW(decodeRecordingMetadata(R"({"recorders": [], "version": 3})"));
}

TEST(ScreenStudioFormat, RecordingFrameRule) {
  using Rect = RecordingMetadata::Rect;
  const Rect fallback{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    const char* metadata;  // nullptr: no metadata
    Rect frame;
  };
  const Case cases[] = {
      {"no metadata", nullptr, fallback},
      {"no display recorder", R"({"recorders": [{"id": "channel-1-display", "type": "d",
          "sessions": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10}}]}]})",
       fallback},
      {"the first session's bounds",
       R"({"recorders": [{"id": "channel-2-display", "type": "d",
          "configuration": {"cropRect": {"x": 0, "y": 0, "width": 1280, "height": 720}},
          "sessions": [{"bounds": {"x": 10, "y": 20, "width": 2560, "height": 1440}},
                       {"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}}]}]})",
       {10, 20, 2560, 1440}},
      {"empty sessions and a crop rectangle",
       R"({"recorders": [{"id": "channel-2-display", "type": "d", "sessions": [],
          "configuration": {"cropRect": {"x": 0, "y": 0, "width": 1280, "height": 720}}}]})",
       {0, 0, 1280, 720}},
      {"a first session without bounds: later ones are not consulted",
       R"({"recorders": [{"id": "channel-2-display", "type": "d",
          "sessions": [{"durationMs": 5}, {"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}}]}]})",
       fallback},
      {"neither sessions nor crop",
       R"({"recorders": [{"id": "channel-2-display", "type": "d", "configuration": {}}]})", fallback},
      {"two display recorders: only the first counts",
       R"({"recorders": [{"id": "channel-2-display", "type": "d"},
          {"id": "channel-2-display", "type": "d", "sessions": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}}]}]})",
       fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<RecordingMetadata> metadata;
    if (c.metadata) metadata = decodeRecordingMetadata(c.metadata);
    EXPECT_EQ(recordingFrame(metadata), c.frame);
  }
}

// The metadata is read as the text goes, keeping one recorder: whether it decodes, and the frame
// it gives, are what the whole tree gives.
TEST(ScreenStudioFormat, MetadataReadAsItGoesAgreesWithTheWholeTree) {
  const std::string display =
      R"({"id": "channel-2-display", "type": "display", "sessions": [{"bounds": {"x": 1, "y": 2, "width": 30, "height": 40}}]})";
  const std::string crop =
      R"({"id": "channel-2-display", "type": "display", "configuration": {"cropRect": {"x": 5, "y": 6, "width": 7, "height": 8}, "scale": 2}})";
  const std::string microphone =
      R"({"id": "channel-3-microphone", "type": "audio", "sessions": [{"durationMs": 4}]})";
  const std::string texts[] = {
      R"({"recorders": [)" + microphone + "," + display + "," + crop + "]}",
      R"({"recorders": [)" + crop + "," + display + "]}",
      R"({"recorders": [{"id": "channel-2-display", "type": "d", "sessions": [{"durationMs": 1},)"
      R"({"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "outputFilename": "a.mp4"}]}]})",
      R"({"recorders": [)" + display + R"(], "recorders": [)" + crop + "]}",
      R"({"recorders": [)" + display + R"(], "recorders": []})",
      R"({"version": [[[{}]]], "recorders": [)" + display + R"(], "more": {"recorders": []}})",
      // A problem anywhere fails the whole file: in a later recorder, a later session, a recorder
      // that is not the display's, or the text after it.
      R"({"recorders": [)" + display + R"(, {"id": "channel-3-microphone"}]})",
      R"({"recorders": [{"id": "channel-2-display", "type": "d", "sessions": [{}, {"durationMs": "long"}]}]})",
      R"({"recorders": [)" + display +
          R"(, {"id": "x", "type": "y", "configuration": {"cropRect": {"x": 1}}}]})",
      R"({"recorders": [)" + display + R"(, {"id": "x", "type": "y", "sessions": {}}]})",
      R"({"recorders": [)" + display + "]} {",
      R"({"recorders": [)" + display + R"(], "recorders": 3})",
      R"([)" + display + "]",
      R"({"recorders": [1e400]})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::optional<RecordingMetadata> whole;
    try {
      whole = RecordingMetadata::fromJson(json::parse(text), "");
    } catch (const json::DecodeError&) {
    }
    std::optional<RecordingMetadata> read;
    try {
      read = decodeRecordingMetadata(text);
    } catch (const json::DecodeError&) {
    }
    EXPECT_EQ(read.has_value(), whole.has_value());
    EXPECT_EQ(recordingFrame(read), recordingFrame(whole));
  }
}

}  // namespace
}  // namespace korvane::screenstudio
