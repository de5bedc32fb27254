// Loading and saving project.json, and the music tracks of a room recording.

#include <algorithm>
#include <exception>
#include <fstream>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_paths.h"
#include "editor/region_conversion.h"
#include "editor/room_manifest.h"
#include "model/json_io.h"
#include "model/project_data.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMicrophoneFileName = "channel-3-microphone-0.m4a";

std::string countsLabel(std::size_t zooms, std::size_t trims, std::size_t speeds) {
  return std::to_string(zooms) + " zooms, " + std::to_string(trims) + " trims, " + std::to_string(speeds) +
         " speeds";
}

}  // namespace

// --- Loading ---------------------------------------------------------------

void EditorState::loadProject() {
  const fs::path file = projectFilePath();
  if (!pathExists(file)) return;
  ProjectData data;
  try {
    data = readProjectFile(file);
  } catch (const std::exception& error) {
    setAsideUnreadableProject(error.what());
    return;
  }
  keepUnreadableProject_ = false;
  applyProject(data);
}

// A project file that cannot be read would otherwise be replaced by the
// defaults at the next save; a copy of it is kept next to it first.
void EditorState::setAsideUnreadableProject(const std::string& error) {
  const fs::path aside = sessionDirectory_ / ("project.unreadable-" + fileNameDate() + ".json");
  std::error_code copyError;
  fs::copy_file(projectFilePath(), aside, fs::copy_options::overwrite_existing, copyError);
  if (!copyError) {
    editorLog("EditorState: failed to load project: " + error + " (kept a copy of the file as " +
              aside.filename().string() + ")");
  } else {
    keepUnreadableProject_ = true;
    editorLog("EditorState: failed to load project: " + error +
              " (the file is left in place and will not be overwritten)");
  }
}

