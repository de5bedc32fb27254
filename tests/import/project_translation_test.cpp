// The translation of a decoded Screen Studio project into our project record, and the report
// lines it writes, in their order.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "import/project_translation.h"
#include "model/uuid.h"

namespace korvane::screenstudio {
namespace {

struct Translated {
  ProjectData data;
  ImportReport report;
};

Translated translateText(const std::string& config, const std::string& scenes = "[]",
                         const char* metadata = nullptr) {
  const Project project =
      decodeProject(R"({"json": {"config": )" + config + R"(, "scenes": )" + scenes + "}}");
  std::optional<RecordingMetadata> meta;
  if (metadata) meta = decodeRecordingMetadata(metadata);
  Translated out;
  out.data = translate(project.json, meta, out.report);
  return out;
}

template <class Item>
const std::vector<Item>& listOr(const std::optional<std::vector<Item>>& list) {
  static const std::vector<Item> none;
  return list ? *list : none;
}

std::vector<std::string> fixedUnsupported() {
  return {std::begin(kAlwaysUnsupported), std::end(kAlwaysUnsupported)};
}

std::vector<std::string> features(const ImportReport& report) {
  std::vector<std::string> out;
  for (const auto& line : report.partial) out.push_back(line.feature);
  return out;
}

TEST(ProjectTranslation, AnEmptyProjectGivesTheDefaultsAndTheEightFixedLines) {
  const Translated t = translateText("{}");
  EXPECT_EQ(t.data, ProjectData{});
  EXPECT_TRUE(t.report.imported.empty());
  EXPECT_TRUE(t.report.partial.empty());
  EXPECT_EQ(t.report.unsupported, fixedUnsupported());
  EXPECT_EQ(t.report.unsupported.size(), 8u);
}

TEST(ProjectTranslation, Background) {
  const ProjectData defaults;
  {
    SCOPED_TRACE("a type written with a capital matches nothing");
    const Translated t = translateText(R"({"backgroundType": "Solid", "backgroundColor": "#112233"})");
    EXPECT_EQ(t.data, defaults);
    EXPECT_TRUE(t.report.imported.empty());
  }
  {
    SCOPED_TRACE("system wallpaper: the gradient's first and last stops stand in");
    const Translated t = translateText(R"({"backgroundType": "system", "backgroundGradient": {"stops": [
        {"color": "#111111", "at": 0}, {"color": "#222222", "at": 0.5}, {"color": "#333333", "at": 1}]}})");
    EXPECT_EQ(t.data.backgroundType, "gradient");
    EXPECT_EQ(t.data.gradientColor1Hex, "#111111");
    EXPECT_EQ(t.data.gradientColor2Hex, "#333333");
    EXPECT_TRUE(t.report.imported.empty());
    ASSERT_EQ(t.report.partial.size(), 1u);
    EXPECT_EQ(t.report.partial[0].feature, "Background image");
    EXPECT_EQ(
        t.report.partial[0].note,
        "Korvane doesn't ship Screen Studio's wallpaper set; substituted the project's gradient as the "
        "background. Pick a wallpaper or custom image from the inspector if you want to restore the look.");
  }
  {
    SCOPED_TRACE("a gradient of one stop keeps the default colours");
    const Translated t = translateText(
        R"({"backgroundType": "gradient", "backgroundGradient": {"stops": [{"color": "#444", "at": 0}]}})");
    EXPECT_EQ(t.data.backgroundType, "gradient");
    EXPECT_EQ(t.data.gradientColor1Hex, defaults.gradientColor1Hex);
    EXPECT_EQ(t.data.gradientColor2Hex, defaults.gradientColor2Hex);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Gradient background"});
  }
  {
    SCOPED_TRACE("solid");
    const Translated t = translateText(R"({"backgroundType": "solid", "backgroundColor": ""})");
    EXPECT_EQ(t.data.backgroundType, "color");
    EXPECT_EQ(t.data.backgroundColorHex, "");  // copied as it is
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Solid background color"});
  }
}

TEST(ProjectTranslation, PaddingAndAspectRatio) {
  const std::pair<double, double> paddings[] = {{8, 0.08}, {70, 0.5}, {-5, 0.0}};
  for (const auto& [ratio, padding] : paddings) {
    const Translated t = translateText(R"({"backgroundPaddingRatio": )" + std::to_string(ratio) + "}");
    EXPECT_DOUBLE_EQ(t.data.backgroundPadding, padding) << ratio;
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Background padding"});
  }
  struct Aspect {
    double x, y;
    const char* text;
  };
  const Aspect aspects[] = {{1920, 1080, "16:9"}, {1080, 1920, "9:16"}, {1440, 900, "Auto"},
                            {1, 0, "Auto"},       {1024, 768, "4:3"},   {500, 500, "1:1"},
                            {2560, 1080, "21:9"}, {-4, 3, "Auto"}};
  for (const Aspect& a : aspects) EXPECT_EQ(formatAspect({a.x, a.y}), a.text) << a.x << " x " << a.y;
  const Translated t = translateText(R"({"defaultOutputAspectRatio": {"x": 1080, "y": 1920}})");
  EXPECT_EQ(t.data.aspectRatio, "9:16");
  EXPECT_EQ(t.report.imported, std::vector<std::string>{"Aspect ratio"});
}

TEST(ProjectTranslation, SingleSettingsAndTheirLines) {
  const ProjectData defaults;
  {
    const Translated t = translateText(R"({"shadowBlur": 30})");
    EXPECT_EQ(t.data.shadowBlur, 30.0);
    EXPECT_EQ(t.data.shadowIntensity, defaults.shadowIntensity);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Shadow"});
  }
  {
    const Translated t = translateText(R"({"hideCursor": false})");
    EXPECT_TRUE(t.data.showCursor);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Cursor settings"});
  }
  {
    const Translated t = translateText(R"({"hideCamera": true})");
    EXPECT_FALSE(t.data.showWebcam);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"Webcam settings"});
  }
  {
    SCOPED_TRACE("the flags add no line");
    const Translated t = translateText(
        R"({"showShortcuts": true, "showTranscript": true, "muteMicrophone": true, "muteSystemAudio": true})");
    EXPECT_TRUE(t.data.showKeystrokes && t.data.showTranscript && t.data.micMuted && t.data.systemMuted);
    EXPECT_TRUE(t.report.imported.empty());
  }
  {
    const Translated t = translateText(
        R"({"windowBorderRadius": 24, "cameraSize": 0.3, "cameraPositionPoint": {"x": 0.1, "y": 0.2},
            "cameraRoundness": 0.5, "mirrorCamera": true, "cursorSize": 1.5})");
    EXPECT_EQ(t.data.windowCornerRadius, 12.0);
    EXPECT_EQ(t.data.webcamSize, 0.3);
    EXPECT_EQ(t.data.webcamPositionX, 0.1);
    EXPECT_DOUBLE_EQ(t.data.webcamPositionY, 0.8);
    EXPECT_EQ(t.data.webcamCornerRadius, 0.5);
    EXPECT_TRUE(t.data.webcamMirrored);
    EXPECT_EQ(t.data.cursorSize, 1.5);
  }
}

