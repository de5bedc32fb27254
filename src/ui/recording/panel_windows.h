#pragma once

// What the recording controls' windows share: their entry in the window registry (so that
// recordings leave them out), the floating panel class of the recording panel and the webcam
// preview, and the backdrop of the full-screen picking overlays.

#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/x11/window_manager.h"

class QScreen;

namespace korvane::ui::recording {

// A Qt window as the registry sees it: its number is the X window of the top-level widget
// while the widget is shown.
class QtAppWindow : public AppWindow {
 public:
  explicit QtAppWindow(QWidget* widget) : widget_(widget) {}
  std::int64_t windowNumber() const override;

 private:
  QPointer<QWidget> widget_;
};

// Keeps one window registered while it is shown: registers it on every show (the number
// exists once shown) and unregisters it when it hides or goes.
class RegistryEntry : public QObject {
 public:
  RegistryEntry(QWidget* window, WindowManager& registry);
  ~RegistryEntry() override;
  void registerNow();
  void unregisterNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  WindowManager& registry_;
  std::shared_ptr<QtAppWindow> handle_;
  std::int64_t registeredNumber_ = 0;
};

// Keeps the top-level `window` on every workspace of the desktop (X11), so that switching
// workspaces while recording never leaves the controls behind. Set once; it holds for every
// later show.
void keepOnAllWorkspaces(QWidget* window);

// A frameless floating panel above other windows, on every workspace, that can be dragged by its background.
// A left press brings the application forward (raises and activates the panel) only while
// `shouldActivateOnClick` answers true; the press reaches the panel's controls either way.
class ActivatingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ActivatingPanel(QWidget* parent = nullptr);

  std::function<bool()> shouldActivateOnClick = [] { return true; };
  // How many presses activated the panel (for whoever checks the rule).
  int activations() const { return activations_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint dragOffset_;
  bool dragging_ = false;
  int activations_ = 0;
};

// Whether translucent windows blend with what is under them on `screen`'s display: true
// unless the platform is X11 without a compositing manager.
bool translucencyWorks();

// What an overlay paints under its dimming when translucency does not work: the screen's
// picture as it was when the overlay opened (empty when translucency works).
QPixmap overlayBackdrop(QScreen* screen);

// Gives the keyboard to the picking overlay on the screen under the pointer (the first
// one when the pointer is on none). `overlays` is not empty.
template <class Overlay>
Overlay* focusOverlayUnderPointer(const std::vector<Overlay*>& overlays) {
  const QPoint pointer = QCursor::pos();
  Overlay* key = overlays.front();
  for (Overlay* overlay : overlays)
    if (overlay->screenFrame().contains(pointer)) {
      key = overlay;
      break;
    }
  key->raise();
  key->activateWindow();
  key->setFocus();
  return key;
}

}  // namespace korvane::ui::recording
