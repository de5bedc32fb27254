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
#include "editor/stored_settings.h"
#include "editor/unreadable_copy.h"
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
  // A link (even one leading nowhere) is there and is refused, not taken for a new project.
  std::error_code statusError;
  if (!fs::exists(fs::symlink_status(file, statusError))) {
    setLoadProblem(std::nullopt);
    return;
  }
  ProjectData data;
  try {
    data = readProjectFile(file);
  } catch (const std::exception& error) {
    setAsideUnreadableProject(error.what());
    return;
  }
  keepUnreadableProject_ = false;
  setLoadProblem(std::nullopt);
  applyProject(data);
}

// A project file that cannot be read would otherwise be replaced by the
// defaults at the next save; a copy of it is kept next to it first (once, and
// only of a regular file of the package). Without a copy, the file is left
// alone.
void EditorState::setAsideUnreadableProject(const std::string& error) {
  LoadProblem problem{projectFilePath(), error, std::nullopt};
  try {
    problem.copy = keepUnreadableCopy(problem.file, fileNameDate());
    keepUnreadableProject_ = false;
    editorLog("EditorState: failed to load project: " + error + " (kept a copy of the file as " +
              problem.copy->filename().string() + ")");
  } catch (const std::exception& copyError) {
    keepUnreadableProject_ = true;
    editorLog("EditorState: failed to load project: " + error + " (" + copyError.what() +
              "; the file is left in place and will not be overwritten)");
  }
  setLoadProblem(std::move(problem));
}

void EditorState::setLoadProblem(std::optional<LoadProblem> problem) {
  if (problem == loadProblem_) return;
  loadProblem_ = std::move(problem);
  emit loadProblemChanged();
}

std::string EditorState::LoadProblem::message() const {
  std::string text = file.filename().string() + " could not be read (" + reason + "). ";
  if (copy) {
    text += "A copy of it is kept as " + copy->string() + "; the project opens with its default settings.";
  } else {
    text += "It is left as it is and will not be overwritten; the project opens with its default settings.";
  }
  return text;
}

