#include "model/export_geometry.h"

#include <algorithm>

namespace korvane {

namespace {

// The same area with the origin at the top-left of an output `height` high.
RectD toTopLeft(const RectD& rect, double height) {
  return {rect.minX(), height - rect.maxY(), rect.maxX() - rect.minX(), rect.maxY() - rect.minY()};
}

}  // namespace

ExportLayoutFrames computeExportFrames(const ExportLayoutInputs& in) {
  const double outW = in.outputSize.width;
  const double outH = in.outputSize.height;
  const double p = in.padding;

  const double availW = outW - 2.0 * p * outW;
  const double availH = outH - 2.0 * p * outH;
  const double naturalW = std::max(in.videoNaturalSize.width, 1.0);
  const double naturalH = std::max(in.videoNaturalSize.height, 1.0);

  const double fit = std::min(availH / naturalH, availW / naturalW);
  const double fittedW = naturalW * fit;
  const double fittedH = naturalH * fit;

  // Free space is measured against the whole output, so a position of ±1
  // reaches the output's edge through the padding.
  const double freeW = std::max(outW - fittedW, 0.0);
  const double freeH = std::max(outH - fittedH, 0.0);

  const double x = (availW - fittedW) / 2.0 + p * outW + in.recordingPositionX * freeW / 2.0;
  const double y = (availH - fittedH) / 2.0 + p * outH - in.recordingPositionY * freeH / 2.0;

  const double scale = std::max(in.recordingZoom, 1.0) * in.zoomScale;
  const double zoomedW = scale * fittedW;
  const double zoomedH = scale * fittedH;
  const double zx = x + fittedW / 2.0 - in.zoomFocusX * zoomedW + in.recordingOffsetX * fittedW;
  const double zy = y + fittedH / 2.0 - (1.0 - in.zoomFocusY) * zoomedH - in.recordingOffsetY * fittedH;

  ExportLayoutFrames frames;
  frames.videoRect = {x, y, fittedW, fittedH};
  frames.videoRectTopLeft = toTopLeft(frames.videoRect, outH);
  frames.zoomedVideoRect = {zx, zy, zoomedW, zoomedH};
  frames.zoomedVideoRectTopLeft = toTopLeft(frames.zoomedVideoRect, outH);
  return frames;
}

ExportLayoutFrames computeExportFrames(SizeD outputSize, SizeD videoNaturalSize, double padding,
                                       double recordingPositionX, double recordingPositionY,
                                       double recordingOffsetX, double recordingOffsetY, double recordingZoom,
                                       double zoomScale, double zoomFocusX, double zoomFocusY) {
  return computeExportFrames(ExportLayoutInputs{
      .outputSize = outputSize,
      .videoNaturalSize = videoNaturalSize,
      .padding = padding,
      .recordingPositionX = recordingPositionX,
      .recordingPositionY = recordingPositionY,
      .recordingOffsetX = recordingOffsetX,
      .recordingOffsetY = recordingOffsetY,
      .recordingZoom = recordingZoom,
      .zoomScale = zoomScale,
      .zoomFocusX = zoomFocusX,
      .zoomFocusY = zoomFocusY,
  });
}

}  // namespace korvane
