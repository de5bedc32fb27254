#pragma once

#include "export/export_ports.h"

namespace korvane::exporting {

// The export's frames made by the frame render step (render/frame_render_step.h)
// straight into the pipeline's pooled buffers: the composed picture with
// its effects and overlays. The workers of one factory share one render
// step (and so its caches); each reads the webcam with its own grabber,
// decoding onwards, never seeking per frame.
FrameRendererFactory renderStepRenderer();

}  // namespace korvane::exporting
