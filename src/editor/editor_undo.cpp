// Edit scopes, undo and redo, and the rules every step must leave standing.

#include <algorithm>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_files.h"
#include "editor/zoom_keyframes.h"
#include "model/project_data.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// The same animation: keyframe times, values and easings; keyframes are
// given fresh identifiers at every rebuild.
bool sameAnimation(const KeyframeTrack<AnimatableTransform>& a, const KeyframeTrack<AnimatableTransform>& b) {
  return std::equal(a.keyframes().begin(), a.keyframes().end(), b.keyframes().begin(), b.keyframes().end(),
                    [](const auto& x, const auto& y) {
                      return x.time == y.time && x.value == y.value && x.easing == y.easing;
                    });
}

// What the ducking envelopes are computed from.
struct DuckInput {
  Uuid id;
  std::optional<AutoDuck> duck;
  EditorState::Path file;
  friend bool operator==(const DuckInput&, const DuckInput&) = default;
};

std::vector<DuckInput> duckInputs(const AudioMixSettings& mix, const TimelineRegions& regions) {
  std::vector<DuckInput> inputs{{Uuid(), mix.micAutoDuck, {}}, {Uuid(), mix.systemAudioAutoDuck, {}}};
  for (const BGMusicRegionModel& region : regions.musicRegions)
    inputs.push_back({region.id, region.autoDuck, region.fileURL});
  return inputs;
}

template <class Element>
bool containsId(const std::vector<Element>& list, const Uuid& id) {
  return std::any_of(list.begin(), list.end(), [&](const Element& e) { return e.id == id; });
}

template <class Element>
const Element* findId(const std::vector<Element>& list, const Uuid& id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const Element& e) { return e.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// The fields a region's typing schedule, display text and tokens are made
// from; a change of any other field (its look, place or fades) keeps them.
bool sameTypingInput(const CodeTypingRegionModel& a, const CodeTypingRegionModel& b) {
  return a.id == b.id && a.startTime == b.startTime && a.endTime == b.endTime &&
         a.sourceCode == b.sourceCode && a.language == b.language && a.typingSpeed == b.typingSpeed &&
         a.burstVariance == b.burstVariance && a.typoChance == b.typoChance &&
         a.holdDuration == b.holdDuration;
}

}  // namespace

EditScope::~EditScope() {
  if (state_) state_->endEdit();
}

// --- Edit scopes -----------------------------------------------------------

EditScope EditorState::beginEdit(std::string name, std::string mergeKey) {
  if (editDepth_++ == 0) {
    editName_ = std::move(name);
    editMergeKey_ = std::move(mergeKey);
    editBefore_ = captureSnapshot();
  }
  return EditScope(this);
}

void EditorState::endEdit() {
  if (editDepth_ == 0 || --editDepth_ > 0) return;
  const EditorSnapshot before = std::move(*editBefore_);
  editBefore_.reset();
  refreshDerivedState(before);
  dropStaleSelection();
  if (sameContentAs(before)) return;

  const bool dragging = !editMergeKey_.empty() && editMergeKey_ == dragKey_;
  // A drag's (or an edit run's) later changes join the step its first change
  // recorded, which already holds the state before the drag.
  const bool joinsRun = runStepOpen_ && editName_ == runStepName_;
  if (!(dragging && dragStepOpen_) && !joinsRun) undoStack_.pushUndo(before, editName_);
  dragStepOpen_ = dragging;
  runStepOpen_ = editRunOpen_;
  runStepName_ = editRunOpen_ ? editName_ : std::string();
  setHasUnsavedChanges(true);
  deleteUnusedMusicCopies();
}

void EditorState::beginDrag(std::string mergeKey) {
  dragKey_ = std::move(mergeKey);
  dragStepOpen_ = false;
}

void EditorState::endDrag() {
  dragKey_.clear();
  dragStepOpen_ = false;
}

void EditorState::beginEditRun() {
  editRunOpen_ = true;
  runStepOpen_ = false;
}

void EditorState::endEditRun() {
  editRunOpen_ = false;
  runStepOpen_ = false;
}

// --- Snapshots -------------------------------------------------------------

EditorSnapshot EditorState::captureSnapshot() const {
  return {canvas_,
          cursor_,
          captionStyle_,
          webcam_,
          audioMix_,
          regions_,
          {inspectorSelection_, selectedZoomRegionID_, selectedAnnotationID_, selectedCameraPositionID_,
           selectedCodeTypingID_},
          bgMusicURL_};
}

bool EditorState::sameContentAs(const EditorSnapshot& s) const {
  return canvas_ == s.canvas && cursor_ == s.cursor && captionStyle_ == s.captionStyle &&
         webcam_ == s.webcam && audioMix_ == s.audioMix && regions_ == s.regions;
}

