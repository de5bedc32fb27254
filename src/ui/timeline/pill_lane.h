#pragma once

// What every lane of regions on the timeline shares: pills placed on the
// lane's time scale (x = t × pixelsPerSecond) in rows, a resize handle at
// each end of a pill and, where the region fades, a knob for each fade; hit
// testing in the reverse of the paint order; the pointer gestures (a click, a
// move after 3 points, a handle or knob drag after 1 point, a double-click);
// the context menus; the resize cursor over handles.
//
// A drag writes its result into the editor state on every pointer movement,
// so the preview follows it, and the whole drag is one undo step.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "model/uuid.h"

class QMenu;
class QPainter;

namespace korvane::ui::timeline {

class PillLane : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kRowHeight = 28;

  enum class Part { none, pill, leftHandle, rightHandle, fadeIn, fadeOut };
  struct Hit {
    Part part = Part::none;
    Uuid id;
    friend bool operator==(const Hit&, const Hit&) = default;
  };
  // One region as the lane draws it.
  struct Pill {
    Uuid id;
    double start = 0;
    double end = 0;
    double centerY = kRowHeight / 2;
    bool selected = false;
    double fadeIn = 0;  // seconds; shown as knobs when the lane has them
    double fadeOut = 0;
  };

  struct Look {
    double pillHeight = 22;
    double minPillWidth = 40;
    double radius = 6;
    double knobDiameter = 0;  // 0: the lane has no fade knobs
    double knobInset = 6;     // a knob stays this far inside its edge
    QColor grip = QColor(255, 255, 255, 153);
  };
  // One drag of a part, from the press to the current pointer position.
  struct Drag {
    Hit hit;
    QPointF origin;
    QPointF pos;
    Pill atStart;  // the region when the drag began
    double pixelsPerSecond = 80;
    double time() const { return pos.x() / pixelsPerSecond; }
    double dt() const { return (pos.x() - origin.x()) / pixelsPerSecond; }
    double length() const { return atStart.end - atStart.start; }
  };

  PillLane(EditorState& state, QWidget* parent = nullptr);

  void setPixelsPerSecond(double pixelsPerSecond);
  double pixelsPerSecond() const { return pixelsPerSecond_; }

  // The regions as drawn now, in paint order.
  virtual std::vector<Pill> pills() const = 0;
  // Whether the lane draws `property`: the timeline repaints it when that changes.
  virtual bool shows(EditorState::Property property) const { return isSelectionProperty(property); }
  // The selection and the lanes' own marks of it.
  static bool isSelectionProperty(EditorState::Property property);
  // How many rows the lane needs (at least 1).
  virtual int rowCount() const;

  // Where things lie, in lane coordinates; empty rectangles for a region
  // that is not there.
  QRectF pillRect(const Uuid& id) const;
  QRectF partRect(const Uuid& id, Part part) const;
  Hit hitTest(QPointF pos) const;

  // The context menu for a right click at `pos` (lane coordinates): the
  // pill's menu over a pill, else the lane's; nothing where there is none.
  // The caller owns it.
  QMenu* buildMenu(QPointF pos);

 protected:
  virtual Look look() const { return {}; }
  // False for a lane that takes no edits (no pills, menus or gestures).
  virtual bool acceptsEdits() const { return true; }
  // The lane below the pills; by default the background with, while the
  // lane is empty, the hint.
  virtual void paintLane(QPainter& p);
  // The part being repainted, while paintLane and paintPill run.
  QRect exposedRect() const { return exposed_; }
  // pills() as they were at the last change of the editor's state, for painting.
  const std::vector<Pill>& drawnPills();
  virtual void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) = 0;
  virtual void pillClicked(const Uuid& id) = 0;
  virtual void laneClicked(QPointF pos) = 0;
  virtual void laneDoubleClicked(QPointF) {}
  // A drag moved (runs inside the drag's edit scope) and ended (inside the
  // last one).
  virtual void dragMoved(const Drag& drag) = 0;
  virtual void dragFinished(const Drag&) {}
  virtual QString dragName(Part part) const;
  virtual void fillPillMenu(QMenu&, const Uuid&) {}
  virtual void fillLaneMenu(QMenu&, QPointF) {}

  // Helpers for the lanes.
  void paintBackground(QPainter& p);
  void paintHint(QPainter& p);
  // The usual pill: a rounded rectangle, filled, with a border inside it.
  void paintPillShape(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& border,
                      double borderWidth) const;
  // The darkened fade ramps over a pill `rect`, clipped to its shape.
  void paintFadeRamps(QPainter& p, const QRectF& rect, double fadeIn, double fadeOut, double length,
                      const QColor& fill, const QColor& stroke) const;
  // The pill's row of a symbol and texts, centred (or from the left).
  void paintPillContent(QPainter& p, const QRectF& rect, const QString& symbol, double symbolSize,
                        const QString& label, double labelSize, const QString& detail, double detailSize,
                        const QColor& color, bool leading = false) const;
  // The row centre of a region packed into row `row`.
  static double rowCenter(int row) { return kRowHeight / 2 + row * kRowHeight; }
  // The time a menu or a double-click at x offers, 0…latest.
  double timeAt(double x, double minLength) const;
  std::optional<Pill> pill(const Uuid& id) const;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  EditorState& state_;

 private:
  QRectF partRect(const Pill& pill, Part part) const;
  QRectF pillRect(const Pill& pill) const;
  // Every movement of one drag joins one undo step under this key.
  std::string dragKey() const;

  double pixelsPerSecond_ = 80;
  QRect exposed_;
  std::vector<Pill> drawnPills_;
  bool pillsStale_ = true;
  std::optional<Drag> drag_;
  bool dragging_ = false;
};

}  // namespace korvane::ui::timeline
