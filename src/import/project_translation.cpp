#include "import/project_translation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "model/uuid.h"

namespace korvane::screenstudio {

namespace {

// Bounds of the foreign numbers (see the header).
constexpr double kMaxSeconds = 24.0 * 60.0 * 60.0;
constexpr double kMaxZoom = 16.0;
constexpr double kMaxCursorSize = 10.0;
constexpr double kMaxWindowCornerRadius = 200.0;
constexpr double kMaxShadowBlur = 200.0;
constexpr double kMaxMaskBlur = 100.0;

double seconds(double milliseconds) {
  return std::clamp(milliseconds / 1000.0, 0.0, kMaxSeconds);
}

double unit(double value) {
  return std::clamp(value, 0.0, 1.0);
}

Config::Point unitPoint(const Config::Point& p) {
  return {unit(p.x), unit(p.y)};
}

// "1 zoom region", "2 zoom regions".
std::string countLine(std::size_t count, const std::string& noun, const std::string& tail = {}) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s") + tail;
}

const char* const kWallpaperNote =
    "Korvane doesn't ship Screen Studio's wallpaper set; substituted the project's gradient as the "
    "background. Pick a wallpaper or custom image from the inspector if you want to restore the look.";
const char* const kScenesNote =
    "Screen Studio's scenes were merged into a single timeline. Re-cut sections may need manual trim "
    "regions.";
const char* const kClickZoomNote =
    "Screen Studio's auto-follow-click zoom mode was converted to fixed-focus zooms centred on the screen. "
    "Adjust the focus point in the inspector if you want a tighter target.";
const char* const kLayoutNote =
    "Screen Studio's specialty layouts (e.g. picture-in-picture variants) were translated as 'both' until we "
    "add direct equivalents.";

// An annotation over the video with every field at the value an imported mask has.
AnnotationData maskAnnotation() {
  AnnotationData a;
  a.id = Uuid::generate().toString();
  a.parent = "video";
  a.text = "";
  a.fontSize = 32;
  a.fontWeight = "bold";
  a.textColorHex = "#FFFFFF";
  a.textAlignment = "center";
  a.textItalic = false;
  a.showBorder = false;
  a.borderColorHex = "#FFFFFF";
  a.borderWidth = 2;
  a.strokeColorHex = "#FF3B30";
  a.strokeWidth = 3;
  a.rectangleCornerRadius = 0;
  a.arrowEndX = 0;
  a.arrowEndY = 0;
  a.spotlightDimColorHex = "#000000A6";
  a.spotlightCornerRadius = 4;
  a.fadeInDuration = 0;
  a.fadeOutDuration = 0;
  a.lane = 0;
  a.keyComboKeys = {};
  a.keyComboStyle = "skeuomorph";
  a.keyComboKeyColorHex = "#2C2C2E";
  a.keyComboModifierColorHex = "#1C1C1E";
  a.keyComboTextColorHex = "#FFFFFF";
  a.keyComboBorderColorHex = "#3A3A3C";
  a.imagePath = "";
  a.imageFitMode = "fill";
  a.imageCornerRadius = 0;
  a.imageShadowEnabled = false;
  a.imageShadowOpacity = 0.5;
  a.imageShadowBlur = 16;
  a.kenBurnsStartScale = 1;
  a.kenBurnsEndScale = 1;
  a.kenBurnsStartFocusX = 0.5;
  a.kenBurnsStartFocusY = 0.5;
  a.kenBurnsEndFocusX = 0.5;
  a.kenBurnsEndFocusY = 0.5;
  return a;
}

// Interval [from, from + length] of the frame's axis, as fractions, cut to 0 … 1; nothing
// when finite numbers overflow on the way (a huge offset over a tiny frame) and the span
// cannot be worked out.
std::optional<std::pair<double, double>> fractionSpan(double from, double length, double frameLength) {
  if (!(frameLength > 0.0)) return std::pair{0.0, 0.0};
  double start = from / frameLength;
  double size = length / frameLength;
  if (size < 0.0) {
    start += size;
    size = -size;
  }
  if (start < 0.0) {
    size += start;
    start = 0.0;
  }
  if (!std::isfinite(start) || !std::isfinite(size)) return std::nullopt;
  start = std::min(start, 1.0);
  return std::pair{start, std::clamp(size, 0.0, 1.0 - start)};
}

// The report's note for a list cut at `limit` items.
std::string cutNote(std::size_t found, const std::string& noun) {
  return "The project holds " + std::to_string(found) + " " + noun + "; only the first " +
         std::to_string(kMaxImportedPerKind) +
         " were imported, as more would make a project too large to open.";
}

template <class Item>
const std::vector<Item>& listOr(const std::optional<std::vector<Item>>& list) {
  static const std::vector<Item> empty;
  return list ? *list : empty;
}

}  // namespace

