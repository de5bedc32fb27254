#pragma once

// The window's symbol images: our own SVG drawings in a resource, looked up by
// the symbol names the views use ("play.fill", "film", ...). A widget that
// shows a symbol keeps its name in the property "symbolName", so the current
// image can be read back.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QAbstractButton;

namespace korvane::ui {

// True when the set has a drawing for `name`.
bool hasSymbol(const QString& name);

// The symbol drawn in `color` at `size` × `size` device-independent pixels,
// for the screen's pixel ratio `ratio`. An unknown name gives an empty pixmap.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal ratio = 1.0);

// An icon of the symbol in `color` (normal) with a dimmed disabled form.
QIcon symbolIcon(const QString& name, const QColor& color, int size = 20);

// Shows the symbol on `button` and records its name in "symbolName".
void setButtonSymbol(QAbstractButton* button, const QString& name, const QColor& color, int size = 20);

}  // namespace korvane::ui
