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
void paintWaveform(QPainter& painter, const QRectF& rect, const WaveformData* waveform, const QColor& color,
                   double duration);
}