TEST(ProjectTranslation, OutlandishNumbersAreHeldToWhatTheEditorDraws) {
  const Translated t = translateText(
      R"({"cameraSize": -2, "cursorSize": 1e300, "shadowIntensity": 40, "shadowBlur": -1, "windowBorderRadius": 1e9,
          "cameraRoundness": 7, "cameraPositionPoint": {"x": -3, "y": 9}})",
      R"([{"zoomRanges": [{"zoom": 0, "startTime": -500, "endTime": 1e15, "manualTargetPoint": {"x": 2, "y": -1}},
                          {"zoom": 1e6, "startTime": 0, "endTime": 1000}],
           "masks": [{"type": "sensitive-data", "startTime": 0, "endTime": 1, "blur": 1e12,
                      "bounds": [{"x": -192, "y": 540, "width": 384, "height": 1e9}]}]}])");
  EXPECT_EQ(t.data.webcamSize, 0.0);
  EXPECT_EQ(t.data.cursorSize, 10.0);
  EXPECT_EQ(t.data.shadowIntensity, 1.0);
  EXPECT_EQ(t.data.shadowBlur, 0.0);
  EXPECT_EQ(t.data.windowCornerRadius, 200.0);
  EXPECT_EQ(t.data.webcamCornerRadius, 1.0);
  EXPECT_EQ(t.data.webcamPositionX, 0.0);
  EXPECT_EQ(t.data.webcamPositionY, 0.0);
  ASSERT_EQ(t.data.zoomRegions.size(), 2u);
  EXPECT_EQ(t.data.zoomRegions[0].zoomScale, 1.0);
  EXPECT_EQ(t.data.zoomRegions[0].startTime, 0.0);
  EXPECT_EQ(t.data.zoomRegions[0].endTime, 24 * 3600.0);
  EXPECT_EQ(t.data.zoomRegions[0].focusX, 1.0);
  EXPECT_EQ(t.data.zoomRegions[0].focusY, 0.0);
  EXPECT_EQ(t.data.zoomRegions[1].zoomScale, 16.0);
  ASSERT_EQ(t.data.annotations.size(), 1u);
  const AnnotationData& mask = t.data.annotations[0];
  EXPECT_EQ(mask.blurRadius, 100.0);
  // The part of the rectangle inside the frame.
  EXPECT_EQ(mask.x, 0.0);
  EXPECT_DOUBLE_EQ(mask.width, 0.1);
  EXPECT_EQ(mask.y, 0.5);
  EXPECT_EQ(mask.height, 0.5);
}

