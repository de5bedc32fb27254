// Editing operations of the editor state: zoom regions, trims, speed regions, annotations, camera positions,
// and the caches derived from regions (code typing, ducking envelopes).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_files.h"
#include "editor/region_conversion.h"
#include "editor/zoom_keyframes.h"
#include "model/ducking.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

template <class Region>
void sortByStart(std::vector<Region>& regions) {
  std::stable_sort(regions.begin(), regions.end(),
                   [](const Region& a, const Region& b) { return a.startTime < b.startTime; });
}

template <class Region>
std::vector<Region> without(std::vector<Region> regions, const Uuid& id) {
  std::erase_if(regions, [&](const Region& r) { return r.id == id; });
  return regions;
}

// A typing seed that is the same in every run for the same region: FNV-1a
// over the identifier's bytes, never 0.
std::uint64_t typingSeed(const Uuid& id) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t byte : id.bytes()) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  return hash == 0 ? 1 : hash;
}

}  // namespace

// --- Zoom regions ----------------------------------------------------------

void EditorState::rebuildZoomKeyframes() {
  buildZoomKeyframes(regions_.zoomRegions, screenTransform_);
  setZoomVersion(zoomVersion_ + 1);
}

void EditorState::addZoomRegion(double time) {
  double start = std::min(clock_.duration(), time);
  if (start < 0) start = 0;
  ZoomRegionModel region;
  region.startTime = start;
  region.endTime = std::min(clock_.duration(), start + regions_.autoZoomDuration);
  region.zoomScale = regions_.autoZoomScale;
  region.focusX = 0.5;
  region.focusY = 0.5;
  region.transitionIn = 0.5;
  region.transitionOut = 0.5;
  region.instantTransition = false;
  // Near the end of the recording (or before one is loaded) the region would
  // be too short to zoom: refused without an undo step.
  if (!region.canZoom()) return;
  EditScope scope = beginEdit("Add Zoom");
  std::vector<ZoomRegionModel> regions = regions_.zoomRegions;
  regions.push_back(region);
  sortByStart(regions);
  setZoomRegions(std::move(regions));
  select(InspectorSelection::zoomRegion(region.id));
}

void EditorState::removeZoomRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Zoom");
  setZoomRegions(without(regions_.zoomRegions, id));
}

// --- Trims and speed regions -----------------------------------------------

void EditorState::mergeOverlappingTrims() {
  if (regions_.trimRegions.size() < 2) return;
  std::vector<TrimRegionModel> sorted = regions_.trimRegions;
  sortByStart(sorted);
  std::vector<TrimRegionModel> merged;
  // A selected trim that is merged away hands its selection to the trim that
  // now covers it, so the inspector never names a trim that no longer exists.
  const std::optional<Uuid> selected = inspectorSelection_.kind == InspectorSelection::Kind::trimRegion
                                           ? std::optional(inspectorSelection_.id)
                                           : std::nullopt;
  std::optional<Uuid> selectionMovesTo;
  TrimRegionModel current = sorted.front();
  bool holdsSelection = current.id == selected;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const TrimRegionModel& next = sorted[i];
    if (current.endTime >= next.startTime) {
      TrimRegionModel joined;
      joined.startTime = current.startTime;
      joined.endTime = std::max(current.endTime, next.endTime);
      holdsSelection = holdsSelection || next.id == selected;
      current = joined;
    } else {
      if (holdsSelection) selectionMovesTo = current.id;
      merged.push_back(current);
      current = next;
      holdsSelection = current.id == selected;
    }
  }
  if (holdsSelection) selectionMovesTo = current.id;
  merged.push_back(current);
  setTrimRegions(std::move(merged));
  if (selectionMovesTo && selectionMovesTo != selected)
    select(InspectorSelection::trimRegion(*selectionMovesTo));
}

void EditorState::cutAtPlayhead() {
  EditScope scope = beginEdit("Cut");
  TrimRegionModel cut;
  cut.startTime = std::max(clock_.currentTime() - 0.5, 0.0);
  cut.endTime = std::min(clock_.currentTime() + 0.5, clock_.duration());
  if (!(cut.endTime > cut.startTime)) return;  // playhead past the end, or no recording
  std::vector<TrimRegionModel> trims = regions_.trimRegions;
  trims.push_back(cut);
  sortByStart(trims);
  setTrimRegions(std::move(trims));
  mergeOverlappingTrims();
}

