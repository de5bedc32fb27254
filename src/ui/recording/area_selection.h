#pragma once

// The area selection: a dimming overlay over every screen on which the user drags the
// rectangle to record. Gives the rectangle in global coordinates (the X screen's root
// space: pixels, origin top left, y downward) and the display it lies on, or a cancel.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/geometry.h"

class QScreen;

namespace korvane {
class WindowManager;
}

namespace korvane::ui::recording {

class RegistryEntry;

// A drag and the screen it was made on → the selected area. The drag's ends (view points,
// origin at the screen's top-left corner) are clamped to the screen of size `screenFrame`
// first, so the area never reaches past it; the area is refused unless it is wider and
// taller than kMinimumSide. The result is in global coordinates (offset by the screen's
// origin), not rounded.
inline constexpr double kMinimumAreaSide = 20.0;
std::optional<RectD> areaFromDrag(QPointF start, QPointF end, const QRectF& screenFrame);

// The normalised rectangle between the drag's ends, clamped to a view of `size`.
QRectF dragRectangle(QPointF start, QPointF end, QSizeF size);

// The size label under a selection: two spaces, the width and height truncated to whole
// numbers with " × " between them, two spaces.
QString areaSizeLabel(const QRectF& selection);

// One screen's overlay.
class AreaSelectionView : public QWidget {
  Q_OBJECT

 public:
  AreaSelectionView(QRectF screenFrame, QPixmap backdrop);

  std::function<void(const RectD&)> onComplete;
  std::function<void()> onCancel;

  const QRectF& screenFrame() const { return screenFrame_; }
  bool isDragging() const { return isDragging_; }
  // The selection being dragged (view coordinates), when it is large enough to be drawn.
  std::optional<QRectF> shownSelection() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void drawInstructions(QPainter& painter);

  QRectF screenFrame_;
  QPixmap backdrop_;
  std::optional<QPointF> dragStart_;
  std::optional<QPointF> dragCurrent_;
  bool isDragging_ = false;
};

// One area pick: shows the overlays, delivers exactly one of the two callbacks, once, on the
// event loop after the overlays are gone, and closes the overlays half a second later.
class AreaSelectionController : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(const RectD& area, std::uint32_t displayID)>;
  // `displayIdOf` names the display a screen shows (0 when unknown); `registry` gets the
  // overlays while they are up.
  AreaSelectionController(std::function<std::uint32_t(QScreen*)> displayIdOf, WindowManager& registry,
                          QObject* parent = nullptr);
  ~AreaSelectionController() override;

  // Without screens the cancel is called at once, before show() returns.
  void show(Completion onComplete, std::function<void()> onCancel);
  // Over these screens only (none: every screen).
  void show(const QList<QScreen*>& screens, Completion onComplete, std::function<void()> onCancel);
  void finish(const RectD& area, std::uint32_t displayID);
  void cancel();

  const std::vector<AreaSelectionView*>& overlays() const { return overlayViews_; }
  // Overlays hidden and waiting to be closed.
  std::size_t retainedCount() const { return retained_.size(); }

 private:
  void hideOverlay();
  void releaseWindows();

  std::function<std::uint32_t(QScreen*)> displayIdOf_;
  WindowManager& registry_;
  std::vector<std::unique_ptr<AreaSelectionView>> overlayWindows_;
  std::vector<AreaSelectionView*> overlayViews_;
  std::vector<std::unique_ptr<AreaSelectionView>> retained_;
  Completion onComplete_;
  std::function<void()> onCancel_;
};

}  // namespace korvane::ui::recording