void EditorState::applyProject(const ProjectData& d) {
  // Every setting of the table, through its converter.
#define KORVANE_APPLY_SETTING(Stored, key, fileDefault, Convert, property, Property) \
  {                                                                                  \
    auto value = property();                                                         \
    stored::Convert::load(d.key, value, #key);                                       \
    set##Property(std::move(value));                                                 \
  }
  KORVANE_PROJECT_SETTINGS(KORVANE_APPLY_SETTING)
#undef KORVANE_APPLY_SETTING

  // Music regions: only files inside the package are played. A region keeps
  // the identifier it was saved with (ducking settings name it); one the file
  // lacks, that is no identifier or that an earlier region took is made anew.
  std::vector<BGMusicRegionModel> music;
  PlayerMap players;
  WaveformMap waveforms;
  for (std::size_t i = 0; i < d.musicRegions.size(); ++i) {
    const MusicRegionData& m = d.musicRegions[i];
    if (const std::optional<std::string> problem = spanProblem("music region", m.startTime, m.endTime)) {
      editorLog("EditorState: musicRegions[" + std::to_string(i) + "] " + *problem);
      continue;
    }
    const std::optional<fs::path> file = resolveInsideFolder(sessionDirectory_, m.fileName);
    if (!file) continue;
    BGMusicRegionModel region;
    const std::optional<Uuid> id = Uuid::parse(m.id);
    if (id &&
        std::none_of(music.begin(), music.end(), [&](const BGMusicRegionModel& r) { return r.id == *id; }))
      region.id = *id;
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
    if (Waveform w = makeWaveform(*file, Property::musicRegionWaveforms)) waveforms[region.id] = std::move(w);
    music.push_back(std::move(region));
  }
  setMusicRegionPlayers(std::move(players));
  setMusicRegionWaveforms(std::move(waveforms));
  setMusicRegions(std::move(music));

  const std::optional<fs::path> single =
      d.bgMusicFilename ? resolveInsideFolder(sessionDirectory_, *d.bgMusicFilename) : std::nullopt;
  if (!single) {
    // None named: none is left from the state the project replaces (a restored version).
    if (bgMusicURL_ || bgMusicPlayer_ || bgMusicWaveform_) {
      setBgMusicURL(std::nullopt);
      setBgMusicPlayer({});
      setBgMusicWaveform({});
    }
  } else if (!regions_.musicRegions.empty()) {
    // The single-track fields mirror the region whose file the project names, as when it was saved,
    // so that a restored version reads back as it was kept.
    syncMusicMirror(single, /*hadRegions=*/true);
  } else {
    // The single background music file of older projects.
    setBgMusicURL(*single);
    Player p = makePlayer(*single);
    if (p) {
      p->setVolume(static_cast<float>(audioMix_.bgMusicVolume));
      if (player_) setupAudioSync(*player_, p);
    }
    setBgMusicPlayer(std::move(p));
    setBgMusicWaveform(makeWaveform(*single, Property::bgMusicWaveform));
  }

  rebuildZoomKeyframes();
  rebuildAllCodeTypingCaches();
  rebuildAutoDuckEnvelopesAsync();

  setHasUnsavedChanges(false);
  editorLog("EditorState: project loaded (" + std::to_string(regions_.zoomRegions.size()) + " zooms, " +
            std::to_string(regions_.trimRegions.size()) + " trims, " +
            std::to_string(regions_.speedRegions.size()) + " speeds, " +
            std::to_string(regions_.annotations.size()) + " annotations, " +
            std::to_string(regions_.codeTypingRegions.size()) + " code typing)");
}

void EditorState::loadLiveKitMusicRegionsIfNeeded() {
  if (!regions_.musicRegions.empty()) return;
  const fs::path manifest = recordingDirectory_ / "livekit-room.json";
  if (!pathExists(manifest)) return;
  std::vector<RoomManifest::Track> tracks;
  try {
    tracks = RoomManifest::readFile(manifest).tracks;
  } catch (const std::exception&) {
    return;
  }

  std::vector<BGMusicRegionModel> music = regions_.musicRegions;
  PlayerMap players = musicRegionPlayers_;
  WaveformMap waveforms = musicRegionWaveforms_;
  for (const RoomManifest::Track& track : tracks) {
    if (track.kind != "audio" || track.filename == kMicrophoneFileName) continue;
    // A track file is a plain name inside the recording folder.
    if (fs::path(track.filename).has_parent_path()) continue;
    const std::optional<fs::path> file = resolveInsideFolder(recordingDirectory_, track.filename);
    if (!file) continue;
    const double start = track.startedAtMs ? *track.startedAtMs / 1000.0 : 0.0;
    const double end = track.endedAtMs ? *track.endedAtMs / 1000.0
                                       : (clock_.duration() > 0 ? clock_.duration() : start + 30.0);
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
    if (Waveform w = makeWaveform(*file, Property::musicRegionWaveforms)) waveforms[region.id] = std::move(w);
    music.push_back(std::move(region));
  }
  std::stable_sort(music.begin(), music.end(), [](const BGMusicRegionModel& a, const BGMusicRegionModel& b) {
    return a.startTime < b.startTime;
  });
  setMusicRegionPlayers(std::move(players));
  setMusicRegionWaveforms(std::move(waveforms));
  setMusicRegions(std::move(music));
  if (!regions_.musicRegions.empty()) setHasUnsavedChanges(true);
}

// --- Saving ----------------------------------------------------------------

ProjectData EditorState::currentProjectData() const {
  return makeProjectData();
}

ProjectData EditorState::makeProjectData() const {
  ProjectData d;
#define KORVANE_MAKE_SETTING(Stored, key, fileDefault, Convert, property, Property) \
  stored::Convert::save(property(), d.key);
  KORVANE_PROJECT_SETTINGS(KORVANE_MAKE_SETTING)
#undef KORVANE_MAKE_SETTING
  if (bgMusicURL_) d.bgMusicFilename = bgMusicURL_->filename().string();
  for (const BGMusicRegionModel& m : regions_.musicRegions)
    d.musicRegions.push_back(toData(m, sessionDirectory_));
  return d;
}

bool EditorState::saveProject() {
  const fs::path file = projectFilePath();
  if (keepUnreadableProject_ && pathExists(file)) {
    editorLog("EditorState: failed to save project: " + file.string() +
              " could not be read when the project was opened and is left unchanged");
    saveFailure_ = "project.json could not be read when the project was opened, so it is left as it was";
    return false;
  }
  try {
    writeProjectFile(file, makeProjectData());
  } catch (const std::system_error& error) {
    editorLog(std::string("EditorState: failed to save project: ") + error.what());
    saveFailure_ = error.code().message();
    return false;
  } catch (const std::exception& error) {
    editorLog(std::string("EditorState: failed to save project: ") + error.what());
    saveFailure_ = error.what();
    return false;
  }
  saveFailure_.clear();
  keepUnreadableProject_ = false;
  setHasUnsavedChanges(false);
  keptRecords_.erase(file);  // rewritten, perhaps within the file system's time resolution
  deleteUnusedMusicCopies();
  saveVersionSnapshot();
  editorLog(
      "EditorState: saved (" +
      countsLabel(regions_.zoomRegions.size(), regions_.trimRegions.size(), regions_.speedRegions.size()) +
      ") → " + file.string());
  if (services_.writeThumbnail) services_.writeThumbnail(sessionDirectory_);
  return true;
}

}  // namespace korvane
