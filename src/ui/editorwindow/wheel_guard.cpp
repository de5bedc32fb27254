#include "ui/editorwindow/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace korvane::ui {

namespace {

bool editsOnWheel(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) return false;  // scrolling is what it is for
  return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget);
}

// One filter on the application, which sees every widget's events: a control's own filter would
// come after the application has already given it the focus for the wheel.
class WheelEditGuard : public QObject {
 public:
  explicit WheelEditGuard(QWidget* area) : QObject(area), area_(area) {
    qApp->installEventFilter(this);
    for (QWidget* widget : area->findChildren<QWidget*>())
      if (editsOnWheel(widget)) takeNoWheelFocus(widget);
  }
  ~WheelEditGuard() override {
    if (qApp) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Show && type != QEvent::Polish) return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!editsOnWheel(widget) || !area_ || !area_->isAncestorOf(widget)) return false;
    if (type != QEvent::Wheel) {
      // Before the wheel can reach it: the application focuses a control that takes the focus by
      // the wheel before anyone sees the wheel event.
      takeNoWheelFocus(widget);
      return false;
    }
    if (widget->hasFocus()) return false;
    passOn(widget, static_cast<QWheelEvent*>(event));
    return true;
  }

 private:
  static void takeNoWheelFocus(QWidget* widget) {
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
  }

  // The wheel goes to the nearest scroll area around the control. When that does not scroll (none,
  // or at its end) the event stays unaccepted, and the application offers it to the parents.
  static void passOn(QWidget* control, QWheelEvent* event) {
    QAbstractScrollArea* scroll = nullptr;
    for (QWidget* w = control->parentWidget(); w && !scroll && !w->isWindow(); w = w->parentWidget())
      scroll = qobject_cast<QAbstractScrollArea*>(w);
    if (!scroll) {
      event->ignore();
      return;
    }
    QWidget* viewport = scroll->viewport();
    QWheelEvent moved(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                      event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                      event->phase(), event->inverted(), event->source());
    moved.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(viewport, &moved);
    event->setAccepted(moved.isAccepted());
  }

  QPointer<QWidget> area_;
};

// Watches the wheel steps that reach a focused control (the guard passes the others on to the
// scroll area) for the runs they make.
class WheelRunWatch : public QObject {
 public:
  WheelRunWatch(QWidget* area, std::function<void()> begin, std::function<void()> end)
      : QObject(area), area_(area), begin_(std::move(begin)), end_(std::move(end)) {
    pause_.setSingleShot(true);
    pause_.setInterval(kWheelRunPauseMs);
    connect(&pause_, &QTimer::timeout, this, &WheelRunWatch::finish);
    qApp->installEventFilter(this);
  }
  ~WheelRunWatch() override {
    if (qApp) qApp->removeEventFilter(this);
    finish();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut || type == QEvent::Hide) {
      if (running_ && watched == control_.data()) finish();
      return false;
    }
    if (type != QEvent::Wheel || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!editsOnWheel(widget) || !widget->hasFocus() || !area_ || !area_->isAncestorOf(widget)) return false;
    // Before the control takes the step.
    if (running_ && control_ != widget) finish();
    if (!running_) {
      running_ = true;
      control_ = widget;
      if (begin_) begin_();
    }
    pause_.start();
    return false;
  }

 private:
  void finish() {
    if (!running_) return;
    running_ = false;
    control_ = nullptr;
    pause_.stop();
    if (end_) end_();
  }

  QPointer<QWidget> area_;
  std::function<void()> begin_;
  std::function<void()> end_;
  QTimer pause_;
  // The control the open run turns (null once it is gone).
  QPointer<QWidget> control_;
  bool running_ = false;
};

}  // namespace

void guardWheelEdits(QWidget* area) {
  new WheelEditGuard(area);
}

void reportWheelRuns(QWidget* area, std::function<void()> begin, std::function<void()> end) {
  new WheelRunWatch(area, std::move(begin), std::move(end));
}

}  // namespace korvane::ui
