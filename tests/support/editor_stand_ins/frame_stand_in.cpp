#include "support/editor_stand_ins/frame_stand_in.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "platform/media/frame_grabber.h"
#include "ui/editorwindow/overlay_geometry.h"

namespace korvane::ui {

namespace {
QColor toQColor(const Color& c) {
  return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                          static_cast<float>(c.alpha));
}
}  // namespace

FrameStandIn::FrameStandIn(EditorState& state, QWidget* parent) : FrameView(parent), state_(state) {
  setObjectName("frameStandIn");
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&state_, &EditorState::canvasChanged, this, [this] {
    publishVideoFrame();
    update();
  });
  connect(&state_.clock(), &PlaybackClock::timeChanged, this, &FrameStandIn::requestFrame);
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::videoURL) {
      grabber_.reset();
      grabberFailed_ = false;
      pictureTime_.reset();
      requestFrame();
    }
  });
  requestFrame();
}

FrameStandIn::~FrameStandIn() = default;

void FrameStandIn::requestFrame() {
  if (decodePending_) return;
  decodePending_ = true;
  QTimer::singleShot(0, this, [this] {
    decodePending_ = false;
    decodeFrame();
  });
}

void FrameStandIn::decodeFrame() {
  const auto& url = state_.videoURL();
  if (!url || grabberFailed_) return;
  const double time = state_.clock().currentTime();
  if (pictureTime_ && std::abs(*pictureTime_ - time) < 1e-6) return;
  if (!grabber_) {
    media::FrameGrabber::Options options;
    options.applyRotation = true;
    options.maxWidth = 1280;
    options.maxHeight = 1280;
    auto opened = media::FrameGrabber::open(*url, options);
    if (!opened) {
      grabberFailed_ = true;
      return;
    }
    grabber_ = std::make_unique<media::FrameGrabber>(std::move(*opened));
  }
  auto frame = grabber_->frameAt(time, 0.05, 0.05);
  if (!frame) return;
  QImage image(frame->pixels.data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32);
  picture_ = image.copy();
  pictureTime_ = time;
  publishVideoFrame();
  update();
}

RectD FrameStandIn::videoRect() const {
  const RectD canvas =
      letterboxRect(ratio(state_.aspectRatio()), RectD{0, 0, double(width()), double(height())});
  const double inset = state_.backgroundPadding() * std::min(canvas.width, canvas.height);
  const RectD inner{canvas.x + inset, canvas.y + inset, std::max(0.0, canvas.width - 2 * inset),
                    std::max(0.0, canvas.height - 2 * inset)};
  const double aspect = !picture_.isNull()
                            ? double(picture_.width()) / std::max(1, picture_.height())
                            : state_.recordingWidth() / std::max(1.0, state_.recordingHeight());
  return letterboxRect(aspect, inner);
}

void FrameStandIn::publishVideoFrame() {
  state_.setPreviewVideoFrame(videoRect());
  const RectD canvas =
      letterboxRect(ratio(state_.aspectRatio()), RectD{0, 0, double(width()), double(height())});
  state_.setPreviewOutputFrame(canvas);
}

void FrameStandIn::resizeEvent(QResizeEvent*) {
  publishVideoFrame();
}

void FrameStandIn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.fillRect(rect(), QColor(24, 24, 26));
  const RectD c = letterboxRect(ratio(state_.aspectRatio()), RectD{0, 0, double(width()), double(height())});
  const QRectF canvas(c.x, c.y, c.width, c.height);
  if (state_.backgroundType() == "color") {
    painter.fillRect(canvas, toQColor(state_.backgroundColor()));
  } else {
    QLinearGradient gradient(canvas.topLeft(), canvas.bottomRight());
    gradient.setColorAt(0, toQColor(state_.gradientColor1()));
    gradient.setColorAt(1, toQColor(state_.gradientColor2()));
    painter.fillRect(canvas, gradient);
  }
  const RectD v = videoRect();
  const QRectF video(v.x, v.y, v.width, v.height);
  const double scale = c.width / std::max(1.0, state_.recordingWidth());
  const double radius = std::max(0.0, state_.windowCornerRadius() * scale);
  QPainterPath clip;
  clip.addRoundedRect(video, radius, radius);
  if (state_.shadowIntensity() > 0) {
    for (int i = 6; i >= 1; --i) {
      QPainterPath shadow;
      shadow.addRoundedRect(video.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
      painter.fillPath(shadow, QColor(0, 0, 0, int(10 * state_.shadowIntensity())));
    }
  }
  painter.save();
  painter.setClipPath(clip);
  if (picture_.isNull())
    painter.fillRect(video, QColor(40, 40, 44));
  else
    painter.drawImage(video, picture_);
  painter.restore();
}

void FrameStandIn::unclaimedPress(QMouseEvent* event) {
  const RectD v = videoRect();
  const QPointF p = event->position();
  const bool onVideo = p.x() >= v.x && p.x() < v.x + v.width && p.y() >= v.y && p.y() < v.y + v.height;
  state_.select(InspectorSelection::of(onVideo ? InspectorSelection::Kind::screenRecording
                                               : InspectorSelection::Kind::background));
}

}  // namespace korvane::ui
