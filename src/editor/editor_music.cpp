// Background music: importing an audio file as a music region, removing a
// region, and positioning the music players when the playhead moves. The
// package's own copy made by an import or played by a removed region is
// deleted once neither the regions, the undo history, the saved project nor
// a kept version refer to it (editor_undo.cpp).

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_files.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr double kNewRegionVolume = 0.3;
constexpr double kFallbackDuration = 30.0;
constexpr const char* kCopyPrefix = "bgmusic-";

// True when `file` is a copy made by an import: a regular file (not a link)
// named "bgmusic-…" directly inside the package folder. Anything else (a room
// recording's track, a file elsewhere) is never deleted by the editor.
bool isImportedCopy(const fs::path& file, const fs::path& package) {
  return isMusicCopy(file, package);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

}  // namespace

void EditorState::importBackgroundMusic(const Path& source, std::optional<double> atTime,
                                        std::function<void(std::optional<Uuid>)> done) {
  const std::string sourceName = source.filename().string();
  const std::string name = source.stem().string();
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);  // the dot
  if (extension.empty()) extension = "m4a";
  const Path copy =
      sessionDirectory_ / (kCopyPrefix + Uuid::generate().toString().substr(0, 8) + "." + extension);

  // The copy is made and its length read off the main thread; the region is
  // added when both are done.
  if (!services_.copyMusic) {
    editorLog("importBackgroundMusic: failed to copy " + sourceName + ": no importer");
    if (done) done(std::nullopt);
    emit musicImportFailed(QString::fromStdString(sourceName), "Music cannot be imported here.");
    return;
  }
  QPointer<EditorState> self(this);
  pendingMusicCopies_.insert(copy);
  services_.copyMusic(
      source, copy,
      [self, copy, name, sourceName, atTime, done = std::move(done)](EditorServices::CopiedMusic copied) {
        if (self) self->pendingMusicCopies_.erase(copy);
        if (!self) {
          // The editor closed meanwhile: its copy would be played by nothing.
          std::error_code ignored;
          fs::remove(copy, ignored);
          if (done) done(std::nullopt);
          return;
        }
        if (copied.error) {
          editorLog("importBackgroundMusic: failed to copy " + sourceName + ": " + *copied.error);
          if (done) done(std::nullopt);
          emit self->musicImportFailed(
              QString::fromStdString(sourceName),
              QString::fromStdString("It could not be copied into the project: " + *copied.error + "."));
          return;
        }
        if (!copied.hasSound) {
          // It would be a silent region that the export leaves out.
          editorLog("importBackgroundMusic: refused " + sourceName + ": it holds no sound");
          std::error_code ignored;
          fs::remove(copy, ignored);
          if (done) done(std::nullopt);
          emit self->musicImportFailed(QString::fromStdString(sourceName),
                                       "It holds no sound that can be played: it is not an audio file.");
          return;
        }
        self->continueMusicImport(copy, name, sourceName, atTime, copied.seconds, done);
      });
}

