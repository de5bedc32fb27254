#include "ui/inspector/focus_picker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "jobs/job.h"
#include "platform/media/frame_grabber.h"

namespace korvane::ui::inspector {

FocusPicker::FocusPicker(Binding<double> x, Binding<double> y, QWidget* parent)
    : QWidget(parent), x_(std::move(x)), y_(std::move(y)) {
  setObjectName("focusPicker");
  setMinimumSize(120, 68);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(96);
  setCursor(Qt::CrossCursor);
  setToolTip("Click or drag to set where the zoom looks");
}

void FocusPicker::showFrame(const std::optional<std::filesystem::path>& movie, double seconds) {
  if (!movie) return;
  runJob(
      this, "zoom focus picture",
      [file = *movie, seconds]() -> QImage {
        media::FrameGrabber::Options options;
        options.applyRotation = true;
        options.maxWidth = 400;
        options.maxHeight = 225;
        auto grabber = media::FrameGrabber::open(file, options);
        if (!grabber.ok()) return {};
        auto frame = grabber->frameAt(seconds);
        if (!frame.ok()) return {};
        const media::VideoFrame& f = *frame;
        return QImage(f.pixels.data(), f.width, f.height, f.stride, QImage::Format_RGB32).copy();
      },
      [this](JobOutcome<QImage> outcome) {
        if (!outcome.succeeded() || outcome.value->isNull()) return;
        picture_ = std::move(*outcome.value);
        aspect_ = double(picture_.width()) / std::max(1, picture_.height());
        update();
      });
}

QRectF FocusPicker::pictureRect() const {
  const QRectF area = QRectF(rect()).adjusted(76, 1, -1, -1);
  double w = area.width();
  double h = w / aspect_;
  if (h > area.height()) {
    h = area.height();
    w = h * aspect_;
  }
  return QRectF(area.left(), area.top() + (area.height() - h) / 2, w, h);
}

void FocusPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = pictureRect();
  if (picture_.isNull())
    p.fillRect(box, QColor(30, 30, 36));
  else
    p.drawImage(box, picture_);
  p.setPen(QPen(QColor(128, 128, 128, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  const QPointF c(box.left() + std::clamp(x_.get(), 0.0, 1.0) * box.width(),
                  box.top() + std::clamp(y_.get(), 0.0, 1.0) * box.height());
  for (const auto& [colour, width] :
       {std::pair{QColor(0, 0, 0, 160), 3.0}, std::pair{QColor(0x0A, 0x84, 0xFF), 1.5}}) {
    p.setPen(QPen(colour, width));
    p.drawLine(QPointF(c.x() - 9, c.y()), QPointF(c.x() - 3, c.y()));
    p.drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x() + 9, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() - 3));
    p.drawLine(QPointF(c.x(), c.y() + 3), QPointF(c.x(), c.y() + 9));
    p.drawEllipse(c, 6, 6);
  }
}

void FocusPicker::moveTo(QPointF at) {
  const QRectF box = pictureRect();
  if (box.width() <= 0 || box.height() <= 0) return;
  const double fx = std::clamp((at.x() - box.left()) / box.width(), 0.0, 1.0);
  const double fy = std::clamp((at.y() - box.top()) / box.height(), 0.0, 1.0);
  x_.set(fx);
  y_.set(fy);
  update();
}

void FocusPicker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pictureRect().contains(event->position())) return;
  dragging_ = true;
  // Both coordinates and every move of the drag are one edit.
  if (x_.beginDrag) x_.beginDrag();
  moveTo(event->position());
}

void FocusPicker::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) moveTo(event->position());
}

void FocusPicker::mouseReleaseEvent(QMouseEvent*) {
  if (!dragging_) return;
  dragging_ = false;
  if (x_.endDrag) x_.endDrag();
}

}  // namespace korvane::ui::inspector
