#pragma once

// Turns a decoded Screen Studio project into our project record and says, line by line in
// the report, what came over faithfully, what only approximately and what not at all.
//
// A fixed mapping: a handful of settings map onto project fields; zoom ranges become zoom
// regions, "sensitive-data" and "highlight" masks blur and highlight annotations, layouts
// camera position regions (each followed by a half-second return to the default camera
// unless it already is the default); scenes are merged into one timeline with their times
// unchanged. Everything else keeps the project's defaults.
//
// The foreign file is not ours, so its numbers are kept inside what the editor and the
// renderer can draw: times lie in 0 … 24 h, sizes, radii and blurs are never negative and
// have an upper bound, points and mask rectangles lie inside the frame, a zoom never goes
// below 1 (a zoom of 0 or less would divide by zero).

#include <cstddef>
#include <optional>
#include <string>

#include "import/import_report.h"
#include "import/screen_studio_format.h"
#include "model/project_data.h"

namespace korvane::screenstudio {

// The report lines that every import adds, in this order.
inline constexpr const char* kAlwaysUnsupported[] = {
    "Click sound effects",    "Spring physics for cursor / screen movement",
    "Custom cursor sets",     "Device-frame mockups (deviceFrameKey)",
    "Hidden shortcuts",       "Background audio file",
    "Recording crop / range", "Motion blur (Screen Studio's exact units)",
};

// Of each kind of timed item at most kMaxImportedPerKind come over (see screen_studio_format.h);
// the counts of the report's lines take in what the decode left out (ProjectBody::leftOut).
// Appends to `report`'s lists; never fails. A mask whose rectangle cannot be worked out
// (finite numbers that overflow against the frame) is left out with a report line. New zoom regions and
// annotations get new random identifiers.
ProjectData translate(const ProjectBody& project, const std::optional<RecordingMetadata>& recordingMeta,
                      ImportReport& report);

// The project's aspect-ratio text nearest the ratio x : y ("16:9", "9:16", "4:3", "1:1",
// "21:9"), or "Auto" when none is within 0.05 of it; a height part under 0.001 counts as
// 0.001.
std::string formatAspect(const Config::AspectRatio& ratio);

}  // namespace korvane::screenstudio