TEST(ProjectTranslation, ZoomRanges) {
  {
    const Translated t =
        translateText("{}", R"([{"zoomRanges": [{"zoom": 2, "startTime": 1500, "endTime": 4000}]}])");
    ASSERT_EQ(t.data.zoomRegions.size(), 1u);
    const ZoomRegionData& z = t.data.zoomRegions[0];
    EXPECT_TRUE(Uuid::parse(z.id)) << z.id;
    EXPECT_EQ(z.id.size(), 36u);
    EXPECT_EQ(z.startTime, 1.5);
    EXPECT_EQ(z.endTime, 4.0);
    EXPECT_EQ(z.zoomScale, 2.0);
    EXPECT_EQ(z.focusX, 0.5);
    EXPECT_EQ(z.focusY, 0.5);
    EXPECT_FALSE(z.instantTransition);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"1 zoom region"});
    EXPECT_TRUE(t.report.partial.empty());
  }
  {
    SCOPED_TRACE("only disabled ranges: no lines, even for one that follows clicks");
    const Translated t = translateText("{}", R"([{"zoomRanges": [
        {"zoom": 2, "startTime": 0, "endTime": 1000, "isDisabled": true, "type": "follow-click-groups"}]}])");
    EXPECT_TRUE(t.data.zoomRegions.empty());
    EXPECT_TRUE(t.report.imported.empty());
    EXPECT_TRUE(t.report.partial.empty());
  }
  {
    SCOPED_TRACE("two scenes: merged with their times, one click-following line");
    const Translated t = translateText("{}", R"([
        {"zoomRanges": [{"zoom": 1.5, "startTime": 0, "endTime": 1000, "hasInstantAnimation": true,
                         "manualTargetPoint": {"x": 0.2, "y": 0.3}}]},
        {"zoomRanges": [{"zoom": 2, "startTime": 500, "endTime": 2000, "type": "follow-click-groups"},
                        {"zoom": 2, "startTime": 0, "endTime": 1, "isDisabled": true, "type": "follow-click-groups"}]}])");
    ASSERT_EQ(t.data.zoomRegions.size(), 2u);
    EXPECT_NE(t.data.zoomRegions[0].id, t.data.zoomRegions[1].id);
    EXPECT_TRUE(t.data.zoomRegions[0].instantTransition);
    EXPECT_EQ(t.data.zoomRegions[0].focusX, 0.2);  // not flipped
    EXPECT_EQ(t.data.zoomRegions[0].focusY, 0.3);
    EXPECT_EQ(t.data.zoomRegions[1].startTime, 0.5);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"2 zoom regions"});
    EXPECT_EQ(features(t.report), (std::vector<std::string>{"Multiple scenes", "Click-following zooms"}));
  }
}

