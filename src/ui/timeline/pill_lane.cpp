#include "ui/timeline/pill_lane.h"

#include <QContextMenuEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "ui/timeline/pill_symbols.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {

namespace {
constexpr double kPillHandleWidth = 10;
constexpr double kHandleHeight = 26;
constexpr double kMoveThreshold = 3;
constexpr double kHandleThreshold = 1;
constexpr double kLeastDetailSize = 8;
constexpr double kDetailPadding = 2;
}  // namespace

PillLane::PillLane(EditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setMouseTracking(true);
  // The pills drawn are made again after any change of the editor's state (a tick of playback
  // changes none, so the playhead's repaints reuse them).
  auto stale = [this] { pillsStale_ = true; };
  connect(&state_, &EditorState::changed, this, stale);
  for (auto group :
       {&EditorState::canvasChanged, &EditorState::cursorChanged, &EditorState::captionStyleChanged,
        &EditorState::webcamChanged, &EditorState::audioMixChanged, &EditorState::regionsChanged,
        &EditorState::recordedInputChanged})
    connect(&state_, group, this, stale);
}

const std::vector<PillLane::Pill>& PillLane::drawnPills() {
  if (pillsStale_) {
    drawnPills_ = pills();
    pillsStale_ = false;
  }
  return drawnPills_;
}

bool PillLane::isSelectionProperty(EditorState::Property property) {
  using P = EditorState::Property;
  return property == P::inspectorSelection || property == P::selectedZoomRegionID ||
         property == P::selectedAnnotationID || property == P::selectedCameraPositionID ||
         property == P::selectedCodeTypingID;
}

void PillLane::setPixelsPerSecond(double pixelsPerSecond) {
  if (pixelsPerSecond_ == pixelsPerSecond) return;
  pixelsPerSecond_ = pixelsPerSecond;
  update();
}

int PillLane::rowCount() const {
  int rows = 1;
  for (const Pill& p : pills()) rows = std::max(rows, static_cast<int>(p.centerY / kRowHeight) + 1);
  return rows;
}

std::optional<PillLane::Pill> PillLane::pill(const Uuid& id) const {
  for (const Pill& p : pills()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

QRectF PillLane::pillRect(const Pill& p) const {
  const Look l = look();
  const double width = std::max(l.minPillWidth, (p.end - p.start) * pixelsPerSecond_);
  return {p.start * pixelsPerSecond_, p.centerY - l.pillHeight / 2, width, l.pillHeight};
}

QRectF PillLane::partRect(const Pill& p, Part part) const {
  const Look l = look();
  const double startX = p.start * pixelsPerSecond_;
  const double endX = p.end * pixelsPerSecond_;
  const double top = p.centerY - kHandleHeight / 2;
  const double d = l.knobDiameter;
  switch (part) {
    case Part::pill:
      return pillRect(p);
    case Part::leftHandle:
      return {startX, top, kPillHandleWidth, kHandleHeight};
    case Part::rightHandle:
      return {endX - kPillHandleWidth, top, kPillHandleWidth, kHandleHeight};
    case Part::fadeIn: {
      if (d <= 0) return {};
      const double x = std::max(startX + p.fadeIn * pixelsPerSecond_, startX + l.knobInset);
      return {x - d / 2, p.centerY - d / 2, d, d};
    }
    case Part::fadeOut: {
      if (d <= 0) return {};
      const double x = std::min(endX - p.fadeOut * pixelsPerSecond_, endX - l.knobInset);
      return {x - d / 2, p.centerY - d / 2, d, d};
    }
    case Part::none:
      break;
  }
  return {};
}

QRectF PillLane::pillRect(const Uuid& id) const {
  const std::optional<Pill> p = pill(id);
  return p ? pillRect(*p) : QRectF();
}

QRectF PillLane::partRect(const Uuid& id, Part part) const {
  const std::optional<Pill> p = pill(id);
  return p ? partRect(*p, part) : QRectF();
}

PillLane::Hit PillLane::hitTest(QPointF pos) const {
  if (!acceptsEdits()) return {};
  const std::vector<Pill> list = pills();
  // Reverse paint order: later pills over earlier ones, and on each pill its
  // fade knobs over its handles over its body.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    for (Part part : {Part::fadeOut, Part::fadeIn, Part::rightHandle, Part::leftHandle, Part::pill}) {
      const QRectF r = partRect(*it, part);
      if (part == Part::fadeIn || part == Part::fadeOut) {
        // Knobs are round.
        if (!r.isEmpty() && QLineF(r.center(), pos).length() <= r.width() / 2) return {part, it->id};
      } else if (r.contains(pos)) {
        return {part, it->id};
      }
    }
  }
  return {};
}

double PillLane::timeAt(double x, double minLength) const {
  return clampedTime(x, pixelsPerSecond_, latestStart(state_.clock().duration(), minLength));
}