void EditorState::applyProject(const ProjectData& d) {
  setBackgroundType(d.backgroundType);
  setWallpaperPresetID(d.wallpaperPresetID);
  setCustomWallpaperPath(d.customWallpaperPath);
  setBackgroundPadding(d.backgroundPadding);

  setBackgroundColor(Color::fromHex(d.backgroundColorHex));
  setGradientColor1(Color::fromHex(d.gradientColor1Hex));
  setGradientColor2(Color::fromHex(d.gradientColor2Hex));

  setShadowIntensity(d.shadowIntensity);
  setShadowBlur(d.shadowBlur);
  setWindowCornerRadius(d.windowCornerRadius);
  setRecordingOffsetX(d.recordingOffsetX);
  setRecordingOffsetY(d.recordingOffsetY);
  setRecordingZoom(d.recordingZoom);
  setRecordingPositionX(d.recordingPositionX);
  setRecordingPositionY(d.recordingPositionY);

  if (auto ratio = aspectRatioOptionFromRawValue(d.aspectRatio)) setAspectRatio(*ratio);

  setMicVolume(d.micVolume);
  setSystemAudioVolume(d.systemAudioVolume);
  setMicMuted(d.micMuted);
  setSystemMuted(d.systemMuted);

  setMicGainRegions(toModelList<AudioGainRegionModel>(d.micGainRegions));
  setSystemGainRegions(toModelList<AudioGainRegionModel>(d.systemGainRegions));

  setBgMusicVolume(d.bgMusicVolume);
  setBgMusicMuted(d.bgMusicMuted);

  // Music regions: only files inside the package are played.
  std::vector<BGMusicRegionModel> music;
  PlayerMap players;
  WaveformMap waveforms;
  for (const MusicRegionData& m : d.musicRegions) {
    const std::optional<fs::path> file = resolveInsideFolder(sessionDirectory_, m.fileName);
    if (!file) continue;
    BGMusicRegionModel region;
    region.startTime = m.startTime;
    region.endTime = m.endTime;
    region.clipStartTime = m.clipStartTime;
    region.fileURL = *file;
    region.fileName = m.fileBaseName;
    region.volume = m.volume;
    region.fadeInDuration = m.fadeInDuration;
    region.fadeOutDuration = m.fadeOutDuration;
    region.fileDuration = m.fileDuration;
    region.autoDuck = m.autoDuck;
    if (Player p = makePlayer(*file)) {
      p->setVolume(static_cast<float>(region.volume));
      players[region.id] = std::move(p);
    }
    if (Waveform w = makeWaveform(*file)) waveforms[region.id] = std::move(w);
    music.push_back(std::move(region));
  }
  setMusicRegionPlayers(std::move(players));
  setMusicRegionWaveforms(std::move(waveforms));
  setMusicRegions(std::move(music));

  // The single background music file of older projects.
  if (musicRegions_.empty() && d.bgMusicFilename) {
    if (const std::optional<fs::path> file = resolveInsideFolder(sessionDirectory_, *d.bgMusicFilename)) {
      setBgMusicURL(*file);
      Player p = makePlayer(*file);
      if (p) {
        p->setVolume(static_cast<float>(bgMusicVolume_));
        if (player_) setupAudioSync(*player_, p);
      }
      setBgMusicPlayer(std::move(p));
      setBgMusicWaveform(makeWaveform(*file));
    }
  }

  setCursorSize(d.cursorSize);
  setShowCursor(d.showCursor);
  setSmoothCursorMovement(d.smoothCursorMovement);
  setClickEffect(d.clickEffect);
  setClickEffectColor(Color::fromHex(d.clickEffectColorHex));
  setClickEffectSize(d.clickEffectSize);
  setClickSoundVolume(d.clickSoundVolume);
  setShowKeystrokes(d.showKeystrokes);
  setKeystrokeDisplayDuration(d.keystrokeDisplayDuration);

  setShowTranscript(d.showTranscript);
  setTranscriptBackgroundColorHex(d.transcriptBackgroundColorHex);
  setTranscriptBackgroundOpacity(d.transcriptBackgroundOpacity);
  setTranscriptBackgroundCornerRadius(d.transcriptBackgroundCornerRadius);
  setTranscriptTextColorHex(d.transcriptTextColorHex);
  setTranscriptFontSize(d.transcriptFontSize);
  setTranscriptPositionX(d.transcriptPositionX);
  setTranscriptPositionY(d.transcriptPositionY);

  setShowWebcam(d.showWebcam);
  setWebcamSize(d.webcamSize);
  setWebcamCornerRadius(d.webcamCornerRadius);
  setWebcamBorderEnabled(d.webcamBorderEnabled);
  setWebcamBorderWidth(d.webcamBorderWidth);
  setWebcamBorderColorHex(d.webcamBorderColorHex);
  setWebcamBorderOpacity(d.webcamBorderOpacity);
  setWebcamPositionX(d.webcamPositionX);
  setWebcamPositionY(d.webcamPositionY);
  setWebcamBaseOpacity(d.webcamBaseOpacity);
  setWebcamZoom(d.webcamZoom);
  setWebcamFocusX(d.webcamFocusX);
  setWebcamFocusY(d.webcamFocusY);
  setWebcamMirrored(d.webcamMirrored);
  setWebcamShape(d.webcamShape);

  setWebcamBackgroundImagePath(d.webcamBackgroundImagePath);
  setWebcamFilter(d.webcamFilter);

  setDisabledClickTimes(TimeSet(d.disabledClickTimes.begin(), d.disabledClickTimes.end()));
  setTimelineHeaderWidth(d.timelineHeaderWidth);
  setAutoZoomScale(d.autoZoomScale);
  setAutoZoomDuration(d.autoZoomDuration);

  setZoomRegions(toModelList<ZoomRegionModel>(d.zoomRegions));
  rebuildZoomKeyframes();

  setCameraPositions(toModelList<CameraPositionModel>(d.cameraPositions));
  setTrimRegions(toModelList<TrimRegionModel>(d.trimRegions));
  setSpeedRegions(toModelList<SpeedRegionModel>(d.speedRegions));
  setAnnotations(annotationsFromData(d.annotations));

  std::vector<CodeTypingRegionModel> codeTyping;
  for (const CodeTypingRegionData& c : d.codeTypingRegions) {
    if (auto region = toModel(c)) codeTyping.push_back(std::move(*region));
  }
  setCodeTypingRegions(std::move(codeTyping));
  rebuildAllCodeTypingCaches();

  setMicAutoDuck(d.micAutoDuck);
  setSystemAudioAutoDuck(d.systemAudioAutoDuck);
  rebuildAutoDuckEnvelopesAsync();

  setHasUnsavedChanges(false);
  editorLog("EditorState: project loaded (" + std::to_string(zoomRegions_.size()) + " zooms, " +
            std::to_string(trimRegions_.size()) + " trims, " + std::to_string(speedRegions_.size()) +
            " speeds, " + std::to_string(annotations_.size()) + " annotations, " +
            std::to_string(codeTypingRegions_.size()) + " code typing)");
}

