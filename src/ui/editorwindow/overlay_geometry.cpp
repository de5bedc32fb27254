#include "ui/editorwindow/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace korvane::ui {

RectD letterboxRect(std::optional<double> aspectRatio, const RectD& rect) {
  if (!aspectRatio) return rect;
  const double w = rect.width;
  const double h = rect.height;
  const double containerAspect = h >= 1 ? w / h : w;
  double width = 0;
  double height = 0;
  if (*aspectRatio > containerAspect) {
    width = w;
    height = w / *aspectRatio;
  } else {
    height = h;
    width = h * *aspectRatio;
  }
  return {rect.midX() - width * 0.5, rect.midY() - height * 0.5, width, height};
}

PointD normalisedDelta(double dx, double dy, SizeD size) {
  return {dx / std::max(1.0, size.width), dy / std::max(1.0, size.height)};
}

const char* cornerLabel(Corner corner) {
  switch (corner) {
    case Corner::topLeft:
      return "tl";
    case Corner::topRight:
      return "tr";
    case Corner::bottomLeft:
      return "bl";
    case Corner::bottomRight:
      return "br";
  }
  return "";
}

PointD movedBox(double originX, double originY, double w, double h, double dx, double dy) {
  return {std::max(0.0, std::min(originX + dx, 1.0 - w)), std::max(0.0, std::min(originY + dy, 1.0 - h))};
}

RectD resizedBox(const RectD& o, Corner corner, double dx, double dy, double minSize) {
  const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
  const bool top = corner == Corner::topLeft || corner == Corner::topRight;
  RectD r = o;
  if (left) {
    // The right edge stays; the left edge stops at 0 and at minSize before it.
    const double right = o.x + o.width;
    r.x = std::max(std::min(o.x + dx, right - minSize), std::min(0.0, o.x));
    r.width = right - r.x;
  } else {
    r.width = std::max(o.width + dx, minSize);
  }
  if (top) {
    const double bottom = o.y + o.height;
    r.y = std::max(std::min(o.y + dy, bottom - minSize), std::min(0.0, o.y));
    r.height = bottom - r.y;
  } else {
    r.height = std::max(o.height + dy, minSize);
  }
  r.width = std::min(r.width, 1.0);
  r.height = std::min(r.height, 1.0);
  return r;
}

ArrowGeometry draggedArrow(const ArrowGeometry& o, ArrowPart part, double dx, double dy) {
  auto clamp01 = [](double v) { return std::max(0.0, std::min(v, 1.0)); };
  ArrowGeometry r = o;
  switch (part) {
    case ArrowPart::band:
      r.x = clamp01(o.x + dx);
      r.y = clamp01(o.y + dy);
      break;
    case ArrowPart::tail:
      r.x = clamp01(o.x + dx);
      r.y = clamp01(o.y + dy);
      r.endX = o.x + o.endX - r.x;
      r.endY = o.y + o.endY - r.y;
      break;
    case ArrowPart::head:
      r.endX = o.endX + dx;
      r.endY = o.endY + dy;
      break;
  }
  return r;
}

double captionFontSize(double fontSizeFraction, double canvasHeight) {
  return std::max(8.0, fontSizeFraction * canvasHeight);
}

PointD draggedCaption(double originX, double originY, double dx, double dy, SizeD size) {
  const PointD d = normalisedDelta(dx, dy, size);
  return {std::min(1.0, std::max(0.0, originX + d.x)), std::min(1.0, std::max(0.0, originY + d.y))};
}

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace korvane::ui
