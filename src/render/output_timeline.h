#pragma once

// OutputTimeline: where a moment of the recording lands in the exported
// movie. The export cuts every trimmed span out of the recording and plays
// every speed span faster or slower; the picture and the sound go through
// this one mapping so that they stay in step.
//
// The mapping is built once from a RenderState (its trim and speed regions
// and the recording's duration) and is immutable afterwards, so any thread
// may use it.
//
//  - The recording's timeline [0, duration) is split at every region edge
//    that falls inside it. A piece is cut when a trim region holds it; else
//    it plays at the speed of the first speed region, in list order, that
//    holds it (1 where none does), as SpeedRegionModel::playedSpeed() has
//    it: not positive or not a number counts as 1, and any other speed is
//    brought into the range the editor offers (0.25…4), so the output lasts
//    at most four times the recording. Regions with an edge that is not
//    finite are ignored. These are the same rules as isTimeTrimmed() and
//    speedAt().
//  - Adjacent kept pieces with the same speed form one Segment. A segment of
//    source length L at speed s lasts L / s in the output; segments follow
//    one another in the output without gaps.
//  - The output duration is the sum of the segments' output lengths; without
//    trims and speeds it equals the recording's duration and toOutput() is
//    the identity.
//
// Times are seconds (doubles, as the model stores them); the segment edges
// are exactly the regions' own times. For sample-exact work, outputSample()
// rounds an output time to a sample index once, at the end, so that
// consecutive segments share their boundary sample and nothing drifts.

#include <cstdint>
#include <vector>

#include "render/render_state.h"

namespace korvane::render {

class OutputTimeline {
 public:
  struct Segment {
    double sourceStart = 0.0;  // seconds of the recording, start <= t < end
    double sourceEnd = 0.0;
    double speed = 1.0;        // > 0
    double outputStart = 0.0;  // seconds of the export

    double sourceLength() const { return sourceEnd - sourceStart; }
    double outputLength() const { return sourceLength() / speed; }
    double outputEnd() const { return outputStart + outputLength(); }
    friend bool operator==(const Segment&, const Segment&) = default;
  };

  // An empty timeline (no segments, output duration 0).
  OutputTimeline() = default;
  // From the snapshot's trims and speeds over [0, state.duration).
  explicit OutputTimeline(const RenderState& state);
  // The same over [0, sourceDuration), for a recording whose measured
  // length differs from the snapshot's.
  OutputTimeline(const RenderState& state, double sourceDuration);

  // The kept segments in time order (both source and output times grow).
  const std::vector<Segment>& segments() const { return segments_; }
  // Length of the export in seconds.
  double outputDuration() const { return outputDuration_; }
  // True when nothing is cut or retimed (the mapping is the identity).
  bool isIdentity() const;

  // False when a trim holds the time or it lies outside [0, duration).
  bool isKept(double sourceTime) const;
  // The output time of a recording time. A time in a trimmed span maps to
  // where the cut lies (the output start of the next kept segment); times
  // before 0 map to 0 and times from the end on map to outputDuration().
  double toOutput(double sourceTime) const;
  // The recording time shown at an output time: the inverse of toOutput()
  // on the kept segments (at a cut, the time after it); clamped to the
  // start of the first segment and the end of the last.
  double toSource(double outputTime) const;
  // The index of the segment holding a kept recording time, else -1.
  int segmentIndexAt(double sourceTime) const;

  // round(outputTime × sampleRate), the one rounding step from seconds to
  // sample indices.
  static std::int64_t outputSample(double outputTime, int sampleRate);

 private:
  std::vector<Segment> segments_;
  double outputDuration_ = 0.0;
  double sourceDuration_ = 0.0;
};

}  // namespace korvane::render
