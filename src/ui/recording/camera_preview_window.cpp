#include "ui/recording/camera_preview_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include <cstdio>

#include "capture/app_state.h"
#include "platform/x11/window_manager.h"

namespace korvane::ui::recording {

CameraPreviewWindow::CameraPreviewWindow(std::shared_ptr<CameraPreviewSink> frames)
    : frames_(std::move(frames)) {
  setObjectName("cameraPreview");
  setFixedSize(kSide, kSide);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, kSide, kSide), kCornerRadius, kCornerRadius);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
  redraw_.setInterval(33);
  connect(&redraw_, &QTimer::timeout, this, [this] {
    const std::int64_t count = frames_ ? frames_->pictureCount() : 0;
    if (count != lastCount_) {
      lastCount_ = count;
      update();
    }
  });
  redraw_.start();
}

void CameraPreviewWindow::placeOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect v = screen->availableGeometry();
  move(v.right() + 1 - kSide - kMargin, v.bottom() + 1 - kSide - kMargin);
}

void CameraPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.fillRect(rect(), QColor(24, 24, 28));
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  p.setClipPath(clip);
  if (const auto picture = frames_ ? frames_->latest() : std::nullopt) {
    const media::ImageView& view = picture->picture.image;
    const QImage image(view.planes[0], view.width, view.height, view.strides[0], QImage::Format_RGB32);
    // Aspect fill: the picture covers the square, its middle shown.
    const double scale = std::max(double(kSide) / image.width(), double(kSide) / image.height());
    const QSizeF shown(image.width() * scale, image.height() * scale);
    p.drawImage(QRectF(QPointF((kSide - shown.width()) / 2, (kSide - shown.height()) / 2), shown), image);
    ++picturesDrawn_;
  }
  p.setClipping(false);
  p.setPen(QPen(QColor(255, 255, 255, int(0.2 * 255)), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
}

// ---------------------------------------------------------------------------------------------

CameraPreviewWindowPresenter::CameraPreviewWindowPresenter(AppState& state,
                                                           std::shared_ptr<camera::CameraDirectory> cameras,
                                                           WindowManager& registry,
                                                           std::function<void(const std::string&)> log)
    : state_(state),
      cameras_(std::move(cameras)),
      registry_(registry),
      log_(std::move(log)),
      notices_(std::make_unique<QObject>()) {}

CameraPreviewWindowPresenter::~CameraPreviewWindowPresenter() {
  close();
}

void CameraPreviewWindowPresenter::log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

void CameraPreviewWindowPresenter::show(const std::string& deviceID) {
  close();
  const std::optional<camera::CameraDevice> device = cameras_ ? cameras_->camera(deviceID) : std::nullopt;
  if (!device) {
    log("CameraPreview: device not found: " + deviceID);
    return;
  }
  auto recorder = std::make_shared<camera::WebcamMovieRecorder>(log_);
  auto sink = std::make_shared<camera::VideoFanOut>(
      std::vector<std::shared_ptr<VideoSink>>{state_.cameraPreview().frames(), recorder});
  const std::uint64_t number = ++sessionNumber_;
  auto ended = [this, notices = notices_.get(), number](const std::string& why) {
    // On the camera's thread; the presenter stops that thread before it goes.
    QMetaObject::invokeMethod(
        notices, [this, number, why] { cameraEnded(number, why); }, Qt::QueuedConnection);
  };
  try {
    session_ = std::make_unique<camera::WebcamSession>(device->input, sink, std::move(ended));
  } catch (const std::exception& e) {
    log(std::string("CameraPreview: failed to create input: ") + e.what());
    return;
  }
  recorder_ = std::move(recorder);
  cameraName_ = device->name;
  state_.cameraPreview().setMovieRecorder(recorder_);
  window_ = std::make_unique<CameraPreviewWindow>(state_.cameraPreview().frames());
  window_->shouldActivateOnClick = [this] { return state_.cameraPreview().activatesOnClick(); };
  window_->placeOnScreen();
  window_->show();
  new RegistryEntry(window_.get(), registry_);
}

void CameraPreviewWindowPresenter::cameraEnded(std::uint64_t session, const std::string& why) {
  if (session != sessionNumber_ || !session_) return;
  log("CameraPreview: the camera stopped: " + why);
  CameraLoss loss;
  loss.camera = cameraName_;
  if (recorder_)
    if (const auto span = recorder_->pictureSpan()) {
      loss.firstPictureUptimeNs = span->first;
      loss.lastPictureUptimeNs = span->second;
    }
  state_.cameraPreview().reportCameraLost(loss);
}

void CameraPreviewWindowPresenter::close() {
  if (recorder_) recorder_->stopRecording();  // a movie being written is finished first
  if (session_) session_->stop();
  session_.reset();
  if (recorder_ && state_.cameraPreview().movieRecorder() == recorder_)
    state_.cameraPreview().setMovieRecorder(nullptr);
  recorder_.reset();
  if (window_) {
    window_->hide();
    window_.reset();
  }
}

std::shared_ptr<CameraPreviewWindowPresenter> installCameraPreview(
    AppState& state, std::shared_ptr<camera::CameraDirectory> cameras, WindowManager& registry,
    std::function<void(const std::string&)> log) {
  auto presenter =
      std::make_shared<CameraPreviewWindowPresenter>(state, std::move(cameras), registry, std::move(log));
  state.cameraPreview().setPresenter(presenter);
  return presenter;
}

}  // namespace korvane::ui::recording