QString PillLane::dragName(Part part) const {
  switch (part) {
    case Part::pill:
      return "Move";
    case Part::fadeIn:
    case Part::fadeOut:
      return "Fade";
    default:
      return "Resize";
  }
}

// --- Painting --------------------------------------------------------------

void PillLane::paintBackground(QPainter& p) {
  p.fillRect(rect(), colors::withAlpha(colors::controlBackground(), 0.3));
}

void PillLane::paintHint(QPainter& p) {
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  // Readable on the lane: a contrast of about 6 : 1.
  p.setPen(colors::secondaryText());
  p.drawText(QRectF(16, 0, std::max(0, width() - 16), kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
             "Double-click in track to add items");
}

void PillLane::paintLane(QPainter& p) {
  paintBackground(p);
  if (drawnPills().empty()) paintHint(p);
}

void PillLane::paintPillShape(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border,
                              double borderWidth) const {
  const double radius = look().radius;
  QPainterPath shape;
  shape.addRoundedRect(r, radius, radius);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(shape);
  // The border lies inside the shape.
  QPen pen(border, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double inset = borderWidth / 2;
  p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                    std::max(0.0, radius - inset));
}

void PillLane::paintFadeRamps(QPainter& p, const QRectF& r, double fadeIn, double fadeOut, double length,
                              const QColor& fill, const QColor& stroke) const {
  if (!(fadeIn > 0) && !(fadeOut > 0)) return;
  if (!(length > 0)) return;
  const double radius = look().radius;
  const double w = r.width();
  const double h = r.height();
  auto s = [](double u) { return u * u * (3 - 2 * u); };
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.setClipPath(clip);
  p.translate(r.topLeft());
  const QPen pen(stroke, 1.5);
  // A ramp: the darkened `area` and the `curve` along its edge.
  const auto paintRamp = [&](const QPolygonF& area, const QPolygonF& curve) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(area, Qt::WindingFill);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);
  };
  if (fadeIn > 0) {
    const double fw = std::min(0.5 * w, fadeIn / length * w);
    QPolygonF curve;
    for (int k = 0; k <= 20; ++k) curve << QPointF(fw * k / 20.0, h * (1 - s(k / 20.0)));
    QPolygonF area;
    area << QPointF(0, 0) << QPointF(fw, 0);
    for (int k = 20; k >= 0; --k) area << curve[k];
    paintRamp(area, curve);
  }
  if (fadeOut > 0) {
    const double fw = std::min(0.5 * w, fadeOut / length * w);
    const double x0 = w - fw;
    QPolygonF curve;
    for (int k = 0; k <= 20; ++k) curve << QPointF(x0 + fw * k / 20.0, h * s(k / 20.0));
    QPolygonF area;
    area << QPointF(w, 0) << QPointF(x0, 0);
    for (const QPointF& point : curve) area << point;
    paintRamp(area, curve);
  }
  p.restore();
}

