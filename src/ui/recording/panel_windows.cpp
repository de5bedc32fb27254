#include "ui/recording/panel_windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/x11/pickable_windows.h"
#include "platform/x11/workspaces.h"
#include "platform/x11/x11_connection.h"

namespace korvane::ui::recording {

std::int64_t QtAppWindow::windowNumber() const {
  if (!widget_ || !widget_->isVisible() || !widget_->windowHandle()) return 0;
  return static_cast<std::int64_t>(widget_->window()->winId());
}

RegistryEntry::RegistryEntry(QWidget* window, WindowManager& registry)
    : QObject(window), window_(window), registry_(registry), handle_(std::make_shared<QtAppWindow>(window)) {
  window->installEventFilter(this);
  if (window->isVisible()) registerNow();
}

RegistryEntry::~RegistryEntry() {
  unregisterNow();
}

void RegistryEntry::registerNow() {
  const std::int64_t number = handle_->windowNumber();
  if (number <= 0) return;
  if (registeredNumber_ != 0 && registeredNumber_ != number) unregisterNow();
  registry_.registerWindow(handle_);
  registeredNumber_ = number;
}

void RegistryEntry::unregisterNow() {
  if (registeredNumber_ == 0) return;
  // The entry is removed under the number it was registered with (the widget may be gone).
  struct Numbered : AppWindow {
    std::int64_t number;
    explicit Numbered(std::int64_t n) : number(n) {}
    std::int64_t windowNumber() const override { return number; }
  };
  registry_.unregisterWindow(Numbered(registeredNumber_));
  registeredNumber_ = 0;
}

bool RegistryEntry::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) registerNow();
    if (event->type() == QEvent::Hide) unregisterNow();
  }
  return QObject::eventFilter(watched, event);
}

namespace {

// The main thread's own connection for the window hints (Qt's is not ours to use).
x11::Connection* hintConnection() {
  static std::unique_ptr<x11::Connection> connection = []() -> std::unique_ptr<x11::Connection> {
    try {
      return x11::Connection::open();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return connection && !connection->broken() ? connection.get() : nullptr;
}

class AllWorkspaces : public QObject {
 public:
  explicit AllWorkspaces(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      // Before the window is mapped, for the window manager to read as it maps it; and once
      // more after, should the window manager have mapped it already.
      apply();
      QTimer::singleShot(0, this, [this] { apply(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void apply() {
    if (!window_ || !window_->isVisible() || !window_->windowHandle()) return;
    if (QGuiApplication::platformName() != "xcb") return;
    x11::Connection* connection = hintConnection();
    if (!connection) return;
    x11::showOnAllWorkspaces(*connection, static_cast<xcb_window_t>(window_->winId()));
    connection->flush();
  }

  QPointer<QWidget> window_;
};

}  // namespace

void keepOnAllWorkspaces(QWidget* window) {
  if (!window || window->property("onAllWorkspaces").toBool()) return;
  window->setProperty("onAllWorkspaces", true);
  new AllWorkspaces(window);
}

ActivatingPanel::ActivatingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  keepOnAllWorkspaces(this);
}

void ActivatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (shouldActivateOnClick && shouldActivateOnClick()) {
      ++activations_;
      if (!isActiveWindow()) raise();
      QTimer::singleShot(0, this, [this] { activateWindow(); });
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void ActivatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
  QWidget::mouseMoveEvent(event);
}

void ActivatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

bool translucencyWorks() {
  if (QGuiApplication::platformName() != "xcb") return true;
  static const bool composited = [] {
    try {
      const auto connection = x11::Connection::open();
      return x11::compositingManagerRunning(*connection);
    } catch (const std::exception&) {
      return false;
    }
  }();
  return composited;
}

QPixmap overlayBackdrop(QScreen* screen) {
  if (translucencyWorks() || !screen) return {};
  const QRect g = screen->geometry();
  return screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
}

}  // namespace korvane::ui::recording
