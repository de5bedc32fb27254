#pragma once

#include <cstdint>
#include <vector>

namespace korvane {

// Maps output frames (samples handed to the audio device, counted from the
// start of a run of playback) to media time. Each segment starts at an output
// frame with a media time and a rate; within it, media time moves by rate /
// sampleRate per frame. A seek starts a segment at the next frame to be
// written: until the device has played up to it, the audio still buffered
// before it is of the old position, and the time reads as the seek's target.
class PlaybackTimeline {
 public:
  explicit PlaybackTimeline(int sampleRate) : sampleRate_(sampleRate) {}

  int sampleRate() const { return sampleRate_; }

  // Forgets everything: from `frame` on, media time starts at `mediaTime`.
  void reset(std::int64_t frame, double mediaTime, double rate);
  // From `frame` on (not before the last segment's frame), media time starts
  // at `mediaTime` and moves at `rate`. A jump holds the time at `mediaTime`
  // until `frame` has been played.
  void append(std::int64_t frame, double mediaTime, double rate, bool jump);

  // Media time of output frame `frame` following the segments, without the
  // hold of a pending jump: where the audio written at that frame comes from.
  double mappedTime(std::int64_t frame) const;
  // Media time heard once `playedFrames` frames have been played.
  double timeAt(std::int64_t playedFrames) const;
  double rateAt(std::int64_t frame) const;

  // Drops the segments that end before `playedFrames`.
  void forgetBefore(std::int64_t playedFrames);
  std::size_t segmentCount() const { return segments_.size(); }

 private:
  struct Segment {
    std::int64_t frame = 0;
    double mediaTime = 0;
    double rate = 1;
    bool jump = false;
  };
  const Segment& segmentAt(std::int64_t frame) const;

  int sampleRate_;
  std::vector<Segment> segments_{Segment{}};
};

}  // namespace korvane
