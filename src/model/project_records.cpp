#include "model/project_records.h"

#include "model/auto_duck_json.h"

namespace korvane {

using json::Json;
using json::ObjectReader;

Json ZoomRegionData::toJson() const {
  return Json{{"id", id},
              {"startTime", startTime},
              {"endTime", endTime},
              {"zoomScale", zoomScale},
              {"focusX", focusX},
              {"focusY", focusY},
              {"instantTransition", instantTransition}};
}

ZoomRegionData ZoomRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  ZoomRegionData d;
  d.id = r.required<std::string>("id");
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.zoomScale = r.required<double>("zoomScale");
  d.focusX = r.required<double>("focusX");
  d.focusY = r.required<double>("focusY");
  r.readOrKeep("instantTransition", d.instantTransition);
  return d;
}

Json TrimRegionData::toJson() const {
  return Json{{"startTime", startTime}, {"endTime", endTime}};
}

TrimRegionData TrimRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  TrimRegionData d;
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  return d;
}

Json SpeedRegionData::toJson() const {
  return Json{{"startTime", startTime}, {"endTime", endTime}, {"speed", speed}};
}

SpeedRegionData SpeedRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  SpeedRegionData d;
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.speed = r.required<double>("speed");
  return d;
}

Json CameraPositionData::toJson() const {
  return Json{{"startTime", startTime}, {"endTime", endTime}, {"positionX", positionX},
              {"positionY", positionY}, {"opacity", opacity}, {"size", size},
              {"shape", shape}};
}

CameraPositionData CameraPositionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  CameraPositionData d;
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.positionX = r.required<double>("positionX");
  d.positionY = r.required<double>("positionY");
  r.readOrKeep("opacity", d.opacity);
  r.readOrKeep("size", d.size);
  r.readOrKeep("shape", d.shape);
  return d;
}

Json AudioGainRegionData::toJson() const {
  return Json{{"startTime", startTime}, {"endTime", endTime}, {"gain", gain}};
}

AudioGainRegionData AudioGainRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  AudioGainRegionData d;
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.gain = r.required<double>("gain");
  return d;
}

Json MusicRegionData::toJson() const {
  Json out{{"startTime", startTime},           {"endTime", endTime},
           {"clipStartTime", clipStartTime},   {"fileName", fileName},
           {"fileBaseName", fileBaseName},     {"volume", volume},
           {"fadeInDuration", fadeInDuration}, {"fadeOutDuration", fadeOutDuration},
           {"fileDuration", fileDuration}};
  if (!id.empty()) out["id"] = id;
  if (autoDuck) out["autoDuck"] = korvane::toJson(*autoDuck);
  return out;
}

MusicRegionData MusicRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  MusicRegionData d;
  if (const Json* id = r.find("id"); id && id->is_string()) d.id = id->get<std::string>();
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.clipStartTime = r.required<double>("clipStartTime");
  d.fileName = r.required<std::string>("fileName");
  d.fileBaseName = r.required<std::string>("fileBaseName");
  d.volume = r.required<double>("volume");
  d.fadeInDuration = r.required<double>("fadeInDuration");
  d.fadeOutDuration = r.required<double>("fadeOutDuration");
  d.fileDuration = r.required<double>("fileDuration");
  d.autoDuck = optionalAutoDuck(r, "autoDuck");
  return d;
}

Json CodeTypingRegionData::toJson() const {
  return Json{{"id", id},
              {"startTime", startTime},
              {"endTime", endTime},
              {"parent", parent},
              {"sourceCode", sourceCode},
              {"language", language},
              {"theme", theme},
              {"x", x},
              {"y", y},
              {"width", width},
              {"height", height},
              {"typingSpeed", typingSpeed},
              {"burstVariance", burstVariance},
              {"typoChance", typoChance},
              {"soundEnabled", soundEnabled},
              {"soundVolume", soundVolume},
              {"showLineNumbers", showLineNumbers},
              {"showTitleBar", showTitleBar},
              {"titleText", titleText},
              {"fontSize", fontSize},
              {"cornerRadius", cornerRadius},
              {"holdDuration", holdDuration},
              {"fadeInDuration", fadeInDuration},
              {"fadeOutDuration", fadeOutDuration}};
}

CodeTypingRegionData CodeTypingRegionData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  CodeTypingRegionData d;
  d.id = r.required<std::string>("id");
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  d.parent = r.required<std::string>("parent");
  d.sourceCode = r.required<std::string>("sourceCode");
  d.language = r.required<std::string>("language");
  d.theme = r.required<std::string>("theme");
  d.x = r.required<double>("x");
  d.y = r.required<double>("y");
  d.width = r.required<double>("width");
  d.height = r.required<double>("height");
  d.typingSpeed = r.required<double>("typingSpeed");
  d.burstVariance = r.required<double>("burstVariance");
  d.typoChance = r.required<double>("typoChance");
  d.soundEnabled = r.required<bool>("soundEnabled");
  d.soundVolume = r.required<double>("soundVolume");
  d.showLineNumbers = r.required<bool>("showLineNumbers");
  d.showTitleBar = r.required<bool>("showTitleBar");
  d.titleText = r.required<std::string>("titleText");
  d.fontSize = r.required<double>("fontSize");
  d.cornerRadius = r.required<double>("cornerRadius");
  d.holdDuration = r.required<double>("holdDuration");
  d.fadeInDuration = r.required<double>("fadeInDuration");
  d.fadeOutDuration = r.required<double>("fadeOutDuration");
  return d;
}

}  // namespace korvane
