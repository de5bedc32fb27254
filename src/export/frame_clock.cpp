#include "export/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace korvane::exporting {
namespace {

// Far below any frame period, far above the rounding of times in seconds.
constexpr double kTimeTolerance = 1e-6;
// More frames than any export makes (a year at 240 frames per second is
// 7.6e9); a clock past it stops counting there.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 40;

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
  // Every frame due up to the clock: a frame due at the very time the sample
  // lands belongs to it, also when the subtraction of a cut span rounded
  // that time down by a hair. Counted at once rather than frame by frame, so
  // that a long still stretch of the recording costs no more than any other
  // sample.
  // With a lead, a sample landing just lead periods before a frame's time gives way to a later one.
  const double reach = lead_ > 0.0 ? clock_ - kTimeTolerance : clock_ + kTimeTolerance;
  const auto isDue = [&](std::int64_t n) {
    const double at = period_ * (static_cast<double>(n) - lead_);
    return lead_ > 0.0 ? at < reach : at <= reach;
  };
  const double due = reach / period_ + lead_;
  if (!(due < static_cast<double>(kMaxFrames))) {
    nextFrame_ = std::max(nextFrame_, kMaxFrames);
  } else {
    std::int64_t next = static_cast<std::int64_t>(std::floor(due)) + 1;
    // The division may land a hair off the product the frames are due at.
    while (next > 0 && isDue(next - 1) == false) --next;
    while (isDue(next)) ++next;
    nextFrame_ = std::max(nextFrame_, next);
  }
  step.frameCount = nextFrame_ - step.firstFrame;
  return step;
}

std::optional<std::int64_t> outputFrameCount(const render::OutputTimeline& timeline, std::int64_t frameRate) {
  const double frames = static_cast<double>(frameRate) * timeline.outputDuration();
  if (!std::isfinite(frames) || frames < 0.0 || frames > 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(frames + kTimeTolerance);
}

}  // namespace korvane::exporting
