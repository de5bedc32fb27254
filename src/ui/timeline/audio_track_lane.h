#pragma once

// One recorded audio track on the timeline (microphone or system audio): the
// track bar with its level, waveform and volume badge, and the gain regions as
// pills with edge handles. Double-click adds a 3 s region at half gain; a pill
// moves by dragging, resizes by its handles; each gesture is one undo step.

#include <QColor>
#include <QPointF>

#include <optional>

#include "model/regions.h"
#include "model/uuid.h"
#include "ui/timeline/pill_lane.h"

namespace korvane::ui::timeline {

enum class AudioTrack { mic, system };

class AudioTrackLane : public PillLane {
  Q_OBJECT

 public:
  static constexpr int kHeight = 28;

  AudioTrackLane(EditorState& state, AudioTrack track, QWidget* parent = nullptr);

  QString label() const;
  QColor color() const;
  bool hasMedia() const;

  std::vector<Pill> pills() const override;
  int rowCount() const override { return 1; }
  bool shows(EditorState::Property property) const override;

 protected:
  Look look() const override;
  bool acceptsEdits() const override { return hasMedia(); }
  void paintLane(QPainter& p) override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  QString dragName(Part part) const override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;

 private:
  std::vector<AudioGainRegionModel> regions() const;
  void writeRegions(std::vector<AudioGainRegionModel> regions);
  bool muted() const;
  double volume() const;
  std::optional<Uuid> selectedRegion() const;
  QRectF barRect() const;
  void toggleMute();
  void addRegionAt(double time);

  const AudioTrack track_;
};

}  // namespace korvane::ui::timeline
