#include "render/output_transcript.h"

#include <cmath>
#include <utility>

namespace korvane::render {

namespace {

// The output time of a recording time, both in milliseconds, to the microsecond: a whole
// millisecond stays whole (3700 ms is not written as 3699).
double onOutput(const OutputTimeline& timeline, double ms) {
  return std::round(timeline.toOutput(ms / 1000.0) * 1e6) / 1000.0;
}

}  // namespace

TranscriptData transcriptOnOutput(const TranscriptData& transcript, const OutputTimeline& timeline) {
  TranscriptData out = transcript;
  out.segments.clear();
  for (const TranscriptSegment& segment : transcript.segments) {
    if (!std::isfinite(segment.startMs) || !std::isfinite(segment.endMs)) continue;
    // toOutput() sends a time in cut time to where the cut lies, so a span reduces to the
    // time around it that is kept.
    const double start = onOutput(timeline, segment.startMs);
    const double end = onOutput(timeline, segment.endMs);
    if (!(end > start)) continue;
    TranscriptSegment moved = segment;
    moved.startMs = start;
    moved.endMs = end;
    out.segments.push_back(std::move(moved));
  }
  return out;
}

}  // namespace korvane::render
