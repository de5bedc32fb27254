#pragma once

// Draws a waveform's bars (or, without loaded data, its placeholder line)
// into a rectangle.

#include <QColor>
#include <QRectF>

class QPainter;

namespace korvane {
class WaveformData;
}

namespace korvane::ui::timeline {
// Only the bars within `exposed` (in the painter's coordinates) when it is given.
void paintWaveform(QPainter& painter, const QRectF& rect, const WaveformData* waveform, const QColor& color,
                   double duration, const QRectF& exposed = QRectF());
}  // namespace korvane::ui::timeline
