#pragma once

// The small symbols of the timeline's pills and menus ("plus.magnifyingglass",
// "scissors", "music.note", ...), drawn with the painter so that they scale
// with the pill. An unknown name draws a dot.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace korvane::ui::timeline {

void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// A menu icon of the symbol, in light gray.
QIcon symbolIcon(const QString& name);

}  // namespace korvane::ui::timeline
