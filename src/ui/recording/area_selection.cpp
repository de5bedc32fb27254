#include "ui/recording/area_selection.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/x11/window_manager.h"
#include "ui/recording/panel_windows.h"

namespace korvane::ui::recording {

namespace {

constexpr int kReleaseDelayMs = 500;
const QColor kAccent(10, 132, 255);

QPointF clampTo(QPointF p, QSizeF size) {
  return {std::clamp(p.x(), 0.0, size.width()), std::clamp(p.y(), 0.0, size.height())};
}

// Runs `work` on the event loop, after what runs now.
void post(std::function<void()> work) {
  QTimer::singleShot(0, qApp, std::move(work));
}

}  // namespace

QRectF dragRectangle(QPointF start, QPointF end, QSizeF size) {
  const QPointF a = clampTo(start, size);
  const QPointF b = clampTo(end, size);
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

std::optional<RectD> areaFromDrag(QPointF start, QPointF end, const QRectF& screenFrame) {
  const QRectF r = dragRectangle(start, end, screenFrame.size());
  if (!(r.width() > kMinimumAreaSide && r.height() > kMinimumAreaSide)) return std::nullopt;
  return RectD{screenFrame.x() + r.x(), screenFrame.y() + r.y(), r.width(), r.height()};
}

QString areaSizeLabel(const QRectF& selection) {
  return QString("  %1 × %2  ")
      .arg(static_cast<long long>(std::trunc(selection.width())))
      .arg(static_cast<long long>(std::trunc(selection.height())));
}

// ---------------------------------------------------------------------------------------------

AreaSelectionView::AreaSelectionView(QRectF screenFrame, QPixmap backdrop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      screenFrame_(screenFrame),
      backdrop_(std::move(backdrop)) {
  setObjectName("areaSelectionOverlay");
  if (backdrop_.isNull()) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setGeometry(screenFrame.toRect());
}

std::optional<QRectF> AreaSelectionView::shownSelection() const {
  if (!dragStart_ || !dragCurrent_) return std::nullopt;
  const QRectF r = dragRectangle(*dragStart_, *dragCurrent_, size());
  if (r.width() > 2 && r.height() > 2) return r;
  return std::nullopt;
}

void AreaSelectionView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!backdrop_.isNull()) {
    p.drawPixmap(rect(), backdrop_);
  } else {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.fillRect(rect(), QColor(0, 0, 0, int(0.3 * 255)));
  const std::optional<QRectF> selection = shownSelection();
  if (!selection) {
    drawInstructions(p);
    return;
  }
  const QRectF r = *selection;
  // The hole: the desktop shows undimmed.
  if (!backdrop_.isNull()) {
    p.drawPixmap(r, backdrop_,
                 QRectF(r.topLeft() * backdrop_.devicePixelRatio(), r.size() * backdrop_.devicePixelRatio()));
  } else {
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.fillRect(r, QColor(255, 255, 255, int(0.05 * 255)));
  p.setPen(QPen(kAccent, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (const QPointF corner : {r.bottomLeft(), r.bottomRight(), r.topLeft(), r.topRight()})
    p.drawRoundedRect(QRectF(corner - QPointF(4, 4), QSizeF(8, 8)), 2, 2);

  QFont font("DejaVu Sans Mono");
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const QString label = areaSizeLabel(r);
  const QSizeF textSize = p.fontMetrics().size(Qt::TextSingleLine, label);
  // Under the selection's lower edge, 8 below it.
  const double x = r.center().x() - textSize.width() / 2;
  const double y = r.bottom() + 8;
  p.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
  p.drawRoundedRect(QRectF(x - 4, y - 2, textSize.width() + 8, textSize.height() + 4), 6, 6);
  p.setPen(Qt::white);
  p.drawText(QRectF(x, y, textSize.width(), textSize.height()), Qt::AlignCenter, label);
}

void AreaSelectionView::drawInstructions(QPainter& p) {
  QFont font("DejaVu Sans");
  font.setPixelSize(18);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const QString text = "Drag to select recording area\nPress Escape to cancel";
  const QSizeF size = p.fontMetrics().size(0, text);
  const QPointF c = QRectF(rect()).center();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, int(0.6 * 255)));
  p.drawRoundedRect(QRectF(c.x() - size.width() / 2 - 20, c.y() - size.height() / 2 - 12, size.width() + 40,
                           size.height() + 24),
                    12, 12);
  p.setPen(Qt::white);
  p.drawText(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()),
             Qt::AlignCenter, text);
}

void AreaSelectionView::mousePressEvent(QMouseEvent* event) {
  activateWindow();
  dragStart_ = event->position();
  dragCurrent_ = event->position();
  isDragging_ = true;
  update();
}

void AreaSelectionView::mouseMoveEvent(QMouseEvent* event) {
  if (!isDragging_) return;
  dragCurrent_ = event->position();
  update();
}

void AreaSelectionView::mouseReleaseEvent(QMouseEvent* event) {
  if (!isDragging_) return;
  dragCurrent_ = event->position();
  isDragging_ = false;
  if (dragStart_) {
    if (const std::optional<RectD> area = areaFromDrag(*dragStart_, *dragCurrent_, screenFrame_)) {
      if (onComplete) onComplete(*area);
      return;
    }
  }
  dragStart_.reset();
  dragCurrent_.reset();
  update();
}

void AreaSelectionView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && onCancel) onCancel();
  event->accept();  // other keys mean nothing here
}

