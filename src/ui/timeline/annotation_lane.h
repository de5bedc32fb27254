#pragma once

// The annotation lane: every annotation as a yellow pill on its own stored
// row, with edge handles and fade knobs. A pill dragged up or down changes
// rows and pushes the annotations it meets aside; the rows are closed up
// when it is let go. Annotations are added from the lane's menu (each type),
// as text by a double-click, and as pictures by dropping image files.

#include <chrono>
#include <filesystem>
#include <optional>

#include "ui/timeline/file_drop_lane.h"

class QMimeData;

namespace korvane::ui::timeline {

class AnnotationTrackLane : public FileDropLane {
  Q_OBJECT

 public:
  static constexpr double kMinimumLength = 0.3;
  static constexpr std::chrono::milliseconds kDropInterval{500};

  explicit AnnotationTrackLane(EditorState& state, QWidget* parent = nullptr);

  std::vector<Pill> pills() const override;
  int rowCount() const override;
  bool shows(EditorState::Property property) const override {
    return isSelectionProperty(property) || property == EditorState::Property::annotations;
  }

  // The local image file a drag carries (its first URL), or nothing.
  static std::optional<std::filesystem::path> imageFileOf(const QMimeData* mime);

 protected:
  Look look() const override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void dragFinished(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;

  std::optional<std::filesystem::path> droppableFile(const QMimeData* mime) const override {
    return imageFileOf(mime);
  }
  void dropEvent(QDropEvent* event) override;
};

}  // namespace korvane::ui::timeline