void EditorState::continueMusicImport(const Path& copy, const std::string& name,
                                      const std::string& sourceName, std::optional<double> atTime,
                                      double fileDuration,
                                      const std::function<void(std::optional<Uuid>)>& done) {
  if (!(fileDuration > 0) || !std::isfinite(fileDuration)) {
    editorLog("importBackgroundMusic: could not determine duration for " + sourceName +
              ", defaulting to 30s");
    fileDuration = kFallbackDuration;
  }
  const double start = atTime.value_or(clock_.currentTime());
  const double end = std::min(start + fileDuration, clock_.duration());
  if (!(end > start)) {
    // A region would end before it starts: nothing is added and the copy goes.
    editorLog("importBackgroundMusic: " + sourceName + " would start at or after the end of the recording");
    std::error_code ignored;
    fs::remove(copy, ignored);
    if (done) done(std::nullopt);
    emit musicImportFailed(QString::fromStdString(sourceName),
                           "It would start at the end of the recording, where nothing is left to play it.");
    return;
  }

  std::optional<EditScope> scope{beginEdit("Import Music")};
  BGMusicRegionModel region;
  region.startTime = start;
  region.endTime = end;
  region.clipStartTime = 0;
  region.fileURL = copy;
  region.fileName = name;
  region.volume = kNewRegionVolume;
  region.fadeInDuration = 0;
  region.fadeOutDuration = 0;
  region.fileDuration = fileDuration;
  region.autoDuck = std::nullopt;
  const Uuid id = region.id;

  std::vector<BGMusicRegionModel> regions = regions_.musicRegions;
  regions.push_back(std::move(region));
  std::stable_sort(
      regions.begin(), regions.end(),
      [](const BGMusicRegionModel& a, const BGMusicRegionModel& b) { return a.startTime < b.startTime; });
  setMusicRegions(std::move(regions));

  // Like the players of loaded regions: positioned by the clock at the
  // region's own part of the file, never pulled to the video's time.
  Player musicPlayer = makePlayer(copy);
  if (musicPlayer) musicPlayer->setVolume(static_cast<float>(kNewRegionVolume));
  PlayerMap players = musicRegionPlayers_;
  players[id] = musicPlayer;
  setMusicRegionPlayers(std::move(players));

  Waveform waveform = makeWaveform(copy, Property::musicRegionWaveforms);
  WaveformMap waveforms = musicRegionWaveforms_;
  waveforms[id] = waveform;
  setMusicRegionWaveforms(std::move(waveforms));

  // The single-track fields mirror the new region, except its player: the
  // single-track player plays at the video's time and speed, which a
  // region's player never does. As after reopening, there is none while
  // regions exist.
  setBgMusicURL(copy);
  setBgMusicVolume(kNewRegionVolume);
  setBgMusicPlayer({});
  setBgMusicWaveform(waveform);

  // The copy goes once nothing refers to it: after an Undo of the import
  // and a new edit, or when the editor closes without saving it.
  musicCopies_.insert(copy);
  select(InspectorSelection::musicRegion(id));
  scope.reset();
  if (done) done(id);
}

void EditorState::removeMusicRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Music");
  auto found = std::find_if(regions_.musicRegions.begin(), regions_.musicRegions.end(),
                            [&](const BGMusicRegionModel& r) { return r.id == id; });
  std::optional<Path> file;
  if (found != regions_.musicRegions.end()) {
    file = found->fileURL;
    if (auto p = musicRegionPlayers_.find(id); p != musicRegionPlayers_.end() && p->second)
      p->second->pause();
    PlayerMap players = musicRegionPlayers_;
    players.erase(id);
    setMusicRegionPlayers(std::move(players));
    WaveformMap waveforms = musicRegionWaveforms_;
    waveforms.erase(id);
    setMusicRegionWaveforms(std::move(waveforms));
  }

  std::vector<BGMusicRegionModel> remaining = regions_.musicRegions;
  std::erase_if(remaining, [&](const BGMusicRegionModel& r) { return r.id == id; });
  setMusicRegions(std::move(remaining));

  // Only the package's own copy goes, and only when no other region plays
  // it; it stays while Undo can bring the region back.
  if (file && !file->empty() && isImportedCopy(*file, sessionDirectory_) &&
      std::none_of(regions_.musicRegions.begin(), regions_.musicRegions.end(),
                   [&](const BGMusicRegionModel& r) { return sameFile(r.fileURL, *file); })) {
    musicCopies_.insert(*file);
  }

  if (regions_.musicRegions.empty()) {
    setBgMusicURL(std::nullopt);
    setBgMusicPlayer({});
    setBgMusicWaveform({});
  } else {
    const BGMusicRegionModel& first = regions_.musicRegions.front();
    setBgMusicURL(first.fileURL.empty() ? OptionalPath() : OptionalPath(first.fileURL));
    setBgMusicPlayer({});  // never a region's player; see continueMusicImport
    auto w = musicRegionWaveforms_.find(first.id);
    setBgMusicWaveform(w == musicRegionWaveforms_.end() ? Waveform() : w->second);
  }
}

void EditorState::seekMusicRegions(double time) {
  constexpr media::MediaTime kExact{0, 600};
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    auto p = musicRegionPlayers_.find(region.id);
    if (p == musicRegionPlayers_.end() || !p->second) continue;
    const double offset = time - region.startTime + region.clipStartTime;
    if (offset >= 0 && offset < region.fileDuration && region.startTime <= time && time < region.endTime) {
      p->second->seek(media::MediaTime::fromSeconds(offset, 600), kExact, kExact);
    }
  }
}

}  // namespace korvane