TEST(ProjectTranslation, Masks) {
  const std::string masks = R"([{"masks": [
      {"type": "sensitive-data", "startTime": 1000, "endTime": 2500, "bounds": [{"x": 192, "y": 108, "width": 384, "height": 216},
                                                                            {"x": 0, "y": 0, "width": 1, "height": 1}]},
      {"type": "highlight", "startTime": 0, "endTime": 500, "blur": 9, "highlightMaskOpacity": 0.2,
       "bounds": [{"x": 640, "y": 360, "width": 640, "height": 360}]},
      {"type": "pixelate", "startTime": 0, "endTime": 1, "bounds": [{"x": 0, "y": 0, "width": 1, "height": 1}]},
      {"type": "highlight", "startTime": 0, "endTime": 1, "bounds": []},
      {"type": "highlight", "startTime": 0, "endTime": 1, "isDisabled": true, "bounds": [{"x": 0, "y": 0, "width": 1, "height": 1}]}]}])";
  const Translated t = translateText("{}", masks);
  ASSERT_EQ(t.data.annotations.size(), 2u);
  EXPECT_EQ(t.report.imported, std::vector<std::string>{"2 masks (blur / highlight)"});

  const AnnotationData& blur = t.data.annotations[0];
  EXPECT_EQ(blur.type, "blur");
  EXPECT_TRUE(Uuid::parse(blur.id));
  EXPECT_EQ(blur.startTime, 1.0);
  EXPECT_EQ(blur.endTime, 2.5);
  EXPECT_EQ(blur.parent, "video");
  EXPECT_EQ(blur.x, 0.1);
  EXPECT_EQ(blur.y, 0.1);
  EXPECT_EQ(blur.width, 0.2);
  EXPECT_EQ(blur.height, 0.2);
  EXPECT_EQ(blur.blurRadius, 32.0);
  EXPECT_EQ(blur.fillColorHex, "#00000000");
  // The fixed values every imported annotation has.
  EXPECT_EQ(blur.text, "");
  EXPECT_EQ(blur.fontSize, 32.0);
  EXPECT_EQ(blur.fontWeight, "bold");
  EXPECT_EQ(blur.textColorHex, "#FFFFFF");
  EXPECT_EQ(blur.strokeColorHex, "#FF3B30");
  EXPECT_EQ(blur.strokeWidth, 3.0);
  EXPECT_EQ(blur.borderWidth, 2.0);
  EXPECT_EQ(blur.spotlightDimColorHex, "#000000A6");
  EXPECT_EQ(blur.keyComboStyle, "skeuomorph");
  EXPECT_TRUE(blur.keyComboKeys.empty());
  EXPECT_EQ(blur.imageFitMode, "fill");
  EXPECT_EQ(blur.imageShadowOpacity, 0.5);
  EXPECT_EQ(blur.imageShadowBlur, 16.0);
  EXPECT_EQ(blur.kenBurnsEndFocusY, 0.5);

  const AnnotationData& highlight = t.data.annotations[1];
  EXPECT_EQ(highlight.type, "highlight");
  EXPECT_EQ(highlight.blurRadius, 1.0);
  EXPECT_EQ(highlight.fillColorHex, "#FFCC0066");
  EXPECT_EQ(highlight.x, 640.0 / 1920.0);

  // The crop rectangle of a display recorder without sessions is the frame.
  const Translated cropped = translateText("{}", masks, R"({"recorders": [
      {"id": "channel-2-display", "type": "display", "configuration": {"cropRect": {"x": 5, "y": 5, "width": 1280, "height": 720}}}]})");
  EXPECT_EQ(cropped.data.annotations[0].x, 192.0 / 1280.0);
  EXPECT_EQ(cropped.data.annotations[0].height, 216.0 / 720.0);
  // A frame without area gives zeros.
  const Translated flat = translateText("{}", masks, R"({"recorders": [
      {"id": "channel-2-display", "type": "display", "sessions": [{"bounds": {"x": 0, "y": 0, "width": 0, "height": 720}}]}]})");
  EXPECT_EQ(flat.data.annotations[0].x, 0.0);
  EXPECT_EQ(flat.data.annotations[0].width, 0.0);
  EXPECT_EQ(flat.data.annotations[0].y, 108.0 / 720.0);
}

