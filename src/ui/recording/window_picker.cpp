#include "ui/recording/window_picker.h"

#include <unistd.h>

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "platform/x11/window_manager.h"
#include "platform/x11/x11_connection.h"
#include "ui/recording/panel_windows.h"

namespace korvane::ui::recording {

// Window titles can hold private text: the picker's lines are debug lines only.
Q_LOGGING_CATEGORY(lcWindowPicker, "korvane.windowpicker", QtWarningMsg)

namespace {

constexpr int kPickerReleaseDelayMs = 500;
const QColor kPickerAccent(10, 132, 255);

QString rectText(const QRectF& r) {
  return QString("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

WindowListSource x11WindowList(WindowManager& registry, std::string displayName) {
  auto connection = std::make_shared<std::unique_ptr<x11::Connection>>();
  return [&registry, displayName, connection]() -> std::vector<WindowUnderCursor> {
    try {
      if (!*connection || (*connection)->broken()) *connection = x11::Connection::open(displayName);
      return x11::listPickableWindows(**connection, static_cast<std::int64_t>(::getpid()),
                                      registry.excludedWindowNumbers());
    } catch (const std::exception&) {
      return {};
    }
  };
}

QString windowLabel(const WindowUnderCursor& window) {
  const QString title = QString::fromStdString(window.title);
  if (window.ownerName.empty()) return title;
  return QString::fromStdString(window.ownerName) + " — " + title;
}

// ---------------------------------------------------------------------------------------------

WindowPickerView::WindowPickerView(QRectF screenFrame, QPixmap backdrop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      screenFrame_(screenFrame),
      backdrop_(std::move(backdrop)) {
  setObjectName("windowPickerOverlay");
  if (backdrop_.isNull())
    setAttribute(Qt::WA_TranslucentBackground);
  else
    setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setGeometry(screenFrame.toRect());
}

void WindowPickerView::drawInstructions(QPainter& p) {
  QFont font("DejaVu Sans");
  font.setPixelSize(16);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const QString text = "Click a window to select it for recording\nPress Escape to cancel";
  const QSizeF size = p.fontMetrics().size(0, text);
  const double cx = width() / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, int(0.6 * 255)));
  p.drawRoundedRect(QRectF(cx - size.width() / 2 - 20, 48, size.width() + 40, size.height() + 24), 12, 12);
  p.setPen(QColor(255, 255, 255, int(0.9 * 255)));
  p.drawText(QRectF(cx - size.width() / 2, 60, size.width(), size.height()), Qt::AlignCenter, text);
}

void WindowPickerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!backdrop_.isNull()) {
    p.drawPixmap(rect(), backdrop_);
  } else {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.fillRect(rect(), QColor(0, 0, 0, int(0.25 * 255)));
  drawInstructions(p);
  if (!highlightedWindowInfo) return;
  const RectD& b = highlightedWindowInfo->bounds;
  const QRectF r(b.x - screenFrame_.x(), b.y - screenFrame_.y(), b.width, b.height);
  if (!backdrop_.isNull()) {
    const qreal ratio = backdrop_.devicePixelRatio();
    p.drawPixmap(r, backdrop_, QRectF(r.topLeft() * ratio, r.size() * ratio));
  } else {
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  QColor stroke = kPickerAccent;
  stroke.setAlphaF(0.8);
  p.setPen(QPen(stroke, 3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), 8, 8);
  QColor fill = kPickerAccent;
  fill.setAlphaF(0.08);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, 6, 6);

  const QString label = windowLabel(*highlightedWindowInfo);
  if (label.isEmpty()) return;
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const QSizeF size = p.fontMetrics().size(Qt::TextSingleLine, label);
  // Above the window's top edge.
  const double x = r.center().x() - size.width() / 2;
  const double y = r.top() - 8 - size.height() - 8;
  p.setBrush(QColor(0, 0, 0, int(0.75 * 255)));
  p.drawRoundedRect(QRectF(x - 12, y, size.width() + 24, size.height() + 8), 8, 8);
  p.setPen(Qt::white);
  p.drawText(QRectF(x, y + 4, size.width(), size.height()), Qt::AlignCenter, label);
}

void WindowPickerView::mousePressEvent(QMouseEvent* event) {
  // A click right after a move comes before the poll has seen the pointer there: the highlight
  // would still be that of the window the pointer left, or none.
  if (onPointer) onPointer((screenFrame_.topLeft() + event->position()).toPoint());
  qCDebug(lcWindowPicker).noquote() << "[WindowPicker] mouseDown screen=" << screen()->name() << " highlight="
                                    << (highlightedWindowInfo ? windowLabel(*highlightedWindowInfo)
                                                              : "<nil>");
  activateWindow();
  if (highlightedWindowInfo && onSelect) onSelect(*highlightedWindowInfo);
}

void WindowPickerView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && onCancel) onCancel();
  event->accept();
}

