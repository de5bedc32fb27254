#pragma once

// The recording controls' symbols, drawn with QPainter by name ("record.circle",
// "mic.slash", ...): the names the panel's controls carry in their "symbolName" property.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;
class QAbstractButton;

namespace korvane::ui::recording {

// Draws the symbol `name` into `box`; an unknown name draws nothing.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// An icon of the symbol at `size` × `size`.
QIcon symbolIcon(const QString& name, const QColor& color, int size = 18);

// Shows the symbol on `button` (icon, and the name in the property "symbolName").
void setSymbol(QAbstractButton* button, const QString& name, const QColor& color, int size = 18);

}  // namespace korvane::ui::recording