// Finite numbers that overflow against the frame (a huge offset over a tiny frame) give no
// rectangle: such a mask is left out with a line in the report, and the others come over.
TEST(ProjectTranslation, AMaskWhoseRectangleCannotBeWorkedOutIsLeftOut) {
  const char* tinyFrame = R"({"recorders": [{"id": "channel-2-display", "type": "display",
      "sessions": [{"bounds": {"x": 0, "y": 0, "width": 1e-300, "height": 1e-300}}]}]})";
  for (const char* bound : {R"({"x": 1e308, "y": 0, "width": -1e308, "height": 0})",
                            R"({"x": 0, "y": 1e308, "width": 0, "height": -1e308})"}) {
    SCOPED_TRACE(bound);
    const std::string masks = std::string(R"([{"masks": [
        {"type": "highlight", "startTime": 0, "endTime": 500, "bounds": [)") +
                              bound + R"(]},
        {"type": "sensitive-data", "startTime": 0, "endTime": 500, "bounds": [{"x": 0, "y": 0, "width": 1e-300, "height": 1e-300}]}]}])";
    const Translated t = translateText("{}", masks, tinyFrame);
    for (const AnnotationData& a : t.data.annotations) {
      EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.width) &&
                  std::isfinite(a.height));
      EXPECT_EQ(a.type, "blur");
    }
    EXPECT_NO_THROW(t.data.encode());
    ASSERT_EQ(t.data.annotations.size(), 1u);
    EXPECT_EQ(t.report.imported, std::vector<std::string>{"1 mask (blur / highlight)"});
    ASSERT_EQ(t.report.partial.size(), 1u);
    EXPECT_EQ(t.report.partial[0].feature, "Masks");
    EXPECT_EQ(t.report.partial[0].note,
              "1 mask was left out: the bounds could not be placed in the recording frame.");
  }
}

// However many timed items a project holds, no more than the bound of each kind come over
// (the first ones), with a line for each kind cut, and the result encodes within what the
// editor's reader takes.
TEST(ProjectTranslation, TimedItemsAreBoundedPerKind) {
  const std::size_t many = kMaxImportedPerKind + 1500;
  std::string zooms, masks, layouts;
  for (std::size_t i = 0; i < many; ++i) {
    const std::string start = std::to_string(i * 10);
    const std::string end = std::to_string(i * 10 + 5);
    const std::string sep = i == 0 ? "" : ",";
    zooms += sep + R"({"zoom": 2, "startTime": )" + start + R"(, "endTime": )" + end + "}";
    masks += sep + R"({"type": "highlight", "startTime": )" + start + R"(, "endTime": )" + end +
             R"(, "bounds": [{"x": 1, "y": 2, "width": 3, "height": 4}]})";
    layouts += sep + R"({"type": "only-camera", "startTime": )" + start + R"(, "endTime": )" + end + "}";
  }
  const Translated t = translateText("{}", R"([{"zoomRanges": [)" + zooms + R"(], "masks": [)" + masks +
                                               R"(], "layouts": [)" + layouts + "]}]");
  EXPECT_EQ(t.data.zoomRegions.size(), kMaxImportedPerKind);
  EXPECT_EQ(t.data.annotations.size(), kMaxImportedPerKind);
  EXPECT_EQ(t.data.annotations.back().startTime, (kMaxImportedPerKind - 1) * 10 / 1000.0);
  EXPECT_EQ(features(t.report), (std::vector<std::string>{"Zoom regions", "Masks", "Camera layouts"}));
  EXPECT_EQ(t.report.partial[1].note, "The project holds " + std::to_string(many) +
                                          " masks; only the first " + std::to_string(kMaxImportedPerKind) +
                                          " were imported, as more would make a project too large to open.");
  EXPECT_LE(t.data.encode().size(), json::kMaxDocumentBytes);
}

