#pragma once

// The transcript on the clock of the edited video: where each caption shows in the export,
// for subtitle files that play beside the exported movie.

#include "model/transcript.h"
#include "render/output_timeline.h"

namespace korvane::render {

// `transcript` with each segment's [startMs, endMs) of the recording carried onto the output
// timeline, as the exported movie shows it: cut time removed and speeds applied. A segment
// whose whole span lies in cut time (or past the recording's end) is left out; one that
// crosses a cut keeps only what is kept around it, joined up (the cut is gone from the movie).
// Segments keep their order. Words, and the segments' word indices, keep the recording's times.
TranscriptData transcriptOnOutput(const TranscriptData& transcript, const OutputTimeline& timeline);

}  // namespace korvane::render
