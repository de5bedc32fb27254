#pragma once

#include <cstdint>

#include "render/render_state.h"

namespace korvane::exporting {

// The export's output timeline: which output frames each decoded sample of
// the recording makes, with trimmed time removed and speed regions applied.
//
// Output frame n is due at n / frameRate. The output clock is the output
// time covered by the samples consumed so far: a kept sample advances it by
// its distance to the previous consumed sample divided by the speed at its
// own time (a speed that is not positive counts as 1); a trimmed sample moves
// the previous time along but not the clock. Every frame due up to the new
// clock is made from the sample, so a source slower than the output is
// repeated, a faster one thinned, and a first sample later than 0 fills the
// frames before it.
class FrameClock {
 public:
  FrameClock(const render::RenderState& state, std::int64_t frameRate);

  struct Step {
    bool trimmed = false;
    std::int64_t firstFrame = 0;  // the output frames [firstFrame, firstFrame + frameCount)
    std::int64_t frameCount = 0;
  };
  // Consumes the sample shown from `sourceTime` on.
  Step advance(double sourceTime);

  std::int64_t nextFrame() const { return nextFrame_; }
  double outputClock() const { return clock_; }

 private:
  const render::RenderState& state_;
  double period_;
  std::int64_t nextFrame_ = 0;
  double clock_ = 0.0;
  double lastSourceTime_ = 0.0;
};

}  // namespace korvane::exporting