void EditorState::addTrimRegion(double start, double end) {
  EditScope scope = beginEdit("Add Trim");
  TrimRegionModel trim;
  trim.startTime = std::max(start, 0.0);
  trim.endTime = std::min(end, clock_.duration());
  // A range that is empty, or becomes empty inside the recording, is refused
  // without an undo step, so that the redo list survives it.
  if (!(end > start) || !(trim.endTime > trim.startTime)) return;
  std::vector<TrimRegionModel> trims = regions_.trimRegions;
  trims.push_back(trim);
  sortByStart(trims);
  setTrimRegions(std::move(trims));
  mergeOverlappingTrims();
  const double middle = (trim.startTime + trim.endTime) / 2;
  for (const TrimRegionModel& r : regions_.trimRegions) {
    if (r.startTime <= middle && middle < r.endTime) {
      select(InspectorSelection::trimRegion(r.id));
      break;
    }
  }
}

void EditorState::removeTrimRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Trim");
  setTrimRegions(without(regions_.trimRegions, id));
}

void EditorState::addSpeedRegion(double time, double speed) {
  EditScope scope = beginEdit("Add Speed");
  SpeedRegionModel region;
  region.startTime = std::max(std::min(time, clock_.duration()), 0.0);
  region.endTime = std::min(region.startTime + 3.0, clock_.duration());
  region.speed = speed;
  if (!(region.endTime > region.startTime)) return;  // at or past the end of the recording
  // Only the speeds the editor offers: one far outside them would make the
  // export last for ever (or hardly at all).
  if (!SpeedRegionModel::isOfferedSpeed(speed)) return;
  std::vector<SpeedRegionModel> regions = regions_.speedRegions;
  regions.push_back(region);
  sortByStart(regions);
  setSpeedRegions(std::move(regions));
  select(InspectorSelection::speedRegion(region.id));
}

void EditorState::removeSpeedRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Speed");
  setSpeedRegions(without(regions_.speedRegions, id));
}

// --- Annotations and camera positions --------------------------------------

void EditorState::addAnnotation(EditorAnnotationType type, double time) {
  EditScope scope = beginEdit("Add Annotation");
  const double start = std::max(0.0, std::min(time, clock_.duration()));
  const double end = std::min(clock_.duration(), start + 3.0);
  if (!(end > start)) return;  // at or past the end of the recording
  const bool onVideo = type == EditorAnnotationType::arrow || type == EditorAnnotationType::rectangle ||
                       type == EditorAnnotationType::circle || type == EditorAnnotationType::blur ||
                       type == EditorAnnotationType::spotlight || type == EditorAnnotationType::highlight;
  AnnotationModel a(type, start, end, onVideo ? LayerParent::video : LayerParent::canvas, 0.3, 0.3, 0.2, 0.1);
  switch (type) {
    case EditorAnnotationType::text:
      a.text = "Text";
      a.width = 0.25;
      a.height = 0.08;
      break;
    case EditorAnnotationType::keyCombination:
      a.width = 0.32;
      a.height = 0.1;
      break;
    case EditorAnnotationType::image:
      a.x = 0.1;
      a.y = 0.1;
      a.width = 0.8;
      a.height = 0.8;
      a.fadeInDuration = 0.4;
      a.fadeOutDuration = 0.4;
      break;
    default:
      break;
  }
  std::set<int> usedLanes;
  for (const AnnotationModel& other : regions_.annotations) {
    if (other.startTime < end && other.endTime > start) usedLanes.insert(other.lane);
  }
  a.lane = 0;
  while (usedLanes.contains(a.lane)) ++a.lane;

  std::vector<AnnotationModel> list = regions_.annotations;
  list.push_back(a);
  setAnnotations(std::move(list));
  select(InspectorSelection::annotation(a.id));
}

void EditorState::removeAnnotation(Uuid id) {
  EditScope scope = beginEdit("Delete Annotation");
  setAnnotations(without(regions_.annotations, id));
  if (selectedAnnotationID_ == id) setSelectedAnnotationID(std::nullopt);
}

void EditorState::removeCameraPosition(Uuid id) {
  EditScope scope = beginEdit("Delete Camera Position");
  setCameraPositions(without(regions_.cameraPositions, id));
  if (selectedCameraPositionID_ == id) setSelectedCameraPositionID(std::nullopt);
}

// --- Code-typing caches ----------------------------------------------------

void EditorState::rebuildCodeTypingCache(const CodeTypingRegionModel& region) {
  if (!services_.typingScheduler) return;
  TypingSchedule schedule =
      services_.typingScheduler->buildSchedule(region.sourceCode, region.typingSpeed, region.burstVariance,
                                               typingSeed(region.id), 0.0, region.typoChance);
  const double available = std::max(region.endTime - region.startTime - region.holdDuration, 0.5);
  if (schedule.totalDuration > 0 && schedule.totalDuration > available) {
    const double factor = available / schedule.totalDuration;
    for (TypingEvent& e : schedule.events) e.time *= factor;
  }
  std::vector<SyntaxToken> tokens;
  if (services_.syntaxHighlighter)
    tokens = services_.syntaxHighlighter->tokenize(schedule.displayCode, region.language);

  ScheduleMap schedules = codeTypingSchedules_;
  schedules[region.id] = std::move(schedule.events);
  setCodeTypingSchedules(std::move(schedules));
  TextMap display = codeTypingDisplayCode_;
  display[region.id] = std::move(schedule.displayCode);
  setCodeTypingDisplayCode(std::move(display));
  TokenMap tokenMap = codeTypingTokens_;
  tokenMap[region.id] = std::move(tokens);
  setCodeTypingTokens(std::move(tokenMap));
}

