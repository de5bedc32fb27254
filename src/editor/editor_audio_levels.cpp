// Audio levels of the two recorded channels: effective volume at a time,
// gain regions, and the tracks a track may duck under.

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "model/ducking.h"

namespace korvane {

namespace {

constexpr double kMaximumLevel = 3.0;

double effectiveVolume(bool muted, double volume, const std::vector<AudioGainRegionModel>& regions,
                       const EditorState::TrackCurves& envelopes, const AudioTrackRef& track, double time) {
  if (muted) return 0.0;
  double level = volume;
  for (const AudioGainRegionModel& region : regions) {
    // A gain that is not a number (a damaged project file) leaves the level
    // alone rather than playing at the cap.
    if (region.startTime <= time && time < region.endTime && std::isfinite(region.gain)) level *= region.gain;
  }
  const auto envelope = envelopes.find(track);
  const double factor =
      envelope == envelopes.end() ? 1.0 : AutoDuckEngine::multiplier(envelope->second, time);
  return std::min(kMaximumLevel, level * factor);
}

// Adds a region to a list kept sorted by start (stable); false when the span
// is empty or not finite, or the gain is not a finite number of at least 0,
// in which case nothing is stored (such a gain could not be saved).
bool insertGainRegion(std::vector<AudioGainRegionModel>& regions, double start, double end, double gain) {
  if (!(end > start) || !std::isfinite(start) || !std::isfinite(end)) return false;
  if (!std::isfinite(gain) || gain < 0.0) return false;
  AudioGainRegionModel region;
  region.startTime = start;
  region.endTime = end;
  region.gain = gain;
  regions.push_back(region);
  std::stable_sort(
      regions.begin(), regions.end(),
      [](const AudioGainRegionModel& a, const AudioGainRegionModel& b) { return a.startTime < b.startTime; });
  return true;
}

}  // namespace

double EditorState::effectiveMicVolume(double time) const {
  return effectiveVolume(audioMix_.micMuted, audioMix_.micVolume, regions_.micGainRegions, autoDuckEnvelopes_,
                         AudioTrackRef::mic(), time);
}

double EditorState::effectiveSystemVolume(double time) const {
  return effectiveVolume(audioMix_.systemMuted, audioMix_.systemAudioVolume, regions_.systemGainRegions,
                         autoDuckEnvelopes_, AudioTrackRef::systemAudio(), time);
}

void EditorState::addMicGainRegion(double start, double end, double gain) {
  EditScope scope = beginEdit("Add Gain");
  std::vector<AudioGainRegionModel> regions = regions_.micGainRegions;
  if (!insertGainRegion(regions, start, end, gain)) return;
  setMicGainRegions(std::move(regions));
}

void EditorState::addSystemGainRegion(double start, double end, double gain) {
  EditScope scope = beginEdit("Add Gain");
  std::vector<AudioGainRegionModel> regions = regions_.systemGainRegions;
  if (!insertGainRegion(regions, start, end, gain)) return;
  setSystemGainRegions(std::move(regions));
}

void EditorState::removeMicGainRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Gain");
  std::vector<AudioGainRegionModel> regions = regions_.micGainRegions;
  std::erase_if(regions, [&](const AudioGainRegionModel& r) { return r.id == id; });
  setMicGainRegions(std::move(regions));
}

void EditorState::removeSystemGainRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Gain");
  std::vector<AudioGainRegionModel> regions = regions_.systemGainRegions;
  std::erase_if(regions, [&](const AudioGainRegionModel& r) { return r.id == id; });
  setSystemGainRegions(std::move(regions));
}

std::vector<EditorState::DuckParent> EditorState::availableAutoDuckParents(const AudioTrackRef& track) const {
  std::vector<DuckParent> parents;
  if (track != AudioTrackRef::mic() && micAudioURL_) parents.emplace_back(AudioTrackRef::mic(), "Microphone");
  if (track != AudioTrackRef::systemAudio() && systemAudioURL_) {
    parents.emplace_back(AudioTrackRef::systemAudio(), "System Audio");
  }
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    const AudioTrackRef ref = AudioTrackRef::music(region.id);
    if (ref != track) parents.emplace_back(ref, region.fileName);
  }
  return parents;
}

}  // namespace korvane
