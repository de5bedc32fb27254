#pragma once

// The frame snapshot: the one frame under the playhead as a picture, made by
// the same render step as the export's frames, at a size set by the
// project's aspect ratio on a 1920-pixel base ("Copy Current Frame").

#include <QImage>
#include <filesystem>
#include <optional>
#include <vector>

#include "model/geometry.h"
#include "model/regions.h"
#include "model/telemetry.h"
#include "render/render_state.h"

namespace korvane::render {

// The snapshot's size: 1920 pixels on the longer side and the other side
// rounded to the nearest pixel (halves away from zero); Auto counts as 16:9
// whatever the recording's shape.
SizeD snapshotOutputSize(AspectRatioOption aspectRatio);

// The recorded clock's span (milliseconds) that the recording covers.
struct TelemetryBase {
  double start = 0.0;
  double end = 1.0;
  friend bool operator==(const TelemetryBase&, const TelemetryBase&) = default;
};

// The span from the recording's "metadata.json" when its first session
// holds processTimeStartMs below processTimeEndMs (numbers, integer or
// real); otherwise from the first and the last pointer move; without moves
// 0…1. A missing, unreadable or malformed file is no error.
TelemetryBase snapshotTelemetryBase(const std::vector<MouseMoveEvent>& mouseMoves,
                                    const std::filesystem::path& metadataFile);

// Renders the frame at `time` (seconds of the recording, taken once by the
// caller from the playhead) from a snapshot of the project. The screen
// picture is the movie's frame within 0.05 s of the time, turned upright;
// the webcam is drawn only while it is switched on and its movie can be
// read; the cursor follows the pointer moves only while it is switched on,
// on the time base of snapshotTelemetryBase. There is no motion blur.
// `previewScreenWidth` is the width in points of the screen in the editor's
// preview (0 before it laid out).
//
// Nothing when the project has no screen movie, the movie holds no video or
// its frame cannot be read, or the frame cannot be made. Runs on any thread
// and changes nothing.
std::optional<QImage> snapshotFrame(const RenderState& state, double time, double previewScreenWidth = 0.0);

}  // namespace korvane::render
