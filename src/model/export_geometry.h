#pragma once

#include <optional>
#include <string_view>

#include "model/enum_names.h"
#include "model/geometry.h"

namespace korvane {

// The frame an overlay positions itself in: the whole output frame, or the
// zoomed screen recording (so that it follows the zoom).
enum class LayerParent { canvas, video };

inline constexpr auto kLayerParentNames = enumNames<LayerParent>({
    {LayerParent::canvas, "canvas"},
    {LayerParent::video, "video"},
});

inline std::string_view rawValue(LayerParent parent) {
  return kLayerParentNames.rawValue(parent);
}
inline std::optional<LayerParent> layerParentFromRawValue(std::string_view text) {
  return kLayerParentNames.fromRawValue(text);
}

// Where the screen recording lands in one output frame, in output pixels.
// The plain rectangles have their origin at the bottom-left corner of the
// output with y upwards; the *TopLeft forms are the same areas with the origin
// at the top-left corner and y downwards, always with a non-negative size.
struct ExportLayoutFrames {
  RectD videoRect;  // the fitted recording before zoom
  RectD videoRectTopLeft;
  RectD zoomedVideoRect;  // the whole recording image after zoom and offset
  RectD zoomedVideoRectTopLeft;

  friend bool operator==(const ExportLayoutFrames&, const ExportLayoutFrames&) = default;
};

// The inputs of computeExportFrames, named, with the values of a transform at
// rest as defaults.
struct ExportLayoutInputs {
  SizeD outputSize;
  SizeD videoNaturalSize;
  double padding = 0.0;             // fraction of the output width/height free on each side
  double recordingPositionX = 0.0;  // -1 flush left, 0 centred, 1 flush right
  double recordingPositionY = 0.0;  // -1 flush top, 0 centred, 1 flush bottom
  double recordingOffsetX = 0.0;    // in fitted widths, positive to the right
  double recordingOffsetY = 0.0;    // in fitted heights, positive downwards
  double recordingZoom = 1.0;       // base zoom; below 1 counts as 1
  double zoomScale = 1.0;           // the screen transform's scale
  double zoomFocusX = 0.5;          // fraction of the width from the left
  double zoomFocusY = 0.5;          // fraction of the height from the top
};

// Fits the recording into the padded output, places it by the recording
// position (which may push it into the padding, up to the output's edge) and
// zooms it so that the focus point sits at the centre of the fitted rectangle,
// shifted by the offsets. Pure arithmetic; no argument is checked beyond a
// natural size of at least 1 x 1 and a base zoom of at least 1.
ExportLayoutFrames computeExportFrames(const ExportLayoutInputs& inputs);

ExportLayoutFrames computeExportFrames(SizeD outputSize, SizeD videoNaturalSize, double padding,
                                       double recordingPositionX, double recordingPositionY,
                                       double recordingOffsetX, double recordingOffsetY, double recordingZoom,
                                       double zoomScale, double zoomFocusX, double zoomFocusY);

}  // namespace korvane
