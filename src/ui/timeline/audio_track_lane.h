#pragma once

// One recorded audio track on the timeline (microphone or system audio): the
// track bar with its level, waveform and volume badge, and the gain regions as
// pills with edge handles. Double-click adds a 3 s region at half gain; a pill
// moves by dragging, resizes by its handles; every gesture shows its result
// while the pointer moves and writes it as one undo step on release.

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <optional>

#include "model/regions.h"
#include "model/uuid.h"

class QMenu;

namespace korvane {
class EditorState;
}

namespace korvane::ui::timeline {

enum class AudioTrack { mic, system };

class AudioTrackLane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 28;

  AudioTrackLane(EditorState& state, AudioTrack track, QWidget* parent = nullptr);

  void setPixelsPerSecond(double pixelsPerSecond);
  double pixelsPerSecond() const { return pixelsPerSecond_; }
  QString label() const;
  QColor color() const;
  bool hasMedia() const;

  // The context menu for a right click at `pos` (lane coordinates), or
  // nothing where there is none. The caller owns it.
  QMenu* buildMenu(QPointF pos);

  // Where a region's pill lies (lane coordinates).
  QRectF pillRect(const AudioGainRegionModel& region) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  enum class Part { none, pill, leftHandle, rightHandle };
  struct Hit {
    Part part = Part::none;
    Uuid id;
  };
  struct Gesture {
    Hit hit;
    QPointF origin;
    double originStart = 0;
    double originLength = 0;
    bool dragging = false;
  };
  struct Preview {
    Uuid id;
    double start = 0;
    double end = 0;
  };

  std::vector<AudioGainRegionModel> regions() const;
  void writeRegions(std::vector<AudioGainRegionModel> regions);
  bool muted() const;
  double volume() const;
  std::optional<Uuid> selectedRegion() const;
  Hit hitTest(QPointF pos) const;
  QRectF barRect() const;
  void toggleMute();
  void selectTrack();
  void addRegionAt(double time);

  EditorState& state_;
  const AudioTrack track_;
  double pixelsPerSecond_ = 80;
  std::optional<Gesture> gesture_;
  std::optional<Preview> preview_;
};

}  // namespace korvane::ui::timeline
