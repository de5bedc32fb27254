#include "support/editor_stand_ins/timeline_stand_in.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "ui/editorwindow/palette.h"

namespace korvane::ui {

namespace {
const char* const kRows[] = {"Zoom", "Trim", "Speed", "Annotations", "Code", "Camera", "Music"};
}

TimelineStandIn::TimelineStandIn(EditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("timeline");
  connect(&state_, &EditorState::regionsChanged, this, qOverload<>(&QWidget::update));
  connect(&state_.clock(), &PlaybackClock::timeChanged, this, qOverload<>(&QWidget::update));
  connect(&state_.clock(), &PlaybackClock::durationChanged, this, qOverload<>(&QWidget::update));
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::inspectorSelection) update();
  });
}

double TimelineStandIn::xOf(double time) const {
  const double span = std::max(state_.clock().duration(), 1.0);
  return kHeader + 8 + time / span * std::max(1, width() - kHeader - 16);
}

std::vector<TimelineStandIn::Span> TimelineStandIn::spans() const {
  std::vector<Span> out;
  const InspectorSelection current = state_.inspectorSelection();
  auto add = [&](int row, double start, double end, QColor color, QString label, InspectorSelection selection,
                 int subRow = 0, int subRows = 1) {
    const double height = double(kRow - 4) / subRows;
    const double top = kRuler + 4 + row * kRow + 2 + subRow * height;
    QRectF r(xOf(start), top, std::max(4.0, xOf(end) - xOf(start)),
             std::max(2.0, height - (subRows > 1 ? 1 : 0)));
    out.push_back({r, color, subRows > 1 ? QString() : label, selection, selection == current});
  };

  for (const auto& z : state_.zoomRegions())
    add(0, z.startTime, z.endTime, QColor(0x30, 0xB0, 0xA0), QString("%1x").arg(z.zoomScale),
        InspectorSelection::zoomRegion(z.id));
  for (const auto& t : state_.trimRegions())
    add(1, t.startTime, t.endTime, QColor(0xE0, 0x50, 0x50), "Trim", InspectorSelection::trimRegion(t.id));
  for (const auto& s : state_.speedRegions())
    add(2, s.startTime, s.endTime, QColor(0xF0, 0xA0, 0x30), QString::fromStdString(s.label()),
        InspectorSelection::speedRegion(s.id));
  // Annotations share their row, one thin band per lane.
  int lanes = 1;
  for (const auto& a : state_.annotations()) lanes = std::max(lanes, a.lane + 1);
  for (const auto& a : state_.annotations())
    add(3, a.startTime, a.endTime, QColor(0x9B, 0x6B, 0xE0),
        QString::fromStdString(std::string(kEditorAnnotationTypeNames.rawValue(a.type))),
        InspectorSelection::annotation(a.id), std::max(0, a.lane), lanes);
  for (const auto& c : state_.codeTypingRegions())
    add(4, c.startTime, c.endTime, QColor(0x40, 0x90, 0xF0), "Code", InspectorSelection::codeTyping(c.id));
  for (const auto& c : state_.cameraPositions())
    add(5, c.startTime, c.endTime, QColor(0x50, 0xC0, 0x70), QString::fromStdString(c.label()),
        InspectorSelection::cameraPosition(c.id));
  for (const auto& m : state_.musicRegions())
    add(6, m.startTime, m.endTime, QColor(0xE0, 0x60, 0xA0), QString::fromStdString(m.fileName),
        InspectorSelection::musicRegion(m.id));
  return out;
}

void TimelineStandIn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  painter.fillRect(QRect(0, 0, kHeader, height()), palette().color(QPalette::Window));
  QFont small = font();
  small.setPixelSize(10);
  painter.setFont(small);
  // Ruler: a tick each second.
  painter.setPen(palette::tertiaryText());
  const int seconds = int(std::ceil(state_.clock().duration()));
  for (int s = 0; s <= seconds; ++s) {
    const double x = xOf(s);
    painter.drawLine(QPointF(x, kRuler - 6), QPointF(x, kRuler));
    painter.drawText(QRectF(x + 2, 2, 40, kRuler - 8), Qt::AlignLeft | Qt::AlignVCenter,
                     QString("%1s").arg(s));
  }
  painter.setPen(palette::secondaryText());
  for (int row = 0; row < int(std::size(kRows)); ++row) {
    painter.drawText(QRectF(10, kRuler + 4 + row * kRow, kHeader - 14, kRow),
                     Qt::AlignLeft | Qt::AlignVCenter, kRows[row]);
  }
  for (const Span& span : spans()) {
    QColor fill = span.color;
    fill.setAlphaF(span.selected ? 1.0f : 0.55f);
    painter.setPen(span.selected ? QPen(Qt::white, 2) : QPen(span.color.lighter(130), 1));
    painter.setBrush(fill);
    const double radius = std::min(5.0, span.rect.height() / 2);
    painter.drawRoundedRect(span.rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(
        span.rect.adjusted(6, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(span.label, Qt::ElideRight, int(span.rect.width()) - 10));
  }
  const double x = xOf(state_.clock().currentTime());
  painter.setPen(QPen(QColor(0xFF, 0x3B, 0x30), 1.5));
  painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

void TimelineStandIn::mousePressEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  std::vector<Span> all = spans();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->rect.contains(p)) {
      state_.select(it->selection);
      return;
    }
  }
  if (p.x() > kHeader) {
    const double span = std::max(state_.clock().duration(), 1.0);
    state_.seek(std::clamp((p.x() - kHeader - 8) / std::max(1, width() - kHeader - 16) * span, 0.0,
                           state_.clock().duration()));
  }
}

}  // namespace korvane::ui
