#include "ui/editorwindow/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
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

}  // namespace

void guardWheelEdits(QWidget* area) {
  new WheelEditGuard(area);
}

}  // namespace korvane::ui