// The decode keeps of a long project only what the import takes: translating what it keeps
// gives what translating the file's whole tree gives, line for line and item for item (but the
// new random ids), while each kind's kept list stays within twice the bound and each mask keeps
// one rectangle, however long the file's lists are.
TEST(ProjectTranslation, TheBoundedDecodeImportsWhatTheWholeTreeImports) {
  const std::size_t many = 2 * kMaxImportedPerKind + 300;
  // `count` items of each kind, 1 in 3 zoom ranges and 1 in 2 layouts disabled, 3 in 4 masks not
  // imported (of another type, without bounds, disabled); only the last zoom range, disabled,
  // follows the clicks. Items are split over `sceneCount` scenes.
  const auto itemScenes = [](std::size_t count, std::size_t sceneCount) {
    std::vector<std::string> zooms(sceneCount), masks(sceneCount), layouts(sceneCount), slices(sceneCount);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t s = i * sceneCount / count;
      const std::string sep = zooms[s].empty() ? "" : ",";
      const std::string times =
          R"("startTime": )" + std::to_string(i) + R"(, "endTime": )" + std::to_string(i + 7);
      zooms[s] += sep + R"({"zoom": 2, )" + times + (i % 3 == 0 ? R"(, "isDisabled": true)" : "") +
                  (i + 1 == count ? R"(, "type": "follow-click-groups")" : "") + "}";
      const char* type = i % 4 == 0 ? "spotlight" : "highlight";
      const std::string bounds =
          i % 4 == 1
              ? ""
              : R"({"x": 1, "y": 2, "width": 3, "height": 4}, {"x": 9, "y": 9, "width": 9, "height": 9})";
      masks[s] += sep + R"({"type": ")" + type + R"(", )" + times + R"(, "bounds": [)" + bounds + "]" +
                  (i % 4 == 2 ? R"(, "isDisabled": true)" : "") + "}";
      layouts[s] +=
          sep + R"({"type": "only-camera", )" + times + (i % 2 ? R"(, "isDisabled": true)" : "") + "}";
      slices[s] += sep + R"({"volume": 0.5})";
    }
    std::string out;
    for (std::size_t s = 0; s < sceneCount; ++s)
      out += (s ? "," : "") + std::string(R"({"zoomRanges": [)") + zooms[s] + R"(], "masks": [)" + masks[s] +
             R"(], "layouts": [)" + layouts[s] + R"(], "slices": [)" + slices[s] + "]}";
    return out;
  };
  std::string emptyScenes;
  for (std::size_t i = 0; i < kMaxImportedPerKind + 20; ++i) emptyScenes += "{},";
  std::string manyBounds, manyStops;
  for (std::size_t i = 0; i < 3 * kMaxImportedPerKind; ++i)
    manyBounds +=
        std::string(i ? "," : "") + R"({"x": )" + std::to_string(i) + R"(, "y": 0, "width": 5, "height": 5})";
  for (std::size_t i = 0; i < kMaxImportedPerKind + 50; ++i)
    manyStops += R"({"color": "#)" + std::to_string(100000 + i) + R"(", "at": 0.5},)";
  struct Case {
    const char* what;
    std::string config;
    std::string scenes;
  };
  const Case cases[] = {
      {"a few items", "{}", "[" + itemScenes(40, 2) + "]"},
      {"many items over seven scenes", "{}", "[" + itemScenes(many, 7) + "]"},
      {"many empty scenes, then items", "{}", "[" + emptyScenes + itemScenes(30, 1) + "]"},
      {"a mask of many rectangles, a gradient of many stops",
       R"({"backgroundType": "gradient", "backgroundGradient": {"stops": [)" + manyStops +
           R"({"color": "#LAST", "at": 1}]}})",
       R"([{"masks": [{"type": "sensitive-data", "startTime": 0, "endTime": 5, "bounds": [)" + manyBounds +
           "]}]}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = R"({"json": {"config": )" + c.config + R"(, "scenes": )" + c.scenes + "}}";
    const Project whole = Project::fromJson(json::parse(text), "");
    const Project bounded = decodeProject(text);
    Translated expected, got;
    expected.data = translate(whole.json, std::nullopt, expected.report);
    got.data = translate(bounded.json, std::nullopt, got.report);
    for (ProjectData* data : {&expected.data, &got.data}) {
      for (ZoomRegionData& region : data->zoomRegions) region.id.clear();
      for (AnnotationData& annotation : data->annotations) annotation.id.clear();
    }
    EXPECT_EQ(got.report, expected.report);
    EXPECT_TRUE(got.data == expected.data);

    std::size_t kept[4] = {};
    for (const Scene& scene : bounded.json.scenes) {
      kept[0] += listOr(scene.zoomRanges).size();
      kept[1] += listOr(scene.masks).size();
      kept[2] += listOr(scene.layouts).size();
      kept[3] += listOr(scene.slices).size();
      for (const Mask& mask : listOr(scene.masks)) EXPECT_LE(mask.bounds.size(), 1u);
    }
    for (std::size_t k : kept) EXPECT_LE(k, 2 * kMaxImportedPerKind);
    EXPECT_LE(bounded.json.scenes.size(), kMaxImportedPerKind + 1);
    if (const auto& gradient = bounded.json.config.backgroundGradient) {
      EXPECT_EQ(gradient->stops.size(), kMaxImportedPerKind);
      EXPECT_EQ(gradient->stops.back().color, "#LAST");
    }
  }
}