void EditorState::loadLiveKitMusicRegionsIfNeeded() {
  if (!musicRegions_.empty()) return;
  const fs::path manifest = recordingDirectory_ / "livekit-room.json";
  if (!pathExists(manifest)) return;
  std::vector<RoomManifest::Track> tracks;
  try {
    tracks = RoomManifest::readFile(manifest).tracks;
  } catch (const std::exception&) {
    return;
  }

  std::vector<BGMusicRegionModel> music = musicRegions_;
  PlayerMap players = musicRegionPlayers_;
  WaveformMap waveforms = musicRegionWaveforms_;
  for (const RoomManifest::Track& track : tracks) {
    if (track.kind != "audio" || track.filename == kMicrophoneFileName) continue;
    // A track file is a plain name inside the recording folder.
    if (fs::path(track.filename).has_parent_path()) continue;
    const std::optional<fs::path> file = resolveInsideFolder(recordingDirectory_, track.filename);
    if (!file) continue;
    const double start = track.startedAtMs ? *track.startedAtMs / 1000.0 : 0.0;
    const double end =
        track.endedAtMs ? *track.endedAtMs / 1000.0 : (duration_ > 0 ? duration_ : start + 30.0);
    BGMusicRegionModel region;
    region.startTime = start;
    region.endTime = end;
    region.clipStartTime = 0.0;
    region.fileURL = *file;
    region.fileName = track.participantName + " (" + track.source + ")";
    region.volume = 1.0;
    region.fileDuration = std::max(end - start, 0.001);
    if (Player p = makePlayer(*file)) {
      p->setVolume(1.0f);
      players[region.id] = std::move(p);
    }
    if (Waveform w = makeWaveform(*file)) waveforms[region.id] = std::move(w);
    music.push_back(std::move(region));
  }
  std::stable_sort(music.begin(), music.end(), [](const BGMusicRegionModel& a, const BGMusicRegionModel& b) {
    return a.startTime < b.startTime;
  });
  setMusicRegionPlayers(std::move(players));
  setMusicRegionWaveforms(std::move(waveforms));
  setMusicRegions(std::move(music));
  if (!musicRegions_.empty()) setHasUnsavedChanges(true);
}

// --- Saving ----------------------------------------------------------------

