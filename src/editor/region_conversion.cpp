#include "editor/region_conversion.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace korvane {

namespace fs = std::filesystem;

ZoomRegionData toData(const ZoomRegionModel& r) {
  return {r.id.toString(), r.startTime, r.endTime, r.zoomScale, r.focusX, r.focusY, r.instantTransition};
}

TrimRegionData toData(const TrimRegionModel& r) {
  return {r.startTime, r.endTime};
}

SpeedRegionData toData(const SpeedRegionModel& r) {
  return {r.startTime, r.endTime, r.speed};
}

CameraPositionData toData(const CameraPositionModel& r) {
  return {r.startTime, r.endTime, r.positionX, r.positionY, r.opacity, r.size, r.shape};
}

AudioGainRegionData toData(const AudioGainRegionModel& r) {
  return {r.startTime, r.endTime, r.gain};
}

CodeTypingRegionData toData(const CodeTypingRegionModel& r) {
  CodeTypingRegionData d;
  d.id = r.id.toString();
  d.startTime = r.startTime;
  d.endTime = r.endTime;
  d.parent = std::string(rawValue(r.parent));
  d.sourceCode = r.sourceCode;
  d.language = r.languageText();
  d.theme = r.themeText();
  d.x = r.x;
  d.y = r.y;
  d.width = r.width;
  d.height = r.height;
  d.typingSpeed = r.typingSpeed;
  d.burstVariance = r.burstVariance;
  d.typoChance = r.typoChance;
  d.soundEnabled = r.soundEnabled;
  d.soundVolume = r.soundVolume;
  d.showLineNumbers = r.showLineNumbers;
  d.showTitleBar = r.showTitleBar;
  d.titleText = r.titleText;
  d.fontSize = r.fontSize;
  d.cornerRadius = r.cornerRadius;
  d.holdDuration = r.holdDuration;
  d.fadeInDuration = r.fadeInDuration;
  d.fadeOutDuration = r.fadeOutDuration;
  return d;
}

MusicRegionData toData(const BGMusicRegionModel& r, const fs::path& packageFolder) {
  MusicRegionData d;
  d.id = r.id.toString();
  d.startTime = r.startTime;
  d.endTime = r.endTime;
  d.clipStartTime = r.clipStartTime;
  const std::string file = r.fileURL.string();
  const std::string prefix = packageFolder.string() + (packageFolder.string().ends_with('/') ? "" : "/");
  if (file.size() > prefix.size() && file.starts_with(prefix)) {
    d.fileName = file.substr(prefix.size());
  } else {
    d.fileName = r.fileURL.filename().string();
  }
  d.fileBaseName = r.fileName;
  d.volume = r.volume;
  d.fadeInDuration = r.fadeInDuration;
  d.fadeOutDuration = r.fadeOutDuration;
  d.fileDuration = r.fileDuration;
  d.autoDuck = r.autoDuck;
  return d;
}

ZoomRegionModel toModel(const ZoomRegionData& d) {
  ZoomRegionModel r;
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  r.zoomScale = d.zoomScale;
  r.focusX = d.focusX;
  r.focusY = d.focusY;
  r.transitionIn = 0.5;
  r.transitionOut = 0.5;
  r.instantTransition = d.instantTransition;
  return r;
}

TrimRegionModel toModel(const TrimRegionData& d) {
  TrimRegionModel r;
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  return r;
}

SpeedRegionModel toModel(const SpeedRegionData& d) {
  SpeedRegionModel r;
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  r.speed = d.speed;
  return r;
}

CameraPositionModel toModel(const CameraPositionData& d) {
  CameraPositionModel r;
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  r.positionX = d.positionX;
  r.positionY = d.positionY;
  r.opacity = d.opacity;
  r.size = d.size;
  r.shape = d.shape;
  return r;
}

AudioGainRegionModel toModel(const AudioGainRegionData& d) {
  AudioGainRegionModel r;
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  r.gain = d.gain;
  return r;
}

CodeTypingRegionModel toModel(const CodeTypingRegionData& d) {
  CodeTypingRegionModel r;
  if (const std::optional<Uuid> id = Uuid::parse(d.id)) r.id = *id;
  if (const std::optional<CodeLanguage> language = codeLanguageFromRawValue(d.language)) {
    r.language = *language;
  } else {
    r.language = CodeTypingRegionModel::kFallbackLanguage;
    r.unknownLanguage = d.language;
  }
  if (const std::optional<CodeEditorTheme> theme = codeEditorThemeFromRawValue(d.theme)) {
    r.theme = *theme;
  } else {
    r.theme = CodeTypingRegionModel::kFallbackTheme;
    r.unknownTheme = d.theme;
  }
  r.startTime = d.startTime;
  r.endTime = d.endTime;
  r.parent = d.parent == "video" ? LayerParent::video : LayerParent::canvas;
  r.sourceCode = d.sourceCode;
  r.x = d.x;
  r.y = d.y;
  r.width = d.width;
  r.height = d.height;
  r.typingSpeed = d.typingSpeed;
  r.burstVariance = d.burstVariance;
  r.typoChance = d.typoChance;
  r.soundEnabled = d.soundEnabled;
  r.soundVolume = d.soundVolume;
  r.showLineNumbers = d.showLineNumbers;
  r.showTitleBar = d.showTitleBar;
  r.titleText = d.titleText;
  r.fontSize = d.fontSize;
  r.cornerRadius = d.cornerRadius;
  r.holdDuration = d.holdDuration;
  r.fadeInDuration = d.fadeInDuration;
  r.fadeOutDuration = d.fadeOutDuration;
  return r;
}

