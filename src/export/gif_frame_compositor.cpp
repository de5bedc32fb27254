#include "export/gif_frame_compositor.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/media/frame_grabber.h"
#include "render/frame_composer.h"
#include "render/render_queries.h"
#include "render/wallpaper_presets.h"

namespace korvane::exporting {

namespace {

QColor toQColor(const Color& c) {
  return QColor::fromRgbF(
      static_cast<float>(std::clamp(c.red, 0.0, 1.0)), static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
      static_cast<float>(std::clamp(c.blue, 0.0, 1.0)), static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
}

QImage wrap(const media::ImageView& view) {
  return QImage(view.planes[0], view.width, view.height, view.strides[0], QImage::Format_RGB32);
}

void paintBackground(QPainter& painter, const CanvasSettings& canvas, const QRectF& frame) {
  const QColor fallback = QColor::fromRgbF(static_cast<float>(kGifFallbackBackground[0]),
                                           static_cast<float>(kGifFallbackBackground[1]),
                                           static_cast<float>(kGifFallbackBackground[2]));
  // Whatever a colour leaves transparent shows the fallback colour.
  painter.fillRect(frame, fallback);
  if (canvas.backgroundType == "color") {
    painter.fillRect(frame, toQColor(canvas.backgroundColor));
  } else if (canvas.backgroundType == "gradient") {
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0.0, toQColor(canvas.gradientColor1));
    gradient.setColorAt(1.0, toQColor(canvas.gradientColor2));
    painter.fillRect(frame, gradient);
  } else if (const render::WallpaperPreset* preset = render::findWallpaperPreset(canvas.wallpaperPresetID)) {
    render::paintWallpaper(painter, *preset, frame);
  }
}

}  // namespace

// The webcam movie, opened on first use and read onwards.
struct GifFrameCompositor::Webcam {
  std::optional<media::FrameGrabber> grabber;
  bool failed = false;

  std::optional<QImage> pictureAt(const std::filesystem::path& file, double time, int maxSide) {
    if (failed) return std::nullopt;
    if (!grabber) {
      media::FrameGrabber::Options options;
      options.applyRotation = true;
      options.maxWidth = maxSide;
      options.maxHeight = maxSide;
      media::Result<media::FrameGrabber> opened = media::FrameGrabber::open(file, options);
      if (!opened) {
        std::printf("GifExporter: the webcam cannot be read: %s\n", opened.error().message.c_str());
        std::fflush(stdout);
        failed = true;
        return std::nullopt;
      }
      grabber.emplace(std::move(opened).value());
    }
    media::Result<media::VideoFrame> frame = grabber->frameAt(time, 0.5, 0.5);
    if (!frame || frame->empty()) return std::nullopt;
    // Premultiplied: a webcam filtered without its background keeps its transparency.
    const media::ImageView view = media::ImageView::of(*frame);
    return QImage(view.planes[0], view.width, view.height, view.strides[0],
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
  }
};

GifFrameCompositor::GifFrameCompositor(std::shared_ptr<const render::RenderState> state)
    : state_(std::move(state)), webcam_(std::make_unique<Webcam>()) {}

GifFrameCompositor::~GifFrameCompositor() = default;

bool GifFrameCompositor::compose(const media::ImageView& screen, double time, QImage& target) {
  if (screen.width <= 0 || screen.height <= 0 || !screen.planes[0] || target.isNull()) return false;
  const render::RenderState& state = *state_;
  const double W = target.width();
  const double H = target.height();
  const QRectF frame(0, 0, W, H);

  QPainter painter(&target);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintBackground(painter, state.canvas, frame);

  // The screen, fitted into the padded area and zoomed about the transform's
  // point, which keeps its place.
  const double p = std::clamp(
      std::isfinite(state.canvas.backgroundPadding) ? state.canvas.backgroundPadding : 0.0, 0.0, 0.49);
  const RectD padded{W * p, H * p, W - 2.0 * W * p, H - 2.0 * H * p};
  const RectD fitted = render::fitRect(static_cast<double>(screen.width) / screen.height, padded);
  const AnimatableTransform zoom = render::screenTransformAt(state, time);
  const double scale = std::isfinite(zoom.scale) && zoom.scale > 0.0 ? zoom.scale : 1.0;
  const QRectF placed(fitted.x + fitted.width * zoom.x * (1.0 - scale),
                      fitted.y + fitted.height * zoom.y * (1.0 - scale), fitted.width * scale,
                      fitted.height * scale);
  painter.save();
  painter.setClipRect(QRectF(padded.x, padded.y, padded.width, padded.height));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(placed, wrap(screen));
  painter.restore();

  // The webcam square.
  const render::MediaFiles& media = state.media;
  if (state.webcam.showWebcam && media.webcam) {
    const render::CameraState camera = render::cameraState(state, time);
    if (camera.opacity > 0.0) {
      const double side = std::min(W, H) * camera.size * state.webcam.webcamSize;
      const double at = std::min(time, state.duration - 0.01);
      // The picture is read no larger than the frame's shorter side.
      const int maxSide = static_cast<int>(std::clamp(std::min(W, H), 16.0, 4096.0));
      if (side > 0.0) {
        if (std::optional<QImage> picture = webcam_->pictureAt(*media.webcam, at, maxSide)) {
          const double k = side / std::max(picture->width(), picture->height());
          const double left = camera.x * (W - side);
          const double top = (1.0 - camera.y) * (H - side);
          const double w = picture->width() * k;
          const double h = picture->height() * k;
          painter.save();
          painter.setClipRect(QRectF(left, top, side, side));
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          if (camera.opacity < 1.0) painter.setOpacity(camera.opacity);
          painter.drawImage(QRectF(left, top + side - h, w, h), *picture);
          painter.restore();
        }
      }
    }
  }
  return true;
}

}  // namespace korvane::exporting
