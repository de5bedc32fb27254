#include "model/project_data.h"

#include <system_error>

#include "model/auto_duck_json.h"

namespace korvane {

using json::Json;

namespace {

// A project file is a few kilobytes to a few megabytes; anything far larger is
// not one of ours and is refused before it is read into memory.
constexpr std::uintmax_t kMaxProjectFileBytes = 256u * 1024u * 1024u;

}  // namespace

Json ProjectData::toJson() const {
  Json out = Json::object();
  out["version"] = version;
  out["backgroundType"] = backgroundType;
  out["backgroundPadding"] = backgroundPadding;
  out["wallpaperPresetID"] = wallpaperPresetID;
  json::putOptional(out, "customWallpaperPath", customWallpaperPath);
  out["backgroundColorHex"] = backgroundColorHex;
  out["gradientColor1Hex"] = gradientColor1Hex;
  out["gradientColor2Hex"] = gradientColor2Hex;
  out["shadowIntensity"] = shadowIntensity;
  out["shadowBlur"] = shadowBlur;
  out["windowCornerRadius"] = windowCornerRadius;
  out["recordingOffsetX"] = recordingOffsetX;
  out["recordingOffsetY"] = recordingOffsetY;
  out["recordingZoom"] = recordingZoom;
  out["recordingPositionX"] = recordingPositionX;
  out["recordingPositionY"] = recordingPositionY;
  out["aspectRatio"] = aspectRatio;
  out["cursorSize"] = cursorSize;
  out["showCursor"] = showCursor;
  out["smoothCursorMovement"] = smoothCursorMovement;
  out["clickEffect"] = clickEffect;
  out["clickEffectColorHex"] = clickEffectColorHex;
  out["clickEffectSize"] = clickEffectSize;
  out["clickSoundVolume"] = clickSoundVolume;
  out["webcamShape"] = webcamShape;
  out["showKeystrokes"] = showKeystrokes;
  out["keystrokeDisplayDuration"] = keystrokeDisplayDuration;
  out["showTranscript"] = showTranscript;
  out["transcriptBackgroundColorHex"] = transcriptBackgroundColorHex;
  out["transcriptBackgroundOpacity"] = transcriptBackgroundOpacity;
  out["transcriptBackgroundCornerRadius"] = transcriptBackgroundCornerRadius;
  out["transcriptTextColorHex"] = transcriptTextColorHex;
  out["transcriptFontSize"] = transcriptFontSize;
  out["transcriptPositionX"] = transcriptPositionX;
  out["transcriptPositionY"] = transcriptPositionY;
  out["showWebcam"] = showWebcam;
  out["webcamSize"] = webcamSize;
  out["webcamCornerRadius"] = webcamCornerRadius;
  out["webcamBorderEnabled"] = webcamBorderEnabled;
  out["webcamBorderWidth"] = webcamBorderWidth;
  out["webcamBorderColorHex"] = webcamBorderColorHex;
  out["webcamBorderOpacity"] = webcamBorderOpacity;
  out["webcamPositionX"] = webcamPositionX;
  out["webcamPositionY"] = webcamPositionY;
  out["webcamBaseOpacity"] = webcamBaseOpacity;
  out["webcamZoom"] = webcamZoom;
  out["webcamFocusX"] = webcamFocusX;
  out["webcamFocusY"] = webcamFocusY;
  out["webcamMirrored"] = webcamMirrored;
  out["webcamFilter"] = rawValue(webcamFilter);
  json::putOptional(out, "webcamBackgroundImagePath", webcamBackgroundImagePath);
  out["disabledClickTimes"] = disabledClickTimes;
  out["timelineHeaderWidth"] = timelineHeaderWidth;
  out["autoZoomScale"] = autoZoomScale;
  out["autoZoomDuration"] = autoZoomDuration;
  out["micVolume"] = micVolume;
  out["systemAudioVolume"] = systemAudioVolume;
  out["micMuted"] = micMuted;
  out["systemMuted"] = systemMuted;
  out["micGainRegions"] = json::arrayOf(micGainRegions);
  out["systemGainRegions"] = json::arrayOf(systemGainRegions);
  json::putOptional(out, "bgMusicFilename", bgMusicFilename);
  out["bgMusicVolume"] = bgMusicVolume;
  out["bgMusicMuted"] = bgMusicMuted;
  out["musicRegions"] = json::arrayOf(musicRegions);
  json::putOptional(out, "micAutoDuck", micAutoDuck, [](const AutoDuck& d) { return korvane::toJson(d); });
  json::putOptional(out, "systemAudioAutoDuck", systemAudioAutoDuck,
                    [](const AutoDuck& d) { return korvane::toJson(d); });
  out["cameraPositions"] = json::arrayOf(cameraPositions);
  out["zoomRegions"] = json::arrayOf(zoomRegions);
  out["trimRegions"] = json::arrayOf(trimRegions);
  out["speedRegions"] = json::arrayOf(speedRegions);
  out["annotations"] = json::arrayOf(annotations);
  out["codeTypingRegions"] = json::arrayOf(codeTypingRegions);
  return out;
}

ProjectData ProjectData::fromJson(const Json& value, const std::string& path) {
  json::ObjectReader r(value, path);
  ProjectData d;
  r.readOrKeep("version", d.version);
  r.readOrKeep("backgroundType", d.backgroundType);
  r.readOrKeep("backgroundPadding", d.backgroundPadding);
  r.readOrKeep("wallpaperPresetID", d.wallpaperPresetID);
  r.readOrKeep("customWallpaperPath", d.customWallpaperPath);
  r.readOrKeep("backgroundColorHex", d.backgroundColorHex);
  r.readOrKeep("gradientColor1Hex", d.gradientColor1Hex);
  r.readOrKeep("gradientColor2Hex", d.gradientColor2Hex);
  r.readOrKeep("shadowIntensity", d.shadowIntensity);
  r.readOrKeep("shadowBlur", d.shadowBlur);
  r.readOrKeep("windowCornerRadius", d.windowCornerRadius);
  r.readOrKeep("recordingOffsetX", d.recordingOffsetX);
  r.readOrKeep("recordingOffsetY", d.recordingOffsetY);
  r.readOrKeep("recordingZoom", d.recordingZoom);
  r.readOrKeep("recordingPositionX", d.recordingPositionX);
  r.readOrKeep("recordingPositionY", d.recordingPositionY);
  r.readOrKeep("aspectRatio", d.aspectRatio);
  r.readOrKeep("cursorSize", d.cursorSize);
  r.readOrKeep("showCursor", d.showCursor);
  r.readOrKeep("smoothCursorMovement", d.smoothCursorMovement);
  r.readOrKeep("clickEffect", d.clickEffect);
  r.readOrKeep("clickEffectColorHex", d.clickEffectColorHex);
  r.readOrKeep("clickEffectSize", d.clickEffectSize);
  r.readOrKeep("clickSoundVolume", d.clickSoundVolume);
  r.readOrKeep("webcamShape", d.webcamShape);
  r.readOrKeep("showKeystrokes", d.showKeystrokes);
  r.readOrKeep("keystrokeDisplayDuration", d.keystrokeDisplayDuration);
  r.readOrKeep("showTranscript", d.showTranscript);
  r.readOrKeep("transcriptBackgroundColorHex", d.transcriptBackgroundColorHex);
  r.readOrKeep("transcriptBackgroundOpacity", d.transcriptBackgroundOpacity);
  r.readOrKeep("transcriptBackgroundCornerRadius", d.transcriptBackgroundCornerRadius);
  r.readOrKeep("transcriptTextColorHex", d.transcriptTextColorHex);
  r.readOrKeep("transcriptFontSize", d.transcriptFontSize);
  r.readOrKeep("transcriptPositionX", d.transcriptPositionX);
  r.readOrKeep("transcriptPositionY", d.transcriptPositionY);
  r.readOrKeep("showWebcam", d.showWebcam);
  r.readOrKeep("webcamSize", d.webcamSize);
  r.readOrKeep("webcamCornerRadius", d.webcamCornerRadius);
  r.readOrKeep("webcamBorderEnabled", d.webcamBorderEnabled);
  r.readOrKeep("webcamBorderWidth", d.webcamBorderWidth);
  r.readOrKeep("webcamBorderColorHex", d.webcamBorderColorHex);
  r.readOrKeep("webcamBorderOpacity", d.webcamBorderOpacity);
  r.readOrKeep("webcamPositionX", d.webcamPositionX);
  r.readOrKeep("webcamPositionY", d.webcamPositionY);
  r.readOrKeep("webcamBaseOpacity", d.webcamBaseOpacity);
  r.readOrKeep("webcamZoom", d.webcamZoom);
  r.readOrKeep("webcamFocusX", d.webcamFocusX);
  r.readOrKeep("webcamFocusY", d.webcamFocusY);
  r.readOrKeep("webcamMirrored", d.webcamMirrored);
  r.readOrKeep("webcamFilter", d.webcamFilter, json::EnumParser<CameraFilter>{cameraFilterFromRawValue});
  r.readOrKeep("webcamBackgroundImagePath", d.webcamBackgroundImagePath);
  r.readOrKeep("disabledClickTimes", d.disabledClickTimes);
  r.readOrKeep("timelineHeaderWidth", d.timelineHeaderWidth);
  r.readOrKeep("autoZoomScale", d.autoZoomScale);
  r.readOrKeep("autoZoomDuration", d.autoZoomDuration);
  r.readOrKeep("micVolume", d.micVolume);
  r.readOrKeep("systemAudioVolume", d.systemAudioVolume);
  r.readOrKeep("micMuted", d.micMuted);
  r.readOrKeep("systemMuted", d.systemMuted);
  r.readOrKeep("micGainRegions", d.micGainRegions);
  r.readOrKeep("systemGainRegions", d.systemGainRegions);
  r.readOrKeep("bgMusicFilename", d.bgMusicFilename);
  r.readOrKeep("bgMusicVolume", d.bgMusicVolume);
  r.readOrKeep("bgMusicMuted", d.bgMusicMuted);
  r.readOrKeep("musicRegions", d.musicRegions);
  d.micAutoDuck = optionalAutoDuck(r, "micAutoDuck");
  d.systemAudioAutoDuck = optionalAutoDuck(r, "systemAudioAutoDuck");
  r.readOrKeep("cameraPositions", d.cameraPositions);
  r.readOrKeep("zoomRegions", d.zoomRegions);
  r.readOrKeep("trimRegions", d.trimRegions);
  r.readOrKeep("speedRegions", d.speedRegions);
  r.readOrKeep("annotations", d.annotations);
  r.readOrKeep("codeTypingRegions", d.codeTypingRegions);
  return d;
}

std::string ProjectData::encode() const {
  std::string text = json::dump(toJson(), 2);
  text.push_back('\n');
  return text;
}

ProjectData ProjectData::decode(std::string_view text) {
  return fromJson(json::parse(text));
}

ProjectData readProjectFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!error && size > kMaxProjectFileBytes)
    throw json::DecodeError("", file.string() + " is too large for a project file");
  return ProjectData::fromJson(json::readFile(file));
}

void writeProjectFile(const std::filesystem::path& file, const ProjectData& data) {
  json::writeFileAtomically(file, data.encode());
}

}  // namespace korvane
