#pragma once

// The arithmetic of the editor window's layout and of the preview's
// direct-manipulation overlays, free of widgets. Rectangles are in points,
// origin at the top left, y downwards; item positions and sizes are fractions
// of their container.

#include <optional>

#include "model/geometry.h"

namespace korvane::ui {

// Fits a frame of `aspectRatio` (width ÷ height) into `rect`, centred; the
// whole rectangle when there is no ratio. A rectangle less than 1 point high
// counts as 1 point high for its aspect.
RectD letterboxRect(std::optional<double> aspectRatio, const RectD& rect);

// A drag of (dx, dy) points over a container of `size` points, in fractions
// of the container. A side under 1 point counts as 1 point, so the result is
// always finite for finite input.
PointD normalisedDelta(double dx, double dy, SizeD size);

// The corners of a box, in the order the handles are drawn.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
// "tl", "tr", "bl", "br".
const char* cornerLabel(Corner corner);

// Moves a box of size (w, h) from (originX, originY) by (dx, dy) fractions;
// the box stays inside the container (one larger than it stays at its left or
// top edge).
PointD movedBox(double originX, double originY, double w, double h, double dx, double dy);

// Resizes `origin` by dragging `corner` by (dx, dy) fractions. The opposite
// edges stay where they were; the dragged edges stop where the box reaches
// `minSize`, and the left and top edges stop at 0. Width and height are at
// most 1.
RectD resizedBox(const RectD& origin, Corner corner, double dx, double dy, double minSize);

// The minimum sizes of annotation and code-typing boxes.
inline constexpr double kAnnotationMinSize = 0.02;
inline constexpr double kCodeTypingMinSize = 0.05;

// An arrow's drag: the start point and the end's offset from it.
struct ArrowGeometry {
  double x = 0, y = 0;        // start (tail)
  double endX = 0, endY = 0;  // end offset from the start
  friend bool operator==(const ArrowGeometry&, const ArrowGeometry&) = default;
};
enum class ArrowPart { band, tail, head };
// The arrow after dragging `part` by (dx, dy) fractions from `origin`: the band
// moves the whole arrow, the tail moves the start and keeps the head where it
// was, the head moves the end alone. The tail stays within 0…1; the head is
// never clamped.
ArrowGeometry draggedArrow(const ArrowGeometry& origin, ArrowPart part, double dx, double dy);

// The caption's font size in points for a canvas `canvasHeight` points high.
double captionFontSize(double fontSizeFraction, double canvasHeight);
// The caption's centre after a drag of (dx, dy) points from (originX, originY)
// over a canvas of `size` points; each within 0…1.
PointD draggedCaption(double originX, double originY, double dx, double dy, SizeD size);

// True when every value is finite (a write of anything else is dropped).
bool allFinite(std::initializer_list<double> values);

}  // namespace korvane::ui