std::string formatAspect(const Config::AspectRatio& ratio) {
  const double r = ratio.x / std::max(ratio.y, 0.001);
  const std::pair<const char*, double> candidates[] = {
      {"16:9", 16.0 / 9.0}, {"9:16", 0.5625}, {"4:3", 4.0 / 3.0}, {"1:1", 1.0}, {"21:9", 21.0 / 9.0},
  };
  const auto* best = &candidates[0];
  for (const auto& candidate : candidates)
    if (std::fabs(candidate.second - r) < std::fabs(best->second - r)) best = &candidate;
  return std::fabs(best->second - r) < 0.05 ? best->first : "Auto";
}

ProjectData translate(const ProjectBody& project, const std::optional<RecordingMetadata>& recordingMeta,
                      ImportReport& report) {
  ProjectData data;
  const Config& config = project.config;

  // Background.
  const auto takeGradient = [&] {
    if (config.backgroundGradient && config.backgroundGradient->stops.size() >= 2) {
      data.gradientColor1Hex = config.backgroundGradient->stops.front().color;
      data.gradientColor2Hex = config.backgroundGradient->stops.back().color;
    }
  };
  if (config.backgroundType) {
    const std::string& type = *config.backgroundType;
    if (type == "gradient") {
      data.backgroundType = "gradient";
      takeGradient();
      report.imported.push_back("Gradient background");
    } else if (type == "solid") {
      data.backgroundType = "color";
      if (config.backgroundColor) data.backgroundColorHex = *config.backgroundColor;
      report.imported.push_back("Solid background color");
    } else if (type == "image" || type == "system") {
      data.backgroundType = "gradient";
      takeGradient();
      report.partial.push_back({"Background image", kWallpaperNote});
    }
  }
  if (config.backgroundPaddingRatio) {
    data.backgroundPadding = std::max(std::min(*config.backgroundPaddingRatio / 100.0, 0.5), 0.0);
    report.imported.push_back("Background padding");
  }
  if (config.windowBorderRadius) {
    data.windowCornerRadius = std::clamp(*config.windowBorderRadius * 0.5, 0.0, kMaxWindowCornerRadius);
    report.imported.push_back("Window corner radius");
  }
  if (config.shadowIntensity) data.shadowIntensity = unit(*config.shadowIntensity);
  if (config.shadowBlur) data.shadowBlur = std::clamp(*config.shadowBlur, 0.0, kMaxShadowBlur);
  if (config.shadowIntensity || config.shadowBlur) report.imported.push_back("Shadow");
  if (config.defaultOutputAspectRatio) {
    data.aspectRatio = formatAspect(*config.defaultOutputAspectRatio);
    report.imported.push_back("Aspect ratio");
  }

  // Cursor and camera.
  if (config.cursorSize) data.cursorSize = std::clamp(*config.cursorSize, 0.0, kMaxCursorSize);
  if (config.hideCursor) data.showCursor = !*config.hideCursor;
  if (config.cursorSize || config.hideCursor) report.imported.push_back("Cursor settings");
  if (config.cameraSize) data.webcamSize = unit(*config.cameraSize);
  if (config.cameraPositionPoint) {
    const Config::Point p = unitPoint(*config.cameraPositionPoint);
    data.webcamPositionX = p.x;
    data.webcamPositionY = 1.0 - p.y;
  }
  if (config.cameraRoundness) data.webcamCornerRadius = unit(*config.cameraRoundness);
  if (config.mirrorCamera) data.webcamMirrored = *config.mirrorCamera;
  if (config.hideCamera) data.showWebcam = !*config.hideCamera;
  if (config.cameraSize || config.cameraPositionPoint || config.cameraRoundness || config.mirrorCamera ||
      config.hideCamera)
    report.imported.push_back("Webcam settings");
  if (config.showShortcuts) data.showKeystrokes = *config.showShortcuts;
  if (config.showTranscript) data.showTranscript = *config.showTranscript;
  if (config.muteMicrophone) data.micMuted = *config.muteMicrophone;
  if (config.muteSystemAudio) data.systemMuted = *config.muteSystemAudio;

  const std::vector<Scene>& scenes = project.scenes;
  const ProjectBody::LeftOut& leftOut = project.leftOut;
  if (scenes.size() + leftOut.scenes >= 2) report.partial.push_back({"Multiple scenes", kScenesNote});
  if (!scenes.empty()) {
    const RecordingMetadata::Rect frame = recordingFrame(recordingMeta);

    // Zoom ranges: every scene's, one scene after another, times unchanged.
    std::size_t zoomRanges = 0;
    for (const Scene& scene : scenes) {
      for (const ZoomRange& range : listOr(scene.zoomRanges)) {
        if (!isImported(range)) continue;
        if (++zoomRanges > kMaxImportedPerKind) continue;
        ZoomRegionData region;
        region.id = Uuid::generate().toString();
        region.startTime = seconds(range.startTime);
        region.endTime = seconds(range.endTime);
        region.zoomScale = std::clamp(range.zoom, 1.0, kMaxZoom);
        const Config::Point focus =
            range.manualTargetPoint ? unitPoint(*range.manualTargetPoint) : Config::Point{0.5, 0.5};
        region.focusX = focus.x;
        region.focusY = focus.y;
        region.instantTransition = range.hasInstantAnimation.value_or(false);
        data.zoomRegions.push_back(std::move(region));
      }
    }
    if (!data.zoomRegions.empty()) {
      report.imported.push_back(countLine(data.zoomRegions.size(), "zoom region"));
      const bool followsClicks =
          leftOut.clickFollowingZoom || std::any_of(scenes.begin(), scenes.end(), [](const Scene& scene) {
            const auto& ranges = listOr(scene.zoomRanges);
            return std::any_of(ranges.begin(), ranges.end(),
                               [](const ZoomRange& r) { return r.type == "follow-click-groups"; });
          });
      if (followsClicks) report.partial.push_back({"Click-following zooms", kClickZoomNote});
    }
    zoomRanges += leftOut.zoomRanges;
    if (zoomRanges > kMaxImportedPerKind)
      report.partial.push_back({"Zoom regions", cutNote(zoomRanges, "zoom ranges")});

    // Masks: the first rectangle of each, as a fraction of the recording frame.
    std::size_t masks = 0;
    std::size_t maskCount = 0;
    std::size_t unplaced = 0;
    for (const Scene& scene : scenes) {
      for (const Mask& mask : listOr(scene.masks)) {
        if (!isImported(mask)) continue;
        if (++maskCount > kMaxImportedPerKind) continue;
        const Mask::Bound& bound = mask.bounds.front();
        const auto across = fractionSpan(bound.x, bound.width, frame.width);
        const auto down = fractionSpan(bound.y, bound.height, frame.height);
        if (!across || !down) {
          ++unplaced;
          continue;
        }
        AnnotationData a = maskAnnotation();
        if (mask.type == "sensitive-data") {
          a.type = "blur";
          a.blurRadius = std::clamp(mask.blur.value_or(32.0), 0.0, kMaxMaskBlur);
          a.fillColorHex = "#00000000";
        } else {
          a.type = "highlight";
          a.blurRadius = 1;
          a.fillColorHex = "#FFCC0066";
        }
        a.startTime = seconds(mask.startTime);
        a.endTime = seconds(mask.endTime);
        std::tie(a.x, a.width) = *across;
        std::tie(a.y, a.height) = *down;
        data.annotations.push_back(std::move(a));
        ++masks;
      }
    }
    if (masks > 0) report.imported.push_back(countLine(masks, "mask", " (blur / highlight)"));
    maskCount += leftOut.masks;
    if (maskCount > kMaxImportedPerKind) report.partial.push_back({"Masks", cutNote(maskCount, "masks")});
    if (unplaced > 0)
      report.partial.push_back(
          {"Masks", countLine(unplaced, "mask") + (unplaced == 1 ? " was" : " were") +
                        " left out: the bounds could not be placed in the recording frame."});

    // Layouts: a camera position region each, then back to the default camera.
    const Config::Point home =
        config.cameraPositionPoint ? unitPoint(*config.cameraPositionPoint) : Config::Point{0.85, 0.85};
    std::size_t layouts = 0;
    std::size_t layoutCount = 0;
    bool specialty = false;
    for (const Scene& scene : scenes) {
      for (const Layout& layout : listOr(scene.layouts)) {
        if (!isImported(layout)) continue;
        if (++layoutCount > kMaxImportedPerKind) continue;
        const Config::Point p = layout.cameraPositionPoint ? unitPoint(*layout.cameraPositionPoint) : home;
        double opacity = 1.0;
        double size = 1.0;
        const bool onlyCamera = layout.type == "only-camera";
        const bool onlyScreen = layout.type == "only-screen";
        if (onlyCamera) {
          size = 2.5;
        } else if (onlyScreen) {
          opacity = 0.0;
        } else if (layout.type && *layout.type != "both") {
          specialty = true;
        }
        CameraPositionData region;
        region.startTime = seconds(layout.startTime);
        region.endTime = seconds(layout.endTime);
        region.positionX = p.x;
        region.positionY = 1.0 - p.y;
        region.opacity = opacity;
        region.size = size;
        region.shape = "square";
        data.cameraPositions.push_back(region);
        ++layouts;

        const bool atHome = !onlyCamera && !onlyScreen && std::fabs(p.x - home.x) < 0.01 &&
                            std::fabs((1.0 - p.y) - (1.0 - home.y)) < 0.01;
        if (!atHome) {
          CameraPositionData back;
          back.startTime = region.endTime;
          back.endTime = region.endTime + 0.5;
          back.positionX = home.x;
          back.positionY = 1.0 - home.y;
          back.opacity = 1.0;
          back.size = 1.0;
          back.shape = "square";
          data.cameraPositions.push_back(back);
        }
      }
    }
    if (layouts > 0) {
      report.imported.push_back(countLine(layouts, "camera layout transition", " (with auto-revert at end)"));
      if (specialty) report.partial.push_back({"Layout types", kLayoutNote});
    }
    layoutCount += leftOut.layouts;
    if (layoutCount > kMaxImportedPerKind)
      report.partial.push_back({"Camera layouts", cutNote(layoutCount, "layouts")});
  }

  std::size_t slices = leftOut.slices;
  for (const Scene& scene : scenes) slices += listOr(scene.slices).size();
  if (slices > 0) report.unsupported.push_back("Slices (per-section speed / volume curves)");
  for (const char* line : kAlwaysUnsupported) report.unsupported.push_back(line);
  return data;
}

}  // namespace korvane::screenstudio
