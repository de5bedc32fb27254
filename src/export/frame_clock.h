#pragma once

#include <cstdint>

#include "render/output_timeline.h"

namespace korvane::exporting {

// The export's output timeline: which output frames each decoded sample of
// the recording makes, with trimmed time removed and speed regions applied.
//
// Output frame n is due at n / frameRate. The output clock is where the
// latest kept sample lands on the output timeline (OutputTimeline, the
// mapping the sound goes through too, so that picture and sound agree); a
// trimmed sample makes no frame. Every frame due up to the clock is made from
// the sample, so a source slower than the output is repeated, a faster one
// thinned, a trimmed span leaves no gap, and a first sample later than 0
// fills the frames before it.
class FrameClock {
 public:
  FrameClock(const render::OutputTimeline& timeline, std::int64_t frameRate);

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
  const render::OutputTimeline& timeline_;
  double period_;
  std::int64_t nextFrame_ = 0;
  double clock_ = 0.0;
};

}  // namespace korvane::exporting
