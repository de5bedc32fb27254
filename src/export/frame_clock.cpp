#include "export/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace korvane::exporting {
namespace {

// Far below any frame period, far above the rounding of times in seconds.
constexpr double kTimeTolerance = 1e-6;

}  // namespace

FrameClock::FrameClock(const render::OutputTimeline& timeline, std::int64_t frameRate, double lead)
    : timeline_(timeline), period_(1.0 / static_cast<double>(frameRate)), lead_(lead) {}

FrameClock::Step FrameClock::advance(double sourceTime) {
  Step step;
  step.firstFrame = nextFrame_;
  if (!timeline_.isKept(sourceTime)) {
    step.trimmed = true;
    return step;
  }
  clock_ = std::max(clock_, timeline_.toOutput(sourceTime));
  // A frame due at the very time the sample lands belongs to it, also when
  // the subtraction of a cut span rounded that time down by a hair.
  while (period_ * (static_cast<double>(nextFrame_) - lead_) <= clock_ + kTimeTolerance) ++nextFrame_;
  step.frameCount = nextFrame_ - step.firstFrame;
  return step;
}

std::optional<std::int64_t> outputFrameCount(const render::OutputTimeline& timeline, std::int64_t frameRate) {
  const double frames = static_cast<double>(frameRate) * timeline.outputDuration();
  if (!std::isfinite(frames) || frames < 0.0 || frames > 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(frames + kTimeTolerance);
}

}  // namespace korvane::exporting
