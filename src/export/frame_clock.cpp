#include "export/frame_clock.h"

#include "render/render_queries.h"

namespace korvane::exporting {

FrameClock::FrameClock(const render::RenderState& state, std::int64_t frameRate)
    : state_(state), period_(1.0 / static_cast<double>(frameRate)) {}

FrameClock::Step FrameClock::advance(double sourceTime) {
  Step step;
  step.firstFrame = nextFrame_;
  if (render::isTimeTrimmed(state_, sourceTime)) {
    step.trimmed = true;
    lastSourceTime_ = sourceTime;
    return step;
  }
  double distance = sourceTime - lastSourceTime_;
  if (!(distance >= 0)) distance = 0;
  double speed = render::speedAt(state_, sourceTime);
  if (!(speed > 0)) speed = 1.0;
  const double newClock = clock_ + distance / speed;
  while (period_ * static_cast<double>(nextFrame_) <= newClock) ++nextFrame_;
  step.frameCount = nextFrame_ - step.firstFrame;
  clock_ = newClock;
  lastSourceTime_ = sourceTime;
  return step;
}

}  // namespace korvane::exporting