ProjectData EditorState::makeProjectData() const {
  ProjectData d;
  d.backgroundType = backgroundType_;
  d.backgroundPadding = backgroundPadding_;
  d.wallpaperPresetID = wallpaperPresetID_;
  d.customWallpaperPath = customWallpaperPath_;
  d.shadowIntensity = shadowIntensity_;
  d.shadowBlur = shadowBlur_;
  d.windowCornerRadius = windowCornerRadius_;
  d.recordingOffsetX = recordingOffsetX_;
  d.recordingOffsetY = recordingOffsetY_;
  d.recordingZoom = recordingZoom_;
  d.recordingPositionX = recordingPositionX_;
  d.recordingPositionY = recordingPositionY_;

  d.cursorSize = cursorSize_;
  d.showCursor = showCursor_;
  d.smoothCursorMovement = smoothCursorMovement_;
  d.clickEffect = clickEffect_;
  d.clickEffectSize = clickEffectSize_;
  d.clickSoundVolume = clickSoundVolume_;

  d.showKeystrokes = showKeystrokes_;
  d.keystrokeDisplayDuration = keystrokeDisplayDuration_;
  d.showTranscript = showTranscript_;
  d.transcriptBackgroundColorHex = transcriptBackgroundColorHex_;
  d.transcriptBackgroundOpacity = transcriptBackgroundOpacity_;
  d.transcriptBackgroundCornerRadius = transcriptBackgroundCornerRadius_;
  d.transcriptTextColorHex = transcriptTextColorHex_;
  d.transcriptFontSize = transcriptFontSize_;
  d.transcriptPositionX = transcriptPositionX_;
  d.transcriptPositionY = transcriptPositionY_;

  d.webcamShape = webcamShape_;
  d.showWebcam = showWebcam_;
  d.webcamSize = webcamSize_;
  d.webcamCornerRadius = webcamCornerRadius_;
  d.webcamBorderEnabled = webcamBorderEnabled_;
  d.webcamBorderWidth = webcamBorderWidth_;
  d.webcamBorderColorHex = webcamBorderColorHex_;
  d.webcamBorderOpacity = webcamBorderOpacity_;
  d.webcamPositionX = webcamPositionX_;
  d.webcamPositionY = webcamPositionY_;
  d.webcamBaseOpacity = webcamBaseOpacity_;
  d.webcamZoom = webcamZoom_;
  d.webcamFocusX = webcamFocusX_;
  d.webcamFocusY = webcamFocusY_;
  d.webcamMirrored = webcamMirrored_;
  d.webcamFilter = webcamFilter_;
  d.webcamBackgroundImagePath = webcamBackgroundImagePath_;

  d.timelineHeaderWidth = timelineHeaderWidth_;
  d.autoZoomScale = autoZoomScale_;
  d.autoZoomDuration = autoZoomDuration_;

  d.micVolume = micVolume_;
  d.systemAudioVolume = systemAudioVolume_;
  d.micMuted = micMuted_;
  d.systemMuted = systemMuted_;
  d.bgMusicVolume = bgMusicVolume_;
  d.bgMusicMuted = bgMusicMuted_;
  d.micAutoDuck = micAutoDuck_;
  d.systemAudioAutoDuck = systemAudioAutoDuck_;

  d.backgroundColorHex = backgroundColor_.hexString();
  d.gradientColor1Hex = gradientColor1_.hexString();
  d.gradientColor2Hex = gradientColor2_.hexString();
  d.clickEffectColorHex = clickEffectColor_.hexString();
  d.aspectRatio = std::string(rawValue(aspectRatio_));
  d.disabledClickTimes.assign(disabledClickTimes_.begin(), disabledClickTimes_.end());
  if (bgMusicURL_) d.bgMusicFilename = bgMusicURL_->filename().string();

  d.micGainRegions = toDataList<AudioGainRegionData>(micGainRegions_);
  d.systemGainRegions = toDataList<AudioGainRegionData>(systemGainRegions_);
  for (const BGMusicRegionModel& m : musicRegions_) d.musicRegions.push_back(toData(m, sessionDirectory_));
  d.cameraPositions = toDataList<CameraPositionData>(cameraPositions_);
  d.zoomRegions = toDataList<ZoomRegionData>(zoomRegions_);
  d.trimRegions = toDataList<TrimRegionData>(trimRegions_);
  d.speedRegions = toDataList<SpeedRegionData>(speedRegions_);
  d.annotations = toDataList(annotations_);
  d.codeTypingRegions = toDataList<CodeTypingRegionData>(codeTypingRegions_);
  return d;
}

bool EditorState::saveProject() {
  const fs::path file = projectFilePath();
  if (keepUnreadableProject_ && pathExists(file)) {
    editorLog("EditorState: failed to save project: " + file.string() +
              " could not be read when the project was opened and is left unchanged");
    return false;
  }
  try {
    writeProjectFile(file, makeProjectData());
  } catch (const std::exception& error) {
    editorLog(std::string("EditorState: failed to save project: ") + error.what());
    return false;
  }
  keepUnreadableProject_ = false;
  setHasUnsavedChanges(false);
  saveVersionSnapshot();
  editorLog("EditorState: saved (" +
            countsLabel(zoomRegions_.size(), trimRegions_.size(), speedRegions_.size()) + ") → " +
            file.string());
  if (services_.writeThumbnail) services_.writeThumbnail(sessionDirectory_);
  return true;
}

}  // namespace korvane