TEST(ProjectTranslation, LayoutsAndTheirReturnToTheDefaultCamera) {
  struct Case {
    const char* what;
    std::string layout;
    std::vector<CameraPositionData> regions;
    bool specialty;
  };
  const Case cases[] = {
      {"both at the default point: no return",
       R"({"type": "both", "startTime": 1000, "endTime": 3000})",
       {{1.0, 3.0, 0.85, 0.15, 1.0, 1.0, "square"}},
       false},
      {"both moved to the middle: a return half a second long",
       R"({"type": "both", "startTime": 1000, "endTime": 3000, "cameraPositionPoint": {"x": 0.5, "y": 0.5}})",
       {{1.0, 3.0, 0.5, 0.5, 1.0, 1.0, "square"}, {3.0, 3.5, 0.85, 0.15, 1.0, 1.0, "square"}},
       false},
      {"only the screen: hidden, and always a return",
       R"({"type": "only-screen", "startTime": 0, "endTime": 2000})",
       {{0.0, 2.0, 0.85, 0.15, 0.0, 1.0, "square"}, {2.0, 2.5, 0.85, 0.15, 1.0, 1.0, "square"}},
       false},
      {"only the camera: large, and always a return",
       R"({"type": "only-camera", "startTime": 0, "endTime": 2000})",
       {{0.0, 2.0, 0.85, 0.15, 1.0, 2.5, "square"}, {2.0, 2.5, 0.85, 0.15, 1.0, 1.0, "square"}},
       false},
      {"no type: like both",
       R"({"startTime": 0, "endTime": 2000})",
       {{0.0, 2.0, 0.85, 0.15, 1.0, 1.0, "square"}},
       false},
      {"a specialty layout: like both, and marked",
       R"({"type": "pip-left", "startTime": 0, "endTime": 2000, "cameraPositionPoint": {"x": 0.855, "y": 0.845}})",
       {{0.0, 2.0, 0.855, 1.0 - 0.845, 1.0, 1.0, "square"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Translated t = translateText("{}", R"([{"layouts": [)" + c.layout + "]}]");
    ASSERT_EQ(t.data.cameraPositions.size(), c.regions.size());
    for (std::size_t i = 0; i < c.regions.size(); ++i) {
      const CameraPositionData& got = t.data.cameraPositions[i];
      const CameraPositionData& want = c.regions[i];
      EXPECT_DOUBLE_EQ(got.startTime, want.startTime) << i;
      EXPECT_DOUBLE_EQ(got.endTime, want.endTime) << i;
      EXPECT_DOUBLE_EQ(got.positionX, want.positionX) << i;
      EXPECT_DOUBLE_EQ(got.positionY, want.positionY) << i;
      EXPECT_EQ(got.opacity, want.opacity) << i;
      EXPECT_EQ(got.size, want.size) << i;
      EXPECT_EQ(got.shape, want.shape) << i;
    }
    EXPECT_EQ(t.report.imported,
              std::vector<std::string>{"1 camera layout transition (with auto-revert at end)"});
    EXPECT_EQ(features(t.report),
              c.specialty ? std::vector<std::string>{"Layout types"} : std::vector<std::string>{});
  }
  // The project's camera point is the default the layouts return to.
  const Translated moved = translateText(R"({"cameraPositionPoint": {"x": 0.1, "y": 0.1}})", R"([{"layouts": [
      {"type": "both", "startTime": 0, "endTime": 1000, "cameraPositionPoint": {"x": 0.1, "y": 0.1}},
      {"type": "pip", "startTime": 1000, "endTime": 2000},
      {"type": "pip-right", "startTime": 2000, "endTime": 3000, "cameraPositionPoint": {"x": 0.9, "y": 0.9}},
      {"type": "only-screen", "startTime": 0, "endTime": 1, "isDisabled": true}]}])");
  ASSERT_EQ(moved.data.cameraPositions.size(), 4u);
  EXPECT_DOUBLE_EQ(moved.data.cameraPositions[3].positionY, 0.9);
  EXPECT_EQ(
      moved.report.imported,
      (std::vector<std::string>{"Webcam settings", "3 camera layout transitions (with auto-revert at end)"}));
  EXPECT_EQ(features(moved.report), std::vector<std::string>{"Layout types"});  // once
}

