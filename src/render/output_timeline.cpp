#include "render/output_timeline.h"

#include <algorithm>
#include <cmath>

namespace korvane::render {

namespace {

bool finite(double a, double b) {
  return std::isfinite(a) && std::isfinite(b);
}

bool inside(double start, double end, double time) {
  return start <= time && time < end;
}

}  // namespace

OutputTimeline::OutputTimeline(const RenderState& state) : OutputTimeline(state, state.duration) {}

OutputTimeline::OutputTimeline(const RenderState& state, double sourceDuration) {
  if (!std::isfinite(sourceDuration) || sourceDuration <= 0.0) return;
  sourceDuration_ = sourceDuration;

  const auto& trims = state.regions.trimRegions;
  const auto& speeds = state.regions.speedRegions;

  std::vector<double> edges{0.0, sourceDuration};
  auto addEdge = [&](double t) {
    if (t > 0.0 && t < sourceDuration) edges.push_back(t);
  };
  for (const TrimRegionModel& r : trims) {
    if (!finite(r.startTime, r.endTime)) continue;
    addEdge(r.startTime);
    addEdge(r.endTime);
  }
  for (const SpeedRegionModel& r : speeds) {
    if (!finite(r.startTime, r.endTime)) continue;
    addEdge(r.startTime);
    addEdge(r.endTime);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  // Every piece [a, b) between two edges is uniformly trimmed or not and has
  // one speed: its start decides (no region edge lies inside it).
  double output = 0.0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const double a = edges[i];
    const double b = edges[i + 1];
    const bool trimmed = std::any_of(trims.begin(), trims.end(), [a](const TrimRegionModel& r) {
      return finite(r.startTime, r.endTime) && inside(r.startTime, r.endTime, a);
    });
    if (trimmed) continue;
    double speed = 1.0;
    for (const SpeedRegionModel& r : speeds) {
      if (finite(r.startTime, r.endTime) && inside(r.startTime, r.endTime, a)) {
        speed = SpeedRegionModel::playedSpeed(r.speed);
        break;
      }
    }
    if (!segments_.empty() && segments_.back().sourceEnd == a && segments_.back().speed == speed) {
      segments_.back().sourceEnd = b;
    } else {
      segments_.push_back({a, b, speed, output});
    }
    output = segments_.back().outputEnd();
  }
  outputDuration_ = output;
}

bool OutputTimeline::isIdentity() const {
  return segments_.size() == 1 && segments_[0].sourceStart == 0.0 && segments_[0].speed == 1.0 &&
         segments_[0].sourceEnd == sourceDuration_;
}

int OutputTimeline::segmentIndexAt(double sourceTime) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), sourceTime,
                             [](double t, const Segment& s) { return t < s.sourceStart; });
  if (it == segments_.begin()) return -1;
  --it;
  return sourceTime < it->sourceEnd ? static_cast<int>(it - segments_.begin()) : -1;
}

bool OutputTimeline::isKept(double sourceTime) const {
  return segmentIndexAt(sourceTime) >= 0;
}

double OutputTimeline::toOutput(double sourceTime) const {
  if (segments_.empty() || std::isnan(sourceTime)) return 0.0;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), sourceTime,
                             [](double t, const Segment& s) { return t < s.sourceStart; });
  if (it == segments_.begin()) return 0.0;
  --it;
  if (sourceTime >= it->sourceEnd) return it->outputEnd();
  return it->outputStart + (sourceTime - it->sourceStart) / it->speed;
}

double OutputTimeline::toSource(double outputTime) const {
  if (segments_.empty() || std::isnan(outputTime)) return 0.0;
  if (outputTime <= 0.0) return segments_.front().sourceStart;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), outputTime,
                             [](double t, const Segment& s) { return t < s.outputStart; });
  --it;
  const double source = it->sourceStart + (outputTime - it->outputStart) * it->speed;
  return std::min(source, it->sourceEnd);
}

std::int64_t OutputTimeline::outputSample(double outputTime, int sampleRate) {
  return static_cast<std::int64_t>(std::llround(outputTime * sampleRate));
}

}  // namespace korvane::render