void EditorState::rebuildAllCodeTypingCaches() {
  for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) rebuildCodeTypingCache(region);
  setLastKeystrokeIndices({});
}

// --- Ducking envelopes -----------------------------------------------------

EditorState::OptionalPath EditorState::sourceURL(const AudioTrackRef& track) const {
  switch (track.kind) {
    case AudioTrackRef::Kind::mic:
      return micAudioURL_;
    case AudioTrackRef::Kind::systemAudio:
      return systemAudioURL_;
    case AudioTrackRef::Kind::music:
      for (const BGMusicRegionModel& region : regions_.musicRegions) {
        if (region.id == track.id)
          return region.fileURL.empty() ? OptionalPath() : OptionalPath(region.fileURL);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void EditorState::rebuildAutoDuckEnvelopesAsync() {
  // The ducked tracks with their settings.
  std::vector<std::pair<AudioTrackRef, AutoDuck>> ducked;
  if (audioMix_.micAutoDuck) ducked.emplace_back(AudioTrackRef::mic(), *audioMix_.micAutoDuck);
  if (audioMix_.systemAudioAutoDuck)
    ducked.emplace_back(AudioTrackRef::systemAudio(), *audioMix_.systemAudioAutoDuck);
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    if (region.autoDuck) ducked.emplace_back(AudioTrackRef::music(region.id), *region.autoDuck);
  }

  TrackCurves envelopes = autoDuckEnvelopes_;
  std::erase_if(envelopes, [&](const auto& entry) {
    return std::none_of(ducked.begin(), ducked.end(), [&](const auto& d) { return d.first == entry.first; });
  });
  setAutoDuckEnvelopes(std::move(envelopes));
  TrackCurves rms = autoDuckParentRMS_;
  std::erase_if(rms, [&](const auto& entry) {
    return std::none_of(ducked.begin(), ducked.end(),
                        [&](const auto& d) { return d.second.parent == entry.first; });
  });
  setAutoDuckParentRMS(std::move(rms));

  // Loudness curves of parents not analysed yet, then the envelopes.
  std::vector<std::pair<AudioTrackRef, Path>> missing;
  for (const auto& [track, duck] : ducked) {
    const AudioTrackRef& parent = duck.parent;
    if (autoDuckParentRMS_.contains(parent)) continue;
    if (std::any_of(missing.begin(), missing.end(), [&](const auto& m) { return m.first == parent; }))
      continue;
    if (OptionalPath file = sourceURL(parent)) missing.emplace_back(parent, *file);
  }
  // Only the latest rebuild writes: a slower, older one must not put back
  // envelopes of settings that have changed since it started.
  const std::uint64_t generation = ++autoDuckGeneration_;
  if (missing.empty() || !services_.computeRMS) {
    applyAutoDuckEnvelopes();
    return;
  }
  auto pending = std::make_shared<std::size_t>(missing.size());
  QPointer<EditorState> self(this);
  for (const auto& [parent, file] : missing) {
    // An init-capture: clang 14 cannot capture a structured binding itself.
    services_.computeRMS(file, [self, pending, parent = parent, generation](std::vector<float> curve) {
      if (!self || self->autoDuckGeneration_ != generation) return;
      TrackCurves rmsCurves = self->autoDuckParentRMS_;
      rmsCurves[parent] = std::move(curve);
      self->setAutoDuckParentRMS(std::move(rmsCurves));
      if (--*pending == 0) self->applyAutoDuckEnvelopes();
    });
  }
}

void EditorState::applyAutoDuckEnvelopes() {
  // Built afresh: a track that is no longer ducked, or whose parent has no
  // curve, keeps no envelope.
  TrackCurves envelopes;
  auto apply = [&](const AudioTrackRef& track, const AutoDuck& duck) {
    auto parent = autoDuckParentRMS_.find(duck.parent);
    if (parent != autoDuckParentRMS_.end()) envelopes[track] = AutoDuckEngine::envelope(parent->second, duck);
  };
  if (audioMix_.micAutoDuck) apply(AudioTrackRef::mic(), *audioMix_.micAutoDuck);
  if (audioMix_.systemAudioAutoDuck) apply(AudioTrackRef::systemAudio(), *audioMix_.systemAudioAutoDuck);
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    if (region.autoDuck) apply(AudioTrackRef::music(region.id), *region.autoDuck);
  }
  setAutoDuckEnvelopes(std::move(envelopes));
}

// --- Webcam filter ---------------------------------------------------------

void EditorState::handleWebcamFilterChange() {
  webcamFilterJob_.cancel();
  // None without a webcam or a filter, or while the image filter waits for its image.
  const std::optional<Path> copy =
      filterCopyFor(webcamURL_, webcam_.webcamFilter, webcam_.webcamBackgroundImagePath);
  if (!copy || pathExists(*copy)) {
    // A copy let go earlier and still read by an export stays, now that it is named again.
    if (copy) keepFile(*copy);
    setWebcamFilterStatus(WebcamFilterStatus::ready());
    setHasUnsavedChanges(true);
    return;
  }
  // Filtering needs a processor; without one the unfiltered webcam is shown.
  setWebcamFilterStatus(services_.webcamFilterProcessor ? WebcamFilterStatus::processing(0.0)
                                                        : WebcamFilterStatus::ready());
  setHasUnsavedChanges(true);
  if (services_.webcamFilterProcessor) startWebcamFilterJob();
}

EditorState::OptionalPath EditorState::effectiveWebcamURL() const {
  if (!webcamURL_) return std::nullopt;
  if (webcam_.webcamFilter != CameraFilter::none &&
      webcamFilterStatus_.kind == WebcamFilterStatus::Kind::ready) {
    const Path cached = WebcamFilterProcessor::processedFileURL(*webcamURL_, webcam_.webcamFilter,
                                                                webcam_.webcamBackgroundImagePath);
    if (pathExists(cached)) return cached;
  }
  return webcamURL_;
}

namespace {

// A process that was killed while filtering could not remove its partial file.
// A running job writes its file all the time, so a partial file of this
// webcam's filters that has not been written for a few minutes belongs to no job.
void removeAbandonedPartialFiles(const fs::path& source, const fs::path& output) {
  constexpr auto kAbandonedAfter = std::chrono::minutes(5);
  const std::string prefix = source.stem().string() + ".";
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(output.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.find(".partial-") == std::string::npos ||
        !it->is_regular_file(error))
      continue;
    const fs::file_time_type written = fs::last_write_time(it->path(), error);
    std::error_code ignored;
    if (!error && now - written > kAbandonedAfter) fs::remove(it->path(), ignored);
    error.clear();
  }
}

}  // namespace