void EditorState::restoreSnapshot(const EditorSnapshot& s) {
  const EditorSnapshot before = captureSnapshot();
  setCanvas(s.canvas);
  setCursor(s.cursor);
  setCaptionStyle(s.captionStyle);
  setWebcam(s.webcam);
  setAudioMix(s.audioMix);
  setRegions(s.regions);
  setInspectorSelection(s.selection.inspector);
  setSelectedZoomRegionID(s.selection.zoomRegion);
  setSelectedAnnotationID(s.selection.annotation);
  setSelectedCameraPositionID(s.selection.cameraPosition);
  setSelectedCodeTypingID(s.selection.codeTyping);
  refreshDerivedState(before);
  syncMusicMirror(s.bgMusicURL, !before.regions.musicRegions.empty());
  setHasUnsavedChanges(true);
}

bool EditorState::undo() {
  if (editDepth_ > 0) return false;
  std::optional<EditorSnapshot> target = undoStack_.undo(captureSnapshot());
  if (!target) return false;
  dragStepOpen_ = false;
  runStepOpen_ = false;
  restoreSnapshot(*target);
  deleteUnusedMusicCopies();
  return true;
}

bool EditorState::redo() {
  if (editDepth_ > 0) return false;
  std::optional<EditorSnapshot> target = undoStack_.redo(captureSnapshot());
  if (!target) return false;
  dragStepOpen_ = false;
  runStepOpen_ = false;
  restoreSnapshot(*target);
  deleteUnusedMusicCopies();
  return true;
}

// --- Derived state ---------------------------------------------------------

void EditorState::refreshDerivedState(const EditorSnapshot& before) {
  if (before.regions.zoomRegions != regions_.zoomRegions && !transformMatchesZoomRegions())
    rebuildZoomKeyframes();

  // Code-typing caches: the new and changed regions are scheduled afresh, the
  // removed ones lose theirs. A schedule depends only on the region, so a
  // region put back by an undo types exactly as before.
  if (before.regions.codeTypingRegions != regions_.codeTypingRegions) {
    IndexMap indices = progress_.lastKeystrokeIndices;
    for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) {
      const CodeTypingRegionModel* old = findId(before.regions.codeTypingRegions, region.id);
      if (old && sameTypingInput(*old, region) && codeTypingSchedules_.contains(region.id)) continue;
      rebuildCodeTypingCache(region);
      indices.erase(region.id);
    }
    auto gone = [&](const auto& entry) { return !containsId(regions_.codeTypingRegions, entry.first); };
    ScheduleMap schedules = codeTypingSchedules_;
    std::erase_if(schedules, gone);
    setCodeTypingSchedules(std::move(schedules));
    TokenMap tokens = codeTypingTokens_;
    std::erase_if(tokens, gone);
    setCodeTypingTokens(std::move(tokens));
    TextMap display = codeTypingDisplayCode_;
    std::erase_if(display, gone);
    setCodeTypingDisplayCode(std::move(display));
    std::erase_if(indices, gone);
    setLastKeystrokeIndices(std::move(indices));
  }

  if (duckInputs(before.audioMix, before.regions) != duckInputs(audioMix_, regions_))
    rebuildAutoDuckEnvelopesAsync();

  if (before.regions.musicRegions != regions_.musicRegions) syncMusicRegionMedia();
}

// Music regions and their players and waveforms go together: a region that
// came back gets a player and a waveform as a loaded one does, a region that
// went loses them. The single-track fields follow the first region.
void EditorState::syncMusicRegionMedia() {
  PlayerMap players = musicRegionPlayers_;
  WaveformMap waveforms = musicRegionWaveforms_;
  IdSet active = progress_.activeMusicRegionIDs;
  bool changedPlayers = false;
  for (auto it = players.begin(); it != players.end();) {
    if (containsId(regions_.musicRegions, it->first)) {
      ++it;
      continue;
    }
    if (it->second) it->second->pause();
    active.erase(it->first);
    waveforms.erase(it->first);
    it = players.erase(it);
    changedPlayers = true;
  }
  std::erase_if(waveforms,
                [&](const auto& entry) { return !containsId(regions_.musicRegions, entry.first); });
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    if (players.contains(region.id) || region.fileURL.empty()) continue;
    if (Player p = makePlayer(region.fileURL)) {
      p->setVolume(static_cast<float>(region.volume));
      players[region.id] = std::move(p);
    }
    if (!waveforms.contains(region.id)) {
      if (Waveform w = makeWaveform(region.fileURL, Property::musicRegionWaveforms))
        waveforms[region.id] = std::move(w);
    }
    changedPlayers = true;
  }
  if (!changedPlayers) return;
  setMusicRegionPlayers(std::move(players));
  setMusicRegionWaveforms(std::move(waveforms));
  setActiveMusicRegionIDs(std::move(active));
  syncMusicMirror(bgMusicURL_, /*hadRegions=*/true);
}