TEST(ProjectTranslation, ReportLinesComeInTheirFixedOrder) {
  const Translated t = translateText(
      R"({"backgroundType": "image", "backgroundPaddingRatio": 10, "windowBorderRadius": 20, "shadowIntensity": 0.5,
          "defaultOutputAspectRatio": {"x": 16, "y": 9}, "cursorSize": 2, "mirrorCamera": false})",
      R"([{"zoomRanges": [{"zoom": 2, "startTime": 0, "endTime": 1000, "type": "follow-click-groups"}],
           "masks": [{"type": "highlight", "startTime": 0, "endTime": 1, "bounds": [{"x": 0, "y": 0, "width": 1, "height": 1}]}],
           "layouts": [{"type": "side-by-side", "startTime": 0, "endTime": 1000}],
           "slices": [{"timeScale": 2}]},
          {"slices": [{}]}])");
  EXPECT_EQ(t.report.imported,
            (std::vector<std::string>{"Background padding", "Window corner radius", "Shadow", "Aspect ratio",
                                      "Cursor settings", "Webcam settings", "1 zoom region",
                                      "1 mask (blur / highlight)",
                                      "1 camera layout transition (with auto-revert at end)"}));
  EXPECT_EQ(features(t.report), (std::vector<std::string>{"Background image", "Multiple scenes",
                                                          "Click-following zooms", "Layout types"}));
  std::vector<std::string> unsupported{"Slices (per-section speed / volume curves)"};
  for (const std::string& line : fixedUnsupported()) unsupported.push_back(line);
  EXPECT_EQ(t.report.unsupported, unsupported);
  // Slices change nothing in the project.
  EXPECT_TRUE(t.data.trimRegions.empty());
  EXPECT_TRUE(t.data.speedRegions.empty());
}

}  // namespace
}  // namespace korvane::screenstudio