// The job filters into a ".partial" file next to the cache file and renames
// it only when filtering succeeded, so an interrupted job never leaves a cache
// file that looks finished. Each job has a partial file of its own: a
// cancelled job that is still winding down never writes into, or deletes, the
// file of a newer job for the same filter.
void EditorState::startWebcamFilterJob() {
  const CameraFilter filter = webcam_.webcamFilter;
  const OptionalText image = webcam_.webcamBackgroundImagePath;
  const Path source = *webcamURL_;
  const Path output = WebcamFilterProcessor::processedFileURL(source, filter, image);
  removeAbandonedPartialFiles(source, output);
  const Path partial =
      output.parent_path() / (output.stem().string() + ".partial-" +
                              Uuid::generate().toString().substr(0, 8) + output.extension().string());
  const std::shared_ptr<WebcamFilterProcessor> processor = services_.webcamFilterProcessor;

  // The work hands back the failure's description, or nothing on success.
  // The job is cancelled when the filter changes or the editor goes; a
  // cancelled job reports nothing, so the status is always the newest job's.
  webcamFilterJob_ = runJob(
      this, "webcam filter",
      [=](std::stop_token stop, const JobProgress& progress) -> std::optional<std::string> {
        std::optional<std::string> error = processor->process(source, partial, filter, image, progress, stop);
        std::error_code ignored;
        if (stop.stop_requested()) {
          fs::remove(partial, ignored);
          return std::nullopt;
        }
        if (!error) {
          std::error_code renameError;
          fs::rename(partial, output, renameError);
          if (renameError) error = renameError.message();
        }
        if (error) fs::remove(partial, ignored);
        return error;
      },
      [this](JobOutcome<std::optional<std::string>> outcome) {
        if (outcome.cancelled()) return;
        const std::optional<std::string> error = outcome.failed() ? outcome.error : *outcome.value;
        setWebcamFilterStatus(error ? WebcamFilterStatus::failed(*error) : WebcamFilterStatus::ready());
      },
      [this](double fraction) {
        setWebcamFilterStatus(WebcamFilterStatus::processing(std::min(fraction, 1.0)));
      });
}

}  // namespace korvane
