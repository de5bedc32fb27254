#include "import/screen_studio_format.h"

namespace korvane::screenstudio {

using json::ObjectReader;

Config::Point Config::Point::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y")};
}

Config::Gradient::Stop Config::Gradient::Stop::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::string>("color"), in.required<double>("at")};
}

Config::Gradient Config::Gradient::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::vector<Stop>>("stops")};
}

Config::AspectRatio Config::AspectRatio::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y")};
}

Config Config::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Config c;
  c.backgroundColor = in.optional<std::string>("backgroundColor");
  c.backgroundType = in.optional<std::string>("backgroundType");
  c.backgroundImage = in.optional<std::string>("backgroundImage");
  c.backgroundSystemName = in.optional<std::string>("backgroundSystemName");
  c.backgroundGradient = in.optional<Gradient>("backgroundGradient");
  c.backgroundPaddingRatio = in.optional<double>("backgroundPaddingRatio");
  c.windowBorderRadius = in.optional<double>("windowBorderRadius");
  c.shadowIntensity = in.optional<double>("shadowIntensity");
  c.shadowBlur = in.optional<double>("shadowBlur");
  c.defaultOutputAspectRatio = in.optional<AspectRatio>("defaultOutputAspectRatio");
  c.cursorSize = in.optional<double>("cursorSize");
  c.hideCursor = in.optional<bool>("hideCursor");
  c.cameraSize = in.optional<double>("cameraSize");
  c.cameraPositionPoint = in.optional<Point>("cameraPositionPoint");
  c.cameraRoundness = in.optional<double>("cameraRoundness");
  c.mirrorCamera = in.optional<bool>("mirrorCamera");
  c.hideCamera = in.optional<bool>("hideCamera");
  c.muteMicrophone = in.optional<bool>("muteMicrophone");
  c.muteSystemAudio = in.optional<bool>("muteSystemAudio");
  c.showShortcuts = in.optional<bool>("showShortcuts");
  c.showTranscript = in.optional<bool>("showTranscript");
  return c;
}

ZoomRange ZoomRange::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  ZoomRange r;
  r.id = in.optional<std::string>("id");
  r.zoom = in.required<double>("zoom");
  r.type = in.optional<std::string>("type");
  r.manualTargetPoint = in.optional<Config::Point>("manualTargetPoint");
  r.isDisabled = in.optional<bool>("isDisabled");
  r.startTime = in.required<double>("startTime");
  r.endTime = in.required<double>("endTime");
  r.hasInstantAnimation = in.optional<bool>("hasInstantAnimation");
  return r;
}

Mask::Bound Mask::Bound::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y"), in.required<double>("width"),
          in.required<double>("height")};
}

Mask Mask::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Mask m;
  m.type = in.required<std::string>("type");
  m.startTime = in.required<double>("startTime");
  m.endTime = in.required<double>("endTime");
  m.id = in.optional<std::string>("id");
  m.isDisabled = in.optional<bool>("isDisabled");
  m.bounds = in.required<std::vector<Bound>>("bounds");
  m.blur = in.optional<double>("blur");
  m.highlightMaskOpacity = in.optional<double>("highlightMaskOpacity");
  return m;
}

Layout Layout::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Layout l;
  l.id = in.optional<std::string>("id");
  l.type = in.optional<std::string>("type");
  l.startTime = in.required<double>("startTime");
  l.endTime = in.required<double>("endTime");
  l.isDisabled = in.optional<bool>("isDisabled");
  l.cameraPositionPoint = in.optional<Config::Point>("cameraPositionPoint");
  return l;
}

Slice Slice::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Slice s;
  s.id = in.optional<std::string>("id");
  s.timeScale = in.optional<double>("timeScale");
  s.sourceStartMs = in.optional<double>("sourceStartMs");
  s.sourceEndMs = in.optional<double>("sourceEndMs");
  s.volume = in.optional<double>("volume");
  s.systemAudioVolume = in.optional<double>("systemAudioVolume");
  s.externalDeviceAudioVolume = in.optional<double>("externalDeviceAudioVolume");
  return s;
}

Scene Scene::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  Scene s;
  s.id = in.optional<std::string>("id");
  s.name = in.optional<std::string>("name");
  s.zoomRanges = in.optional<std::vector<ZoomRange>>("zoomRanges");
  s.masks = in.optional<std::vector<Mask>>("masks");
  s.layouts = in.optional<std::vector<Layout>>("layouts");
  s.slices = in.optional<std::vector<Slice>>("slices");
  return s;
}

ProjectBody ProjectBody::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  ProjectBody b;
  b.id = in.optional<std::string>("id");
  b.name = in.optional<std::string>("name");
  b.config = in.required<Config>("config");
  b.scenes = in.required<std::vector<Scene>>("scenes");
  return b;
}

Project Project::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<ProjectBody>("json")};
}

RecordingMetadata::Rect RecordingMetadata::Rect::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<double>("x"), in.required<double>("y"), in.required<double>("width"),
          in.required<double>("height")};
}

RecordingMetadata::Configuration RecordingMetadata::Configuration::fromJson(const json::Json& value,
                                                                            const std::string& path) {
  const ObjectReader in(value, path);
  return {in.optional<Rect>("cropRect")};
}

RecordingMetadata::Session RecordingMetadata::Session::fromJson(const json::Json& value,
                                                                const std::string& path) {
  const ObjectReader in(value, path);
  return {in.optional<Rect>("bounds"), in.optional<std::string>("outputFilename"),
          in.optional<double>("durationMs")};
}

RecordingMetadata::Recorder RecordingMetadata::Recorder::fromJson(const json::Json& value,
                                                                  const std::string& path) {
  const ObjectReader in(value, path);
  Recorder r;
  r.id = in.required<std::string>("id");
  r.type = in.required<std::string>("type");
  r.configuration = in.optional<Configuration>("configuration");
  r.sessions = in.optional<std::vector<Session>>("sessions");
  return r;
}

RecordingMetadata RecordingMetadata::fromJson(const json::Json& value, const std::string& path) {
  const ObjectReader in(value, path);
  return {in.required<std::vector<Recorder>>("recorders")};
}

Project decodeProject(std::string_view bytes) {
  return Project::fromJson(json::parse(bytes), "");
}

RecordingMetadata decodeRecordingMetadata(std::string_view bytes) {
  return RecordingMetadata::fromJson(json::parse(bytes), "");
}

RecordingMetadata::Rect recordingFrame(const std::optional<RecordingMetadata>& metadata) {
  const RecordingMetadata::Rect fallback{0.0, 0.0, 1920.0, 1080.0};
  if (!metadata) return fallback;
  for (const RecordingMetadata::Recorder& recorder : metadata->recorders) {
    if (recorder.id != "channel-2-display") continue;
    if (recorder.sessions && !recorder.sessions->empty() && recorder.sessions->front().bounds)
      return *recorder.sessions->front().bounds;
    if (recorder.configuration && recorder.configuration->cropRect) return *recorder.configuration->cropRect;
    return fallback;
  }
  return fallback;
}

}  // namespace korvane::screenstudio