// ---------------------------------------------------------------------------------------------

WindowPickerController::WindowPickerController(WindowListSource windows, WindowManager& registry,
                                               QObject* parent)
    : QObject(parent), windows_(std::move(windows)), registry_(registry) {
  pollTimer_.setInterval(kPollMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { updateHighlightForAllOverlays(); });
}

WindowPickerController::~WindowPickerController() {
  hideOverlay();
}

void WindowPickerController::show(Completion onComplete, std::function<void()> onCancel) {
  onComplete_ = std::move(onComplete);
  onCancel_ = std::move(onCancel);
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) {
    if (onCancel_) onCancel_();
    return;
  }
  qCDebug(lcWindowPicker).noquote() << "[WindowPicker] show() —" << screens.size() << "screens";
  for (QScreen* screen : screens) {
    auto view = std::make_unique<WindowPickerView>(QRectF(screen->geometry()), overlayBackdrop(screen));
    WindowPickerView* raw = view.get();
    QPointer<WindowPickerController> self(this);
    view->onSelect = [self](const WindowUnderCursor& w) {
      if (self) self->finish(w.windowID, w.title, w.ownerName);
    };
    view->onCancel = [self] {
      if (self) self->cancel();
    };
    view->onPointer = [self](QPoint at) {
      if (self) self->updateHighlightForAllOverlays(at);
    };
    view->setScreen(screen);
    view->setGeometry(screen->geometry());
    view->show();
    qCDebug(lcWindowPicker).noquote() << "[WindowPicker]   created overlay for screen=" << screen->name()
                                      << " screenFrame=" << rectText(screen->geometry());
    new RegistryEntry(raw, registry_);
    overlayViews_.push_back(raw);
    overlayWindows_.push_back(std::move(view));
  }
  focusOverlayUnderPointer(overlayViews_);
  updateHighlightForAllOverlays();
  pollTimer_.start();
}

std::optional<WindowUnderCursor> WindowPickerController::findWindowUnderCursor(QPointF point) const {
  if (!windows_) return std::nullopt;
  return x11::windowAt(windows_(), point.x(), point.y());
}

void WindowPickerController::updateHighlightForAllOverlays(std::optional<QPoint> pointer) {
  const QPoint p = pointer ? *pointer : QCursor::pos();
  std::optional<QRectF> under;
  for (WindowPickerView* view : overlayViews_) {
    if (view->screenFrame().contains(p)) {
      view->highlightedWindowInfo = findWindowUnderCursor(p);
      if (!under) under = view->screenFrame();
    } else {
      view->highlightedWindowInfo.reset();
    }
    view->update();
  }
  if (under == lastCursorFrameLogged_) return;
  qCDebug(lcWindowPicker).noquote() << "[WindowPicker] cursor now on screenFrame="
                                    << (under ? rectText(*under) : QString("<none>")) << " location=" << p;
  lastCursorFrameLogged_ = under;
}

void WindowPickerController::finish(std::uint32_t windowID, const std::string& title,
                                    const std::string& ownerName) {
  Completion done = std::exchange(onComplete_, nullptr);
  onCancel_ = nullptr;
  hideOverlay();
  QTimer::singleShot(0, qApp, [done, windowID, title, ownerName] {
    if (done) done(windowID, title, ownerName);
  });
  QTimer::singleShot(kPickerReleaseDelayMs, this, [this] { releaseWindows(); });
}

void WindowPickerController::cancel() {
  std::function<void()> cancelled = std::exchange(onCancel_, nullptr);
  onComplete_ = nullptr;
  hideOverlay();
  QTimer::singleShot(0, qApp, [cancelled] {
    if (cancelled) cancelled();
  });
  QTimer::singleShot(kPickerReleaseDelayMs, this, [this] { releaseWindows(); });
}

void WindowPickerController::hideOverlay() {
  pollTimer_.stop();
  for (auto& window : overlayWindows_) {
    window->onSelect = nullptr;
    window->onCancel = nullptr;
    window->hide();
    retained_.push_back(std::move(window));
  }
  overlayWindows_.clear();
  overlayViews_.clear();
}

void WindowPickerController::releaseWindows() {
  for (auto& window : retained_) window->close();
  retained_.clear();
}

}  // namespace korvane::ui::recording
