#pragma once

// The window picker: dims every screen, follows the pointer 30 times a second and highlights
// the frontmost ordinary window of another application under it, with its owner and title;
// a click picks it, Escape cancels.

#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "platform/x11/pickable_windows.h"

class QScreen;

namespace korvane {
class WindowManager;
}

namespace korvane::ui::recording {

using WindowUnderCursor = x11::PickableWindow;

// The windows a pick may choose from, front first (global coordinates).
using WindowListSource = std::function<std::vector<WindowUnderCursor>()>;

// The windows of the X display (`displayName`, empty: $DISPLAY) that are not this process's
// and not registered in `registry`. An unreachable display lists nothing.
WindowListSource x11WindowList(WindowManager& registry, std::string displayName = {});

// The highlight's label: "owner — title", or the title alone without an owner.
QString windowLabel(const WindowUnderCursor& window);

class WindowPickerView : public QWidget {
  Q_OBJECT

 public:
  WindowPickerView(QRectF screenFrame, QPixmap backdrop);

  std::function<void(const WindowUnderCursor&)> onSelect;
  std::function<void()> onCancel;
  // Told where a click lands (in screen coordinates) before it picks the highlighted window,
  // so that the highlight is that of the click's place and not of the last poll.
  std::function<void(QPoint)> onPointer;
  std::optional<WindowUnderCursor> highlightedWindowInfo;
  const QRectF& screenFrame() const { return screenFrame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void drawInstructions(QPainter& painter);

  QRectF screenFrame_;
  QPixmap backdrop_;
};

// One window pick: exactly one of the callbacks, once, on the event loop after the overlays
// are gone; the overlays close half a second later.
class WindowPickerController : public QObject {
  Q_OBJECT

 public:
  using Completion =
      std::function<void(std::uint32_t windowID, const std::string& title, const std::string& ownerName)>;
  static constexpr int kPollMs = 33;

  WindowPickerController(WindowListSource windows, WindowManager& registry, QObject* parent = nullptr);
  ~WindowPickerController() override;

  // Without screens the cancel is called at once, before show() returns.
  void show(Completion onComplete, std::function<void()> onCancel);
  void finish(std::uint32_t windowID, const std::string& title, const std::string& ownerName);
  void cancel();

  // One poll step: the highlight follows the pointer at `pointer` (default: where it is).
  void updateHighlightForAllOverlays(std::optional<QPoint> pointer = std::nullopt);
  std::optional<WindowUnderCursor> findWindowUnderCursor(QPointF point) const;

  const std::vector<WindowPickerView*>& overlays() const { return overlayViews_; }
  bool isPolling() const { return pollTimer_.isActive(); }

 private:
  void hideOverlay();
  void releaseWindows();

  WindowListSource windows_;
  WindowManager& registry_;
  std::vector<std::unique_ptr<WindowPickerView>> overlayWindows_;
  std::vector<WindowPickerView*> overlayViews_;
  std::vector<std::unique_ptr<WindowPickerView>> retained_;
  Completion onComplete_;
  std::function<void()> onCancel_;
  QTimer pollTimer_;
  std::optional<QRectF> lastCursorFrameLogged_;
};

}  // namespace korvane::ui::recording
