#include "platform/player/playback_timeline.h"

#include <algorithm>

namespace korvane {

void PlaybackTimeline::reset(std::int64_t frame, double mediaTime, double rate) {
  segments_.assign(1, Segment{frame, mediaTime, rate, false});
}

void PlaybackTimeline::append(std::int64_t frame, double mediaTime, double rate, bool jump) {
  frame = std::max(frame, segments_.back().frame);
  // A segment that never got a frame of its own is replaced, but a jump
  // replaced by a rate change stays a jump.
  if (segments_.back().frame == frame && segments_.size() > 1) {
    jump = jump || segments_.back().jump;
    segments_.pop_back();
  }
  segments_.push_back(Segment{frame, mediaTime, rate, jump});
}

const PlaybackTimeline::Segment& PlaybackTimeline::segmentAt(std::int64_t frame) const {
  // The last segment starting at or before `frame`; the first one for
  // frames before every segment.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), frame,
                             [](std::int64_t f, const Segment& s) { return f < s.frame; });
  return it == segments_.begin() ? *it : *(it - 1);
}

double PlaybackTimeline::mappedTime(std::int64_t frame) const {
  const Segment& segment = segmentAt(frame);
  const auto elapsed = static_cast<double>(std::max<std::int64_t>(0, frame - segment.frame));
  return segment.mediaTime + elapsed / sampleRate_ * segment.rate;
}

double PlaybackTimeline::timeAt(std::int64_t playedFrames) const {
  // The latest jump not yet reached holds the time at its target.
  for (auto it = segments_.rbegin(); it != segments_.rend() && it->frame > playedFrames; ++it) {
    if (it->jump) return it->mediaTime;
  }
  return mappedTime(playedFrames);
}

double PlaybackTimeline::rateAt(std::int64_t frame) const {
  return segmentAt(frame).rate;
}

void PlaybackTimeline::forgetBefore(std::int64_t playedFrames) {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), playedFrames,
                             [](std::int64_t f, const Segment& s) { return f < s.frame; });
  if (it - segments_.begin() > 1) segments_.erase(segments_.begin(), it - 1);
}

}  // namespace korvane