void PillLane::paintPillContent(QPainter& p, const QRectF& r, const QString& symbol, double symbolSize,
                                const QString& label, double labelSize, const QString& detail,
                                double detailSize, const QColor& color, bool leading) const {
  QFont labelFont = p.font();
  labelFont.setPixelSize(static_cast<int>(std::lround(labelSize)));
  labelFont.setWeight(QFont::DemiBold);
  QFont detailFont = p.font();
  detailFont.setPixelSize(static_cast<int>(std::lround(std::max(detailSize, kLeastDetailSize))));
  detailFont.setFamily("DejaVu Sans Mono");
  const double spacing = 3;
  const double labelWidth = label.isEmpty() ? 0 : QFontMetricsF(labelFont).horizontalAdvance(label);
  // The detail (a time range) sits on a chip of its own, padded on both sides.
  double detailWidth =
      detail.isEmpty() ? 0 : QFontMetricsF(detailFont).horizontalAdvance(detail) + 2 * kDetailPadding;
  const double inner = r.width() - 12;
  double total = symbolSize + (label.isEmpty() ? 0 : spacing + labelWidth);
  // The detail only where it fits beside the rest.
  if (detailWidth > 0 && total + spacing + detailWidth > inner) detailWidth = 0;
  if (detailWidth > 0) total += spacing + detailWidth;
  double x = leading ? r.left() + 6 : r.center().x() - std::min(total, inner) / 2;
  const double cy = r.center().y();
  p.save();
  p.setClipRect(r.adjusted(2, 0, -2, 0));
  paintSymbol(p, symbol, QRectF(x, cy - symbolSize / 2, symbolSize, symbolSize), color);
  x += symbolSize;
  if (!label.isEmpty()) {
    x += spacing;
    p.setFont(labelFont);
    p.setPen(color);
    const double room = std::max(0.0, r.right() - 6 - x);
    p.drawText(QRectF(x, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(labelFont).elidedText(label, Qt::ElideRight, room));
    x += labelWidth;
  }
  if (detailWidth > 0) {
    x += spacing;
    // The pills' colours are bright: the text reads on a chip that darkens the pill under it
    // (or lightens it under dark text), at a contrast of 4.5 : 1 or more on every pill.
    const bool lightText = color.lightnessF() > 0.5;
    const double chipHeight = QFontMetricsF(detailFont).height() + 1;
    p.setPen(Qt::NoPen);
    p.setBrush(lightText ? QColor(0, 0, 0, 150) : QColor(255, 255, 255, 150));
    p.drawRoundedRect(QRectF(x, cy - chipHeight / 2, detailWidth, chipHeight), 3, 3);
    p.setFont(detailFont);
    p.setPen(color);
    p.drawText(QRectF(x + kDetailPadding, r.top(), detailWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               detail);
  }
  p.restore();
}

void PillLane::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  exposed_ = event->rect();
  p.setClipRect(exposed_);
  paintLane(p);
  if (!acceptsEdits()) return;
  const Look l = look();
  // Only what the repainted part shows (the playhead's stripe repaints a few points).
  const QRectF exposed = QRectF(event->rect()).adjusted(-kPillHandleWidth, 0, kPillHandleWidth, 0);
  for (const Pill& pill : drawnPills()) {
    const QRectF rect = pillRect(pill);
    if (!rect.intersects(exposed)) continue;
    paintPill(p, pill, rect);
    // Handles: an invisible hit area with a small grip in its middle.
    p.setPen(Qt::NoPen);
    p.setBrush(l.grip);
    for (Part part : {Part::leftHandle, Part::rightHandle}) {
      const QPointF c = partRect(pill, part).center();
      p.drawRoundedRect(QRectF(c.x() - 1.5, c.y() - 7, 3, 14), 2, 2);
    }
    if (l.knobDiameter > 0) {
      for (Part part : {Part::fadeIn, Part::fadeOut}) {
        const QRectF knob = partRect(pill, part);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(knob.adjusted(-1, -1, 1, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(knob);
      }
    }
  }
}

// --- Gestures --------------------------------------------------------------

void PillLane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  Drag drag;
  drag.hit = hitTest(event->position());
  drag.origin = event->position();
  drag.pos = event->position();
  drag.pixelsPerSecond = pixelsPerSecond_;
  if (drag.hit.part != Part::none) {
    if (std::optional<Pill> p = pill(drag.hit.id)) drag.atStart = *p;
  }
  drag_ = drag;
  dragging_ = false;
}

void PillLane::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_) {
    const Part part = hitTest(event->position()).part;
    if (part == Part::leftHandle || part == Part::rightHandle) {
      setCursor(Qt::SizeHorCursor);
    } else {
      unsetCursor();
    }
    return;
  }
  Drag& d = *drag_;
  if (d.hit.part == Part::none || !(pixelsPerSecond_ > 0)) return;
  d.pos = event->position();
  const QPointF delta = d.pos - d.origin;
  if (!dragging_) {
    if (std::hypot(delta.x(), delta.y()) < (d.hit.part == Part::pill ? kMoveThreshold : kHandleThreshold))
      return;
    dragging_ = true;
    state_.beginDrag(dragKey());
  }
  EditScope scope = state_.beginEdit(dragName(d.hit.part).toStdString(), dragKey());
  dragMoved(d);
}

void PillLane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !drag_) return QWidget::mouseReleaseEvent(event);
  const Drag d = *drag_;
  drag_.reset();
  if (dragging_) {
    dragging_ = false;
    {
      EditScope scope = state_.beginEdit(dragName(d.hit.part).toStdString(), dragKey());
      dragFinished(d);
    }
    state_.endDrag();
    return;
  }
  if (d.hit.part == Part::none) {
    laneClicked(d.origin);
  } else {
    pillClicked(d.hit.id);
  }
}

void PillLane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !acceptsEdits()) return;
  // A double-click on a pill or a handle belongs to it, not to the lane.
  if (hitTest(event->position()).part != Part::none) return;
  laneDoubleClicked(event->position());
}

std::string PillLane::dragKey() const {
  return "timeline-drag:" + objectName().toStdString();
}

QMenu* PillLane::buildMenu(QPointF pos) {
  if (!acceptsEdits()) return nullptr;
  auto* menu = new QMenu(this);
  const Hit hit = hitTest(pos);
  if (hit.part != Part::none) {
    fillPillMenu(*menu, hit.id);
  } else {
    fillLaneMenu(*menu, pos);
  }
  if (menu->actions().isEmpty()) {
    delete menu;
    return nullptr;
  }
  return menu;
}

void PillLane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildMenu(event->pos());
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace korvane::ui::timeline