// The single-track fields (but the player) mirror the music region playing
// `file`, else the first region. Without regions they are cleared when the last region went
// (`hadRegions`) and otherwise keep an older project's single track.
void EditorState::syncMusicMirror(const OptionalPath& file, bool hadRegions) {
  const std::vector<BGMusicRegionModel>& music = regions_.musicRegions;
  if (music.empty()) {
    if (!hadRegions) return;
    setBgMusicURL(std::nullopt);
    setBgMusicPlayer({});
    setBgMusicWaveform({});
    return;
  }
  auto mirrored = std::find_if(music.begin(), music.end(),
                               [&](const BGMusicRegionModel& r) { return file && r.fileURL == *file; });
  const BGMusicRegionModel& region = mirrored == music.end() ? music.front() : *mirrored;
  setBgMusicURL(region.fileURL.empty() ? OptionalPath() : OptionalPath(region.fileURL));
  // Never a region's player: the single-track player follows the video's
  // time and speed, which a region's player must not (see continueMusicImport).
  setBgMusicPlayer({});
  auto w = musicRegionWaveforms_.find(region.id);
  setBgMusicWaveform(w == musicRegionWaveforms_.end() ? Waveform() : w->second);
}

bool EditorState::transformMatchesZoomRegions() const {
  // Before any zoom region was loaded or made there is no transform yet,
  // which shows the recording at rest as the rest keyframe alone would.
  if (regions_.zoomRegions.empty() && screenTransform_.keyframes().empty()) return true;
  KeyframeTrack<AnimatableTransform> expected;
  buildZoomKeyframes(regions_.zoomRegions, expected);
  return sameAnimation(expected, screenTransform_);
}

// --- Selection -------------------------------------------------------------

bool EditorState::namesExistingItem(const InspectorSelection& selection) const {
  return namesExistingRegion(regions_, selection);
}

void EditorState::dropStaleSelection() {
  if (!namesExistingItem(inspectorSelection_)) setInspectorSelection({});
  forEachRegionKind([this]<class K>() {
    if constexpr (K::highlight != nullptr) {
      const OptionalId id = highlighted(K::highlight);
      if (id && !findRegion<K>(regions_, *id)) setHighlighted(K::highlight, std::nullopt);
    }
  });
}

// --- Invariants ------------------------------------------------------------

std::vector<std::string> EditorState::checkInvariants() const {
  std::vector<std::string> broken;
  if (!namesExistingItem(inspectorSelection_))
    broken.push_back("the inspector selects " + inspectorSelection_.id.toString() + ", which does not exist");
  forEachRegionKind([&]<class K>() {
    if constexpr (K::highlight != nullptr) {
      const OptionalId id = highlighted(K::highlight);
      if (id && !findRegion<K>(regions_, *id))
        broken.push_back(std::string("the selected ") + K::noun + " does not exist");
    }
  });

  const std::vector<TrimRegionModel>& trims = regions_.trimRegions;
  for (std::size_t i = 0; i < trims.size(); ++i) {
    if (!(trims[i].endTime > trims[i].startTime)) broken.push_back("trim " + std::to_string(i) + " is empty");
    if (i > 0 && !(trims[i - 1].endTime < trims[i].startTime))
      broken.push_back("trims " + std::to_string(i - 1) + " and " + std::to_string(i) +
                       " overlap or are out of order");
  }

  if (!transformMatchesZoomRegions())
    broken.push_back("the screen transform does not match the zoom regions");

  for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) {
    if (services_.typingScheduler && !codeTypingSchedules_.contains(region.id))
      broken.push_back("code-typing region " + region.id.toString() + " has no schedule");
  }
  for (const auto& [id, schedule] : codeTypingSchedules_) {
    if (!containsId(regions_.codeTypingRegions, id))
      broken.push_back("a schedule is kept for the missing code-typing region " + id.toString());
  }
  for (const auto& [id, player] : musicRegionPlayers_) {
    if (!containsId(regions_.musicRegions, id))
      broken.push_back("a player is kept for the missing music region " + id.toString());
    if (player && player == bgMusicPlayer_)
      broken.push_back("the player of music region " + id.toString() + " is the single-track player");
  }
  if (services_.makePlayer) {
    for (const BGMusicRegionModel& region : regions_.musicRegions) {
      if (pathExists(region.fileURL) && !musicRegionPlayers_.contains(region.id))
        broken.push_back("music region " + region.id.toString() + " has no player");
    }
  }
  return broken;
}

// --- The editor's own package files ------------------------------------

