#include "export/frame_clock.h"

#include <algorithm>

namespace korvane::exporting {
namespace {

// Far below any frame period, far above the rounding of times in seconds.
constexpr double kTimeTolerance = 1e-6;

}  // namespace

FrameClock::FrameClock(const render::OutputTimeline& timeline, std::int64_t frameRate)
    : timeline_(timeline), period_(1.0 / static_cast<double>(frameRate)) {}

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
  while (period_ * static_cast<double>(nextFrame_) <= clock_ + kTimeTolerance) ++nextFrame_;
  step.frameCount = nextFrame_ - step.firstFrame;
  return step;
}

}  // namespace korvane::exporting
