#pragma once

// A plain stand-in for the timeline until the real one is hosted: one row per
// kind of region with its spans on a time scale that fits the recording into
// the width, and the playhead. A click on a span selects it; a click
// elsewhere moves the playhead.

#include <QWidget>

#include <functional>
#include <vector>

#include "editor/inspector_selection.h"

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class TimelineStandIn : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineStandIn(EditorState& state, QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(800, 200); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Span {
    QRectF rect;
    QColor color;
    QString label;
    InspectorSelection selection;
    bool selected = false;
  };
  std::vector<Span> spans() const;
  double xOf(double time) const;
  static constexpr int kHeader = 96;
  static constexpr int kRow = 20;
  static constexpr int kRuler = 22;

  EditorState& state_;
};

}  // namespace korvane::ui