// ---------------------------------------------------------------------------------------------

AreaSelectionController::AreaSelectionController(std::function<std::uint32_t(QScreen*)> displayIdOf,
                                                 WindowManager& registry, QObject* parent)
    : QObject(parent), displayIdOf_(std::move(displayIdOf)), registry_(registry) {}

AreaSelectionController::~AreaSelectionController() {
  hideOverlay();
}

void AreaSelectionController::show(Completion onComplete, std::function<void()> onCancel) {
  show({}, std::move(onComplete), std::move(onCancel));
}

void AreaSelectionController::show(const QList<QScreen*>& only, Completion onComplete,
                                   std::function<void()> onCancel) {
  onComplete_ = std::move(onComplete);
  onCancel_ = std::move(onCancel);
  const QList<QScreen*> screens = only.isEmpty() ? QGuiApplication::screens() : only;
  // A Wayland client cannot place its windows: each overlay asks to fill its screen instead.
  const bool wayland = QGuiApplication::platformName().startsWith("wayland");
  if (screens.isEmpty()) {
    if (onCancel_) onCancel_();
    return;
  }
  for (QScreen* screen : screens) {
    const std::uint32_t displayID = displayIdOf_ ? displayIdOf_(screen) : 0;
    auto view = std::make_unique<AreaSelectionView>(QRectF(screen->geometry()), overlayBackdrop(screen));
    AreaSelectionView* raw = view.get();
    QPointer<AreaSelectionController> self(this);
    view->onComplete = [self, displayID](const RectD& area) {
      if (self) self->finish(area, displayID);
    };
    view->onCancel = [self] {
      if (self) self->cancel();
    };
    view->setScreen(screen);
    view->setGeometry(screen->geometry());
    if (wayland)
      view->showFullScreen();
    else
      view->show();
    new RegistryEntry(raw, registry_);
    overlayViews_.push_back(raw);
    overlayWindows_.push_back(std::move(view));
  }
  focusOverlayUnderPointer(overlayViews_);
}

void AreaSelectionController::finish(const RectD& area, std::uint32_t displayID) {
  Completion done = std::exchange(onComplete_, nullptr);
  onCancel_ = nullptr;
  hideOverlay();
  post([done, area, displayID] {
    if (done) done(area, displayID);
  });
  QTimer::singleShot(kReleaseDelayMs, this, [this] { releaseWindows(); });
}

void AreaSelectionController::cancel() {
  std::function<void()> cancelled = std::exchange(onCancel_, nullptr);
  onComplete_ = nullptr;
  hideOverlay();
  post([cancelled] {
    if (cancelled) cancelled();
  });
  QTimer::singleShot(kReleaseDelayMs, this, [this] { releaseWindows(); });
}

void AreaSelectionController::hideOverlay() {
  for (auto& window : overlayWindows_) {
    window->onComplete = nullptr;
    window->onCancel = nullptr;
    window->hide();  // its registry entry goes with the hide
    retained_.push_back(std::move(window));
  }
  overlayWindows_.clear();
  overlayViews_.clear();
}

void AreaSelectionController::releaseWindows() {
  for (auto& window : retained_) window->close();
  retained_.clear();
}

}  // namespace korvane::ui::recording
