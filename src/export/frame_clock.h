#pragma once

#include <cstdint>
#include <optional>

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
//
// With a lead, a frame is made from the first sample that lands after lead
// frame periods before the frame is due: a lead of ½ takes a sample from
// within half a frame before the frame's time rather than the next one at or
// after it. A sample exactly half a frame early gives way to a later one, so a
// 30 fps recording at 15 frames a second shows the pictures at the frames' own
// times, not those a thirtieth of a second before.
class FrameClock {
 public:
  FrameClock(const render::OutputTimeline& timeline, std::int64_t frameRate, double lead = 0.0);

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
  double lead_;
  std::int64_t nextFrame_ = 0;
  double clock_ = 0.0;
};

// The frames an export of the timeline holds at `frameRate`: its output
// length × the rate, truncated, where a product a hair below a whole number
// (0.9 s × 30 computed as 26.999…) counts as that number. Nothing when the
// product is not a finite number within 0…9·10¹⁸.
std::optional<std::int64_t> outputFrameCount(const render::OutputTimeline& timeline, std::int64_t frameRate);

}  // namespace korvane::exporting
