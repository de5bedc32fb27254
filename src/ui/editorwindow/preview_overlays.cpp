#include "ui/editorwindow/preview_overlays.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "model/color.h"
#include "ui/editorwindow/image_annotation_view.h"
#include "ui/editorwindow/palette.h"

namespace korvane::ui {

namespace {

QColor fromHex(const std::string& hex) {
  const Color c = Color::fromHex(hex);
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

constexpr Corner kCorners[] = {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight};

QPointF cornerOf(const QRectF& r, Corner corner) {
  switch (corner) {
    case Corner::topLeft:
      return r.topLeft();
    case Corner::topRight:
      return r.topRight();
    case Corner::bottomLeft:
      return r.bottomLeft();
    case Corner::bottomRight:
      return r.bottomRight();
  }
  return r.topLeft();
}

bool within(QPointF p, QPointF centre, double radius) {
  return std::hypot(p.x() - centre.x(), p.y() - centre.y()) <= radius;
}

// A white (or `fill`) circle of `diameter` with a soft black shadow.
void drawHandle(QPainter& painter, QPointF centre, double diameter, const QColor& fill,
                double shadowOpacity) {
  painter.save();
  painter.setPen(Qt::NoPen);
  for (int i = 2; i >= 1; --i) {
    painter.setBrush(QColor(0, 0, 0, int(255 * shadowOpacity / (i * 2.5))));
    painter.drawEllipse(centre, diameter / 2 + i * 0.75, diameter / 2 + i * 0.75);
  }
  painter.setBrush(fill);
  painter.drawEllipse(centre, diameter / 2, diameter / 2);
  painter.restore();
}

// A dashed white guide, 1 point wide, 4 drawn and 3 left out.
QPen dashedGuide() {
  QPen pen(QColor(255, 255, 255, 153), 1.0);
  pen.setDashPattern({4.0, 3.0});
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

// Strokes a rounded rectangle inside its edge.
void strokeInside(QPainter& painter, const QRectF& r, double radius, const QPen& pen) {
  const double inset = pen.widthF() / 2;
  QRectF inner = r.adjusted(inset, inset, -inset, -inset);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const double rr = std::max(0.0, std::min(radius, std::min(inner.width(), inner.height()) / 2));
  painter.drawRoundedRect(inner, rr, rr);
  painter.restore();
}

// Handle hit radii: a little larger than the drawn circles, so they are easy to take.
constexpr double kAnnotationHandleHit = 6;
constexpr double kArrowHandleHit = 8;
constexpr double kCodeTypingHandleHit = 7;

}  // namespace

// --- Annotation ---------------------------------------------------------------

void AnnotationOverlayView::update(const AnnotationModel& annotation, double currentTime, bool isSelected,
                                   const RectD& container) {
  annotation_ = annotation;
  currentTime_ = currentTime;
  isSelected_ = isSelected;
  container_ = container;
}

QRectF AnnotationOverlayView::box() const {
  return QRectF(container_.x + annotation_.x * container_.width,
                container_.y + annotation_.y * container_.height, container_.width * annotation_.width,
                container_.height * annotation_.height);
}

QPointF AnnotationOverlayView::handleCenter(Corner corner) const {
  return cornerOf(box(), corner);
}

void AnnotationOverlayView::paint(QPainter& painter) const {
  const QRectF r = box();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * annotation_.opacity(currentTime_));
  // An image with no picture chosen shows its placeholder here; the frame
  // has nothing there.
  const bool placeholder = annotation_.type == EditorAnnotationType::image && annotation_.imagePath.empty();
  if (contentDrawnBelow() && !placeholder) {
    if (isSelected_) strokeInside(painter, r, 4, dashedGuide());
  } else if (annotation_.type == EditorAnnotationType::image) {
    ImageAnnotationView::paint(painter, annotation_, currentTime_, r);
  } else if (annotation_.type == EditorAnnotationType::blur && annotation_.showBorder) {
    QPen border(fromHex(annotation_.borderColorHex), annotation_.borderWidth);
    border.setJoinStyle(Qt::MiterJoin);
    strokeInside(painter, r, 4, border);
  } else if (isSelected_) {
    strokeInside(painter, r, 4, dashedGuide());
  }
  painter.restore();
  if (isSelected_) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (Corner corner : kCorners) drawHandle(painter, handleCenter(corner), 8, Qt::white, 0.5);
    painter.restore();
  }
}

OverlayPart AnnotationOverlayView::hitTest(QPointF p) const {
  if (isSelected_) {
    for (int i = 3; i >= 0; --i) {
      if (within(p, handleCenter(kCorners[i]), kAnnotationHandleHit)) return i + 1;
    }
  }
  QRectF area = box();
  if (annotation_.type == EditorAnnotationType::image)
    area = ImageAnnotationView::drawnRect(annotation_, currentTime_, area);
  return area.contains(p) ? kBody : kNoPart;
}

void AnnotationOverlayView::click(OverlayPart) {
  if (callbacks_.onSelect) callbacks_.onSelect();
}

void AnnotationOverlayView::beginDrag(OverlayPart) {
  origin_ = RectD{annotation_.x, annotation_.y, annotation_.width, annotation_.height};
}

void AnnotationOverlayView::dragTo(OverlayPart part, QPointF translation) {
  if (!allFinite({translation.x(), translation.y()})) return;
  const PointD d = normalisedDelta(translation.x(), translation.y(), container_.size());
  if (part == kBody) {
    const PointD p = movedBox(origin_.x, origin_.y, annotation_.width, annotation_.height, d.x, d.y);
    if (callbacks_.onMove && allFinite({p.x, p.y})) callbacks_.onMove(p.x, p.y);
    return;
  }
  const RectD r = resizedBox(origin_, kCorners[part - 1], d.x, d.y, kAnnotationMinSize);
  const double x = std::max(0.0, r.x);
  const double y = std::max(0.0, r.y);
  if (callbacks_.onResize && allFinite({x, y, r.width, r.height}))
    callbacks_.onResize(x, y, r.width, r.height);
}

// --- Arrow --------------------------------------------------------------------

void ArrowOverlayView::update(const AnnotationModel& annotation, bool isSelected, const RectD& container) {
  annotation_ = annotation;
  isSelected_ = isSelected;
  container_ = container;
}

QPointF ArrowOverlayView::start() const {
  return QPointF(container_.x + annotation_.x * container_.width,
                 container_.y + annotation_.y * container_.height);
}

QPointF ArrowOverlayView::end() const {
  return QPointF(container_.x + (annotation_.x + annotation_.arrowEndX) * container_.width,
                 container_.y + (annotation_.y + annotation_.arrowEndY) * container_.height);
}

void ArrowOverlayView::paint(QPainter& painter) const {
  if (!isSelected_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(dashedGuide());
  painter.drawLine(start(), end());
  drawHandle(painter, start(), 12, Qt::white, 0.33);
  drawHandle(painter, end(), 12, palette::systemOrange(), 0.33);
  painter.restore();
}

OverlayPart ArrowOverlayView::hitTest(QPointF p) const {
  const QPointF s = start();
  const QPointF e = end();
  if (isSelected_) {
    if (within(p, e, kArrowHandleHit)) return kHead;
    if (within(p, s, kArrowHandleHit)) return kTail;
  }
  // The band: L × 24 points, turned along the arrow, centred on its middle.
  const double length = std::max(std::hypot(e.x() - s.x(), e.y() - s.y()), 1.0);
  const double angle = std::atan2(e.y() - s.y(), e.x() - s.x());
  const QPointF m = (s + e) * 0.5;
  const QPointF d = p - m;
  const double along = d.x() * std::cos(angle) + d.y() * std::sin(angle);
  const double across = -d.x() * std::sin(angle) + d.y() * std::cos(angle);
  return std::abs(along) <= length / 2 && std::abs(across) <= 12 ? kBody : kNoPart;
}

void ArrowOverlayView::click(OverlayPart) {
  if (callbacks_.onSelect) callbacks_.onSelect();
}

void ArrowOverlayView::beginDrag(OverlayPart) {
  origin_ = ArrowGeometry{annotation_.x, annotation_.y, annotation_.arrowEndX, annotation_.arrowEndY};
}

void ArrowOverlayView::dragTo(OverlayPart part, QPointF translation) {
  if (!allFinite({translation.x(), translation.y()})) return;
  const PointD d = normalisedDelta(translation.x(), translation.y(), container_.size());
  const ArrowPart which = part == kTail ? ArrowPart::tail : part == kHead ? ArrowPart::head : ArrowPart::band;
  const ArrowGeometry g = draggedArrow(origin_, which, d.x, d.y);
  if (!allFinite({g.x, g.y, g.endX, g.endY})) return;
  if (which != ArrowPart::head && callbacks_.onMove) callbacks_.onMove(g.x, g.y);
  if (which != ArrowPart::band && callbacks_.onArrowEndMove) callbacks_.onArrowEndMove(g.endX, g.endY);
}

// --- Code typing --------------------------------------------------------------

void CodeTypingInteractionOverlay::update(const CodeTypingRegionModel& region, bool isSelected,
                                          const RectD& container) {
  region_ = region;
  isSelected_ = isSelected;
  container_ = container;
}

QRectF CodeTypingInteractionOverlay::box() const {
  return QRectF(region_.x * container_.width + container_.x, region_.y * container_.height + container_.y,
                region_.width * container_.width, region_.height * container_.height);
}

QPointF CodeTypingInteractionOverlay::handleCenter(Corner corner) const {
  return cornerOf(box(), corner);
}

double CodeTypingInteractionOverlay::outlineRadius() const {
  const QRectF r = box();
  return std::min(r.width(), r.height()) * region_.cornerRadius / 400.0;
}

void CodeTypingInteractionOverlay::paint(QPainter& painter) const {
  if (!isSelected_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  strokeInside(painter, box(), outlineRadius(), QPen(palette::systemBlue(), 2));
  for (Corner corner : kCorners) drawHandle(painter, handleCenter(corner), 10, Qt::white, 0.5);
  painter.restore();
}

OverlayPart CodeTypingInteractionOverlay::hitTest(QPointF p) const {
  if (isSelected_) {
    for (int i = 3; i >= 0; --i) {
      if (within(p, handleCenter(kCorners[i]), kCodeTypingHandleHit)) return i + 1;
    }
  }
  return box().contains(p) ? kBody : kNoPart;
}

void CodeTypingInteractionOverlay::click(OverlayPart) {
  if (callbacks_.onSelect) callbacks_.onSelect();
}

void CodeTypingInteractionOverlay::beginDrag(OverlayPart) {
  // An unselected region only takes clicks.
  dragAllowed_ = isSelected_;
  origin_ = RectD{region_.x, region_.y, region_.width, region_.height};
}

void CodeTypingInteractionOverlay::dragTo(OverlayPart part, QPointF translation) {
  if (!allFinite({translation.x(), translation.y()})) return;
  if (!dragAllowed_) return;
  const PointD d = normalisedDelta(translation.x(), translation.y(), container_.size());
  if (part == kBody) {
    PointD p = movedBox(origin_.x, origin_.y, region_.width, region_.height, d.x, d.y);
    if (!std::isfinite(p.x)) p.x = 0;
    if (!std::isfinite(p.y)) p.y = 0;
    if (callbacks_.onMove) callbacks_.onMove(p.x, p.y);
    return;
  }
  const RectD r = resizedBox(origin_, kCorners[part - 1], d.x, d.y, kCodeTypingMinSize);
  const double x = std::max(0.0, r.x);
  const double y = std::max(0.0, r.y);
  if (callbacks_.onResize && allFinite({x, y, r.width, r.height}))
    callbacks_.onResize(x, y, r.width, r.height);
}

// --- Caption ------------------------------------------------------------------

void TranscriptCaptionOverlay::update(const QString& text, const Style& style, const RectD& canvas) {
  text_ = text;
  style_ = style;
  canvas_ = canvas;
}

double TranscriptCaptionOverlay::fontSize() const {
  return captionFontSize(style_.fontSize, canvas_.height);
}

namespace {

QFont captionFont(double size) {
  QFont font;
  font.setPixelSize(std::max(1, int(std::lround(size))));
  font.setWeight(QFont::Medium);
  return font;
}

// Breaks `text` into lines at most `width` wide; the widest line's width in `widest`.
QStringList breakLines(const QString& text, const QFont& font, double width, double* widest) {
  QStringList lines;
  *widest = 0;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
    *widest = std::max(*widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return lines;
}

}  // namespace

QStringList TranscriptCaptionOverlay::lines() const {
  double widest = 0;
  QStringList all = breakLines(text_, captionFont(fontSize()), 0.8 * canvas_.width, &widest);
  while (all.size() > 3) all.removeLast();
  return all;
}

QRectF TranscriptCaptionOverlay::box() const {
  const double f = fontSize();
  double widest = 0;
  const QFont font = captionFont(f);
  QStringList all = breakLines(text_, font, 0.8 * canvas_.width, &widest);
  const int count = std::min<int>(3, std::max<int>(1, all.size()));
  const QFontMetricsF metrics(font);
  const double w = std::min(widest, 0.8 * canvas_.width) + 1.4 * f;
  const double h = count * metrics.lineSpacing() + 0.7 * f;
  const QPointF centre(canvas_.x + style_.positionX * canvas_.width,
                       canvas_.y + style_.positionY * canvas_.height);
  return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void TranscriptCaptionOverlay::paint(QPainter& painter) const {
  if (contentDrawnBelow()) return;
  const double f = fontSize();
  const QRectF r = box();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = fromHex(style_.backgroundColorHex);
  background.setAlphaF(float(std::clamp(style_.backgroundOpacity, 0.0, 1.0) * background.alphaF()));
  const double radius =
      std::min(1.7 * f * 0.5 * style_.backgroundCornerRadius, std::min(r.width(), r.height()) / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawRoundedRect(r, radius, radius);
  const QFont font = captionFont(f);
  painter.setFont(font);
  painter.setPen(fromHex(style_.textColorHex));
  const QFontMetricsF metrics(font);
  double y = r.top() + 0.35 * f;
  for (const QString& line : lines()) {
    painter.drawText(QRectF(r.left(), y, r.width(), metrics.lineSpacing()),
                     Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += metrics.lineSpacing();
  }
  painter.restore();
}

OverlayPart TranscriptCaptionOverlay::hitTest(QPointF p) const {
  return box().contains(p) ? kBody : kNoPart;
}

void TranscriptCaptionOverlay::beginDrag(OverlayPart) {
  origin_ = PointD{style_.positionX, style_.positionY};
}

void TranscriptCaptionOverlay::dragTo(OverlayPart, QPointF translation) {
  if (!allFinite({translation.x(), translation.y()})) return;
  const PointD p = draggedCaption(origin_.x, origin_.y, translation.x(), translation.y(), canvas_.size());
  if (callbacks_.onMove && allFinite({p.x, p.y})) callbacks_.onMove(p.x, p.y);
}

// --- Keystrokes ---------------------------------------------------------------

namespace {
QFont keystrokeFont() {
  QFont font = palette::monospaced(14);
  font.setPixelSize(14);
  font.setWeight(QFont::Medium);
  return font;
}
}  // namespace

void KeystrokeOverlay::update(const QString& text, QSizeF area) {
  text_ = text;
  area_ = area;
  bottom_.reset();
}

void KeystrokeOverlay::setBottom(double y) {
  bottom_ = y;
}

QRectF KeystrokeOverlay::capsule() const {
  const QFontMetricsF metrics(keystrokeFont());
  const double w = metrics.horizontalAdvance(text_) + 24;
  const double h = metrics.height() + 12;
  const double bottom = std::min(area_.height() - area_.height() * 0.04, bottom_.value_or(area_.height()));
  return QRectF((area_.width() - w) / 2, bottom - h, w, h);
}

void KeystrokeOverlay::paint(QPainter& painter) const {
  if (contentDrawnBelow()) return;
  const QRectF r = capsule();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 179));
  painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  painter.setFont(keystrokeFont());
  painter.setPen(Qt::white);
  painter.drawText(r, Qt::AlignCenter, text_);
  painter.restore();
}

// --- Zoom focus ---------------------------------------------------------------

void ZoomFocusOverlay::update(double focusX, double focusY, const RectD& container) {
  x_ = focusX;
  y_ = focusY;
  container_ = container;
}

QPointF ZoomFocusOverlay::centre() const {
  return {container_.x + std::clamp(x_, 0.0, 1.0) * container_.width,
          container_.y + std::clamp(y_, 0.0, 1.0) * container_.height};
}

void ZoomFocusOverlay::paint(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = centre();
  for (const auto& [colour, width] :
       {std::pair{QColor(0, 0, 0, 150), 4.0}, std::pair{palette::systemBlue(), 2.0}}) {
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, 12, 12);
    painter.drawLine(c - QPointF(20, 0), c - QPointF(5, 0));
    painter.drawLine(c + QPointF(5, 0), c + QPointF(20, 0));
    painter.drawLine(c - QPointF(0, 20), c - QPointF(0, 5));
    painter.drawLine(c + QPointF(0, 5), c + QPointF(0, 20));
  }
  painter.restore();
}

OverlayPart ZoomFocusOverlay::hitTest(QPointF p) const {
  const QPointF d = p - centre();
  return std::hypot(d.x(), d.y()) <= 20 ? kBody : kNoPart;
}

void ZoomFocusOverlay::beginDrag(OverlayPart) {
  startX_ = x_;
  startY_ = y_;
}

void ZoomFocusOverlay::dragTo(OverlayPart, QPointF translation) {
  if (container_.width <= 0 || container_.height <= 0) return;
  const double x = std::clamp(startX_ + translation.x() / container_.width, 0.0, 1.0);
  const double y = std::clamp(startY_ + translation.y() / container_.height, 0.0, 1.0);
  if (callbacks_.onMove) callbacks_.onMove(x, y);
}

}  // namespace korvane::ui
