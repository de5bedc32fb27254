#pragma once

#include "export/export_ports.h"

namespace korvane::exporting {

// The export's frames made by the frame render step (render/frame_render_step.h)
// straight into the pipeline's pooled buffers: the composed picture with
// its effects and overlays. The workers of one factory share one render
// step (and so its caches); the workers of one export share one reader of
// the webcam, which decodes each picture once, onwards, never seeking per
// frame, and hands the same picture to every frame that shows it.
FrameRendererFactory renderStepRenderer();

}  // namespace korvane::exporting
