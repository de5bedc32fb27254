#include "ui/timeline/waveform_painter.h"

#include <QPainter>

#include <limits>

#include "analysis/waveform_data.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {

void paintWaveform(QPainter& painter, const QRectF& rect, const WaveformData* waveform, const QColor& color,
                   double duration, const QRectF& exposed) {
  const bool loaded = waveform != nullptr && waveform->isLoaded();
  const bool whole = exposed.isNull();
  const WaveformLayout layout =
      waveformLayout(loaded ? &waveform->samples() : nullptr, loaded ? waveform->samplesPerSecond() : 0,
                     duration, rect.width(), rect.height(), whole ? 0.0 : exposed.left() - rect.x(),
                     whole ? std::numeric_limits<double>::infinity() : exposed.right() - rect.x());
  painter.save();
  painter.setPen(Qt::NoPen);
  auto fill = [&](const WaveformBar& bar) {
    painter.setBrush(colors::withAlpha(color, bar.opacity));
    painter.drawRect(QRectF(rect.x() + bar.x, rect.y() + bar.y, bar.width, bar.height));
  };
  for (const WaveformBar& bar : layout.bars) fill(bar);
  if (layout.placeholder) fill(*layout.placeholder);
  painter.restore();
}

}  // namespace korvane::ui::timeline