AnnotationData toData(const AnnotationModel& a) {
  return AnnotationData::fromModel(a);
}

namespace {

std::string number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text;
}

}  // namespace

namespace {}  // namespace

std::optional<std::string> spanProblem(const std::string& kind, double start, double end) {
  const std::string span = "(" + number(start) + " to " + number(end) + " s)";
  const std::string article = std::string("aeiou").find(kind.front()) != std::string::npos ? "an " : "a ";
  if (!std::isfinite(start) || !std::isfinite(end))
    return "skipped: " + article + kind + " without a finite span";
  if (end < start) return "skipped: " + article + kind + " that ends before it starts " + span;
  if (end == start) return "skipped: an empty " + kind + " " + span;
  return std::nullopt;
}

namespace {

// A number as the user would write it ("1e-300", "0.1", "4").
std::string shortest(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace

std::optional<TrimRegionModel> loadRecord(const TrimRegionData& d, std::string& note) {
  if (std::optional<std::string> problem = spanProblem("trim region", d.startTime, d.endTime)) {
    note = *problem;
    return std::nullopt;
  }
  return toModel(d);
}

std::optional<SpeedRegionModel> loadRecord(const SpeedRegionData& d, std::string& note) {
  if (std::optional<std::string> problem = spanProblem("speed region", d.startTime, d.endTime)) {
    note = *problem;
    return std::nullopt;
  }
  SpeedRegionModel region = toModel(d);
  region.speed = SpeedRegionModel::playedSpeed(d.speed);
  if (region.speed != d.speed)
    note = "has the speed " + shortest(d.speed) + ", outside the offered " +
           shortest(SpeedRegionModel::kMinimumSpeed) + " to " + shortest(SpeedRegionModel::kMaximumSpeed) +
           "; played at " + shortest(region.speed);
  return region;
}

std::optional<CameraPositionModel> loadRecord(const CameraPositionData& d, std::string& note) {
  if (std::optional<std::string> problem = spanProblem("camera position", d.startTime, d.endTime)) {
    note = *problem;
    return std::nullopt;
  }
  return toModel(d);
}

std::optional<AudioGainRegionModel> loadRecord(const AudioGainRegionData& d, std::string& note) {
  if (std::optional<std::string> problem = spanProblem("gain region", d.startTime, d.endTime)) {
    note = *problem;
    return std::nullopt;
  }
  return toModel(d);
}

std::optional<ZoomRegionModel> loadRecord(const ZoomRegionData& d, std::string& note) {
  const ZoomRegionModel region = toModel(d);
  const std::string span = "(" + number(d.startTime) + " to " + number(d.endTime) + " s)";
  if (d.endTime < d.startTime) {
    note = "skipped: a zoom region that ends before it starts " + span;
  } else if (d.endTime == d.startTime) {
    note = "skipped: an empty zoom region " + span;
  } else if (!region.canZoom()) {
    note = "skipped: a zoom region shorter than its transitions " + span;
  } else {
    return region;
  }
  return std::nullopt;
}

std::optional<CodeTypingRegionModel> loadRecord(const CodeTypingRegionData& d, std::string& note) {
  if (std::optional<std::string> problem = spanProblem("code typing region", d.startTime, d.endTime)) {
    note = *problem;
    return std::nullopt;
  }
  CodeTypingRegionModel r = toModel(d);
  std::vector<std::string> notes;
  if (!Uuid::parse(d.id)) notes.push_back("got a new identifier for \"" + d.id + "\"");
  if (!r.unknownLanguage.empty())
    notes.push_back("has the unknown language \"" + d.language +
                    "\" (shown as plain text, kept in the file)");
  if (!r.unknownTheme.empty())
    notes.push_back("has the unknown theme \"" + d.theme +
                    "\" (shown with the dark theme, kept in the file)");
  for (std::size_t i = 0; i < notes.size(); ++i) note += (i == 0 ? "" : "; ") + notes[i];
  return r;
}

std::optional<AnnotationModel> loadRecord(const AnnotationData& d, std::string& note) {
  std::optional<AnnotationModel> a = d.toModel();
  if (!a) {
    note = "skipped: an annotation of the unknown type \"" + d.type + "\"";
  } else if (std::optional<std::string> problem = spanProblem("annotation", d.startTime, d.endTime)) {
    note = *problem;
    a.reset();
  }
  return a;
}

std::vector<AnnotationData> toDataList(const std::vector<AnnotationModel>& annotations) {
  std::vector<AnnotationData> out;
  out.reserve(annotations.size());
  for (const AnnotationModel& a : annotations) out.push_back(AnnotationData::fromModel(a));
  return out;
}

std::vector<AnnotationModel> annotationsFromData(const std::vector<AnnotationData>& records) {
  std::vector<AnnotationModel> out;
  out.reserve(records.size());
  for (const AnnotationData& d : records) {
    if (std::optional<AnnotationModel> a = d.toModel()) out.push_back(std::move(*a));
  }
  return out;
}

}  // namespace korvane