const EditorState::KeptRecord& EditorState::keptRecord(const Path& file) const {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(file, error);
  const std::uintmax_t size = error ? 0 : fs::file_size(file, error);
  auto found = keptRecords_.find(file);
  if (found != keptRecords_.end() && !error && found->second.written == written && found->second.size == size)
    return found->second;
  KeptRecord record{written, size, false, {}, CameraFilter::none, std::nullopt};
  if (!error) {
    try {
      const ProjectData data = readProjectFile(file);
      record.music = ownFilesNamedBy(data, sessionDirectory_, std::nullopt);
      record.filter = data.webcamFilter;
      record.filterImage = data.webcamBackgroundImagePath;
      record.readable = true;
    } catch (const std::exception&) {
      // damaged: it names nothing that can be told
    }
  }
  return keptRecords_[file] = std::move(record);
}

std::optional<std::set<EditorState::Path>> EditorState::namedOwnFiles(bool closing) const {
  std::set<Path> named;
  auto nameState = [&](const TimelineRegions& regions, const WebcamSettings& webcam) {
    for (const BGMusicRegionModel& region : regions.musicRegions)
      if (!region.fileURL.empty()) named.insert(region.fileURL.lexically_normal());
    if (auto copy = filterCopyFor(webcamURL_, webcam.webcamFilter, webcam.webcamBackgroundImagePath))
      named.insert(copy->lexically_normal());
  };
  // Closed with changes not saved ("Don't Save"): the regions and the
  // history go with the editor.
  if (!closing || !hasUnsavedChanges_) {
    nameState(regions_, webcam_);
    if (bgMusicURL_) named.insert(bgMusicURL_->lexically_normal());
  }
  if (!closing) undoStack_.forEachSnapshot([&](const EditorSnapshot& s) { nameState(s.regions, s.webcam); });

  auto nameKept = [&](const KeptRecord& record) {
    for (const Path& file : record.music) named.insert(file.lexically_normal());
    if (auto copy = filterCopyFor(webcamURL_, record.filter, record.filterImage))
      named.insert(copy->lexically_normal());
  };
  const Path project = projectFilePath();
  if (pathExists(project)) {
    const KeptRecord& saved = keptRecord(project);
    if (!saved.readable) return std::nullopt;
    nameKept(saved);
  }
  for (const Version& version : listVersions()) nameKept(keptRecord(version.url));
  return named;
}

EditorState::OwnFiles EditorState::ownFiles() const {
  OwnFiles files;
  std::set<Path> current;
  for (const BGMusicRegionModel& region : regions_.musicRegions)
    current.insert(region.fileURL.lexically_normal());
  if (bgMusicURL_) current.insert(bgMusicURL_->lexically_normal());
  if (auto copy = filterCopyFor(webcamURL_, webcam_.webcamFilter, webcam_.webcamBackgroundImagePath))
    current.insert(copy->lexically_normal());
  const Path project = projectFilePath();
  if (pathExists(project)) {
    const KeptRecord& saved = keptRecord(project);
    for (const Path& file : saved.music) current.insert(file.lexically_normal());
    if (auto copy = filterCopyFor(webcamURL_, saved.filter, saved.filterImage))
      current.insert(copy->lexically_normal());
  }
  std::set<Path> kept;
  for (const Version& version : listVersions()) {
    const KeptRecord& record = keptRecord(version.url);
    for (const Path& file : record.music) kept.insert(file.lexically_normal());
    if (auto copy = filterCopyFor(webcamURL_, record.filter, record.filterImage))
      kept.insert(copy->lexically_normal());
  }
  for (const Path& file : ownFilesIn(sessionDirectory_, webcamURL_)) {
    if (webcamURL_ && isFilterCopy(file, *webcamURL_)) files.filterCopies.push_back(file);
    const Path normal = file.lexically_normal();
    if (kept.contains(normal) && !current.contains(normal)) files.keptOnlyByHistory.push_back(file);
  }
  return files;
}

void EditorState::deleteUnusedMusicCopies() {
  if (musicCopies_.empty()) return;
  const std::optional<std::set<Path>> named = namedOwnFiles(/*closing=*/false);
  if (!named) return;
  for (auto it = musicCopies_.begin(); it != musicCopies_.end();) {
    if (named->contains(it->lexically_normal()) || pendingMusicCopies_.contains(*it)) {
      ++it;
      continue;
    }
    removeOnceUnread(*it);
    it = musicCopies_.erase(it);
  }
}

void EditorState::deleteUnnamedPackageFiles(bool closing) {
  const std::optional<std::set<Path>> named = namedOwnFiles(closing);
  if (!named) return;
  std::set<Path> candidates(musicCopies_.begin(), musicCopies_.end());
  for (const Path& file : ownFilesIn(sessionDirectory_, webcamURL_)) candidates.insert(file);
  for (const Path& file : candidates) {
    if (named->contains(file.lexically_normal()) || pendingMusicCopies_.contains(file)) continue;
    removeOnceUnread(file);
    musicCopies_.erase(file);
  }
}

}  // namespace korvane
