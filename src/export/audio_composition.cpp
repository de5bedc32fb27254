#include "export/audio_composition.h"

#include <algorithm>

namespace korvane::exporting {

void VolumeAutomation::setVolume(float volume, MediaTime at) {
  events_.push_back({VolumeEvent::Kind::point, at, at, volume, volume});
}

void VolumeAutomation::setVolumeRamp(float from, float to, MediaTime start, MediaTime end) {
  events_.push_back({VolumeEvent::Kind::ramp, start, end, from, to});
}

namespace {

double eventVolume(const VolumeEvent& e, double t) {
  if (e.kind == VolumeEvent::Kind::point) return e.to;
  const double start = e.start.seconds();
  const double end = e.end.seconds();
  if (t >= end || end <= start) return e.to;
  return e.from + (e.to - e.from) * (t - start) / (end - start);
}

}  // namespace

double VolumeAutomation::volumeAt(double seconds) const {
  Cursor cursor(*this);
  return cursor.volumeAt(seconds);
}

VolumeAutomation::Cursor::Cursor(const VolumeAutomation& automation) : sorted_(automation.events_) {
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const VolumeEvent& a, const VolumeEvent& b) { return a.start < b.start; });
  starts_.reserve(sorted_.size());
  for (const VolumeEvent& e : sorted_) starts_.push_back(e.start.seconds());
}

double VolumeAutomation::Cursor::volumeAt(double seconds) {
  while (next_ < starts_.size() && starts_[next_] <= seconds) ++next_;
  if (next_ == 0) return 1.0;
  return eventVolume(sorted_[next_ - 1], seconds);
}

int AudioComposition::addSource(const std::filesystem::path& path) {
  sources.push_back(path);
  return static_cast<int>(sources.size()) - 1;
}

std::int32_t AudioComposition::addTrack() {
  const std::int32_t id = static_cast<std::int32_t>(tracks.size()) + 1;
  tracks.push_back({id, {}, {}});
  return id;
}

AudioCompositionTrack* AudioComposition::track(std::int32_t id) {
  for (AudioCompositionTrack& t : tracks)
    if (t.id == id) return &t;
  return nullptr;
}

bool AudioComposition::insert(std::int32_t trackId, int source, MediaTime sourceStart, MediaTime duration,
                              MediaTime at) {
  AudioCompositionTrack* t = track(trackId);
  const MediaTime zero{0, 600};
  if (!t || source < 0 || source >= static_cast<int>(sources.size())) return false;
  if (!(duration > zero) || sourceStart < zero || at < zero) return false;
  t->segments.push_back({source, sourceStart, duration, at});
  return true;
}

}  // namespace korvane::exporting
