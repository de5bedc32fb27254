#include "ui/preview/preview_frame_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace korvane::ui {

PreviewFrameWidget::PreviewFrameWidget(EditorState& state, QWidget* parent)
    : FrameView(parent),
      state_(state),
      renderer_(std::make_unique<preview::PreviewRenderer>()),
      controller_(std::make_unique<preview::PreviewController>(state, *renderer_)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Frames finish on the render thread; show them on the next turn here.
  connect(renderer_.get(), &preview::PreviewRenderer::frameReady, this, qOverload<>(&QWidget::update),
          Qt::QueuedConnection);
  state_.setPreviewView(this);
}

PreviewFrameWidget::~PreviewFrameWidget() {
  // The controller talks to the renderer; the renderer's thread stops last.
  controller_.reset();
  renderer_.reset();
}

void PreviewFrameWidget::paintEvent(QPaintEvent*) {
  // Moved to a screen of another pixel density: the next frames follow it.
  controller_->setPixelRatio(devicePixelRatioF());
  QPainter painter(this);
  const auto frame = renderer_->latestFrame();
  QRegion margins(rect());
  if (frame && !frame->image.isNull()) {
    // The image carries its pixel ratio: it covers framePixels, one image pixel to one screen
    // pixel. It is opaque, so it is copied rather than blended, and only the margins around it
    // are filled (the whole view is repainted for every frame while playing).
    const QPoint at = frame->layers.framePixels.topLeft();
    const QSizeF size = frame->image.deviceIndependentSize();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, frame->image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    margins -= QRect(at, QSize(static_cast<int>(size.width()), static_cast<int>(size.height())));
  }
  for (const QRect& margin : margins) painter.fillRect(margin, Qt::black);
}

void PreviewFrameWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  controller_->setPixelRatio(devicePixelRatioF());
  controller_->setViewSize({static_cast<double>(width()), static_cast<double>(height())});
}

void PreviewFrameWidget::unclaimedPress(QMouseEvent* event) {
  const QPointF at = mapFromGlobal(event->globalPosition());
  controller_->pointerPressed({at.x(), at.y()});
  if (controller_->isDraggingWebcam() && QWidget::mouseGrabber() != this) grabMouse();
}

void PreviewFrameWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  unclaimedPress(event);
}

void PreviewFrameWidget::mouseMoveEvent(QMouseEvent* event) {
  controller_->pointerMoved({event->position().x(), event->position().y()});
}

void PreviewFrameWidget::mouseReleaseEvent(QMouseEvent*) {
  controller_->pointerReleased();
}

}  // namespace korvane::ui
