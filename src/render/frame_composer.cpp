#include "render/frame_composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include "model/export_geometry.h"
#include "render/blur.h"
#include "render/paint_support.h"
#include "render/render_queries.h"
#include "render/wallpaper_presets.h"

namespace korvane::render {

namespace {

// Padding of half the frame or more would leave no room for the screen.
constexpr double kMaxPadding = 0.49;
// The background of a wallpaper that names no preset: a dark blue-grey.
constexpr Color kFallbackBackground{0.12, 0.12, 0.15, 1.0};
constexpr double kClickFadeDuration = 0.4;
constexpr std::size_t kBackgroundCacheSize = 4;

double clampedPadding(double padding) {
  if (!(padding > 0.0)) return 0.0;  // NaN too
  return std::min(padding, kMaxPadding);
}

// A radius kept within 0 and half the shorter side of a w × h rectangle.
double clampedRadius(double radius, double w, double h) {
  if (!(radius > 0.0)) return 0.0;
  return std::min(radius, 0.5 * std::max(0.0, std::min(w, h)));
}

// The rectangle's edges rounded to whole pixels and kept inside the target.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  // The rectangle `d` pixels smaller on every side (empty when nothing is left).
  PixelRect inset(int d) const {
    if (width <= 2 * d || height <= 2 * d) return {};
    return {x + d, y + d, width - 2 * d, height - 2 * d};
  }
};
PixelRect toPixels(const RectD& r, int targetWidth, int targetHeight) {
  const int left = std::clamp(static_cast<int>(std::lround(r.minX())), 0, targetWidth);
  const int right = std::clamp(static_cast<int>(std::lround(r.maxX())), 0, targetWidth);
  const int top = std::clamp(static_cast<int>(std::lround(r.minY())), 0, targetHeight);
  const int bottom = std::clamp(static_cast<int>(std::lround(r.maxY())), 0, targetHeight);
  return {left, top, right - left, bottom - top};
}

QImage wrap(const media::ImageView& view) {
  return QImage(view.planes[0], view.width, view.height, view.strides[0], QImage::Format_RGB32);
}
// The webcam's picture keeps its alpha: a filtered copy without the background
// is transparent around the person (opaque pictures have alpha 255).
QImage wrapWithAlpha(const media::ImageView& view) {
  return QImage(view.planes[0], view.width, view.height, view.strides[0],
                QImage::Format_ARGB32_Premultiplied);
}

bool usable(const media::ImageView& view) {
  return view.format == media::ImageView::Format::bgra && view.planes[0] != nullptr && view.width > 0 &&
         view.height > 0 && view.strides[0] >= view.width * 4;
}

// Reads a picture file (a regular file only), premultiplied; a null image
// when it cannot be read.
QImage readPicture(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return {};
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Everything the background with the screen's shadow depends on.
struct BackgroundKey {
  int width = 0;
  int height = 0;
  RectD outputFrame;
  std::string type;
  Color solid;
  Color gradient1;
  Color gradient2;
  std::string picturePath;
  std::string presetID;
  bool shadow = false;
  RectD shadowRect;
  double shadowRadius = 0.0;
  double shadowIntensity = 0.0;
  double shadowSigma = 0.0;

  friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
};

// How much of the pixel whose centre is (x, y) a rounded rectangle covers,
// from its signed distance: 1 inside, 0 outside, a ramp one pixel wide.
double roundedRectCoverage(double x, double y, const RectD& rect, double radius) {
  const double qx = std::fabs(x - rect.midX()) - (0.5 * rect.width - radius);
  const double qy = std::fabs(y - rect.midY()) - (0.5 * rect.height - radius);
  const double ox = std::max(qx, 0.0);
  const double oy = std::max(qy, 0.0);
  const double outside = ox > 0.0 && oy > 0.0 ? std::sqrt(ox * ox + oy * oy) : ox + oy;
  const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

// The webcam's mask and border as coverage (0…255) per pixel of its
// layer, kept while the box stays where it is.
struct WebcamCoverageKey {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  RectD box;
  double radius = 0.0;
  bool border = false;
  double outerRadius = 0.0;
  RectD hole;
  double holeRadius = 0.0;
  friend bool operator==(const WebcamCoverageKey&, const WebcamCoverageKey&) = default;
};
struct WebcamCoverage {
  std::vector<std::uint8_t> mask;  // empty: all covered
  std::vector<std::uint8_t> ring;  // empty: no border
};

class WebcamCoverageCache {
 public:
  std::shared_ptr<const WebcamCoverage> get(const WebcamCoverageKey& key) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& [k, v] : entries_)
        if (k == key) return v;
    }
    auto made = std::make_shared<const WebcamCoverage>(make(key));
    std::lock_guard lock(mutex_);
    entries_.emplace_front(key, made);
    if (entries_.size() > 8) entries_.pop_back();
    return made;
  }

 private:
  static WebcamCoverage make(const WebcamCoverageKey& key) {
    WebcamCoverage coverage;
    const auto level = [](double c) { return static_cast<std::uint8_t>(std::lround(c * 255.0)); };
    const std::size_t count = static_cast<std::size_t>(key.width) * key.height;
    if (key.radius > 0.0) coverage.mask.resize(count);
    if (key.border) coverage.ring.resize(count);
    for (int y = 0; y < key.height; ++y)
      for (int x = 0; x < key.width; ++x) {
        const double cx = key.left + x + 0.5;
        const double cy = key.top + y + 0.5;
        const std::size_t i = static_cast<std::size_t>(y) * key.width + x;
        if (key.radius > 0.0) coverage.mask[i] = level(roundedRectCoverage(cx, cy, key.box, key.radius));
        if (key.border) {
          const double outer = roundedRectCoverage(cx, cy, key.box, key.outerRadius);
          const double inner = key.hole.width > 0.0 && key.hole.height > 0.0
                                   ? roundedRectCoverage(cx, cy, key.hole, key.holeRadius)
                                   : 0.0;
          coverage.ring[i] = level(std::max(outer - inner, 0.0));
        }
      }
    return coverage;
  }

  std::mutex mutex_;
  std::list<std::pair<WebcamCoverageKey, std::shared_ptr<const WebcamCoverage>>> entries_;
};

}  // namespace

// --- Layout -------------------------------------------------------------------

RectD fitRect(double aspectRatio, const RectD& area) {
  const double available = area.height >= 1.0 ? area.width / area.height : area.width;
  double width = 0.0;
  double height = 0.0;
  if (aspectRatio > available) {
    width = area.width;
    height = area.width / aspectRatio;
  } else {
    width = aspectRatio * area.height;
    height = area.height;
  }
  return {area.midX() - width / 2.0, area.midY() - height / 2.0, width, height};
}

FrameLayout computeFrameLayout(const RenderState& state, double time, const AnimatableTransform& transform,
                               SizeD targetSize, SizeD sourceSize, const LayoutOptions& options) {
  const CanvasSettings& canvas = state.canvas;
  FrameLayout layout;
  layout.targetSize = targetSize;
  layout.outputFrame = {0.0, 0.0, targetSize.width, targetSize.height};
  if (options.letterbox) {
    if (const std::optional<double> aspect = ratio(canvas.aspectRatio))
      layout.outputFrame = fitRect(*aspect, layout.outputFrame);
  }
  const RectD& frame = layout.outputFrame;
  const double W = frame.width;
  const double H = frame.height;
  layout.padding = clampedPadding(canvas.backgroundPadding);

  const ExportLayoutFrames frames = computeExportFrames(ExportLayoutInputs{
      .outputSize = {W, H},
      .videoNaturalSize = sourceSize,
      .padding = layout.padding,
      .recordingPositionX = canvas.recordingPositionX,
      .recordingPositionY = canvas.recordingPositionY,
      .recordingOffsetX = clampedRecordingOffsetX(state, canvas.recordingOffsetX),
      .recordingOffsetY = clampedRecordingOffsetY(state, canvas.recordingOffsetY),
      .recordingZoom = canvas.recordingZoom,
      .zoomScale = transform.scale,
      .zoomFocusX = transform.x,
      .zoomFocusY = transform.y,
  });
  const auto place = [&](const RectD& r) { return RectD{frame.x + r.x, frame.y + r.y, r.width, r.height}; };
  layout.screenRect = place(frames.videoRectTopLeft);
  layout.videoFrame = place(frames.zoomedVideoRectTopLeft);

  // The padded area, moved with the screen by the recording position.
  const double padX = layout.padding * W;
  const double padY = layout.padding * H;
  const double fw = layout.screenRect.width;
  const double fh = layout.screenRect.height;
  const double shiftX = 0.5 * std::max(W - fw, 0.0) * canvas.recordingPositionX;
  const double shiftY = 0.5 * std::max(H - fh, 0.0) * canvas.recordingPositionY;
  layout.screenClipRect = {frame.x + padX + shiftX, frame.y + padY + shiftY, W - 2.0 * padX, H - 2.0 * padY};

  const double referenceWidth = options.previewScreenWidth > 0.0 ? options.previewScreenWidth : fw;
  layout.previewScale = referenceWidth > 0.0 ? fw / referenceWidth : 1.0;
  layout.screenCornerRadius = clampedRadius(canvas.windowCornerRadius * layout.previewScale, fw, fh);

  const WebcamSettings& webcam = state.webcam;
  if (webcam.showWebcam) {
    const CameraState camera = cameraState(state, time);
    const double base = camera.size * webcam.webcamSize * std::min(W, H);
    const SizeD box = cameraRectSize(state, time, base);
    layout.webcamFrame = RectD{frame.x + camera.x * (W - box.width),
                               frame.y + (1.0 - camera.y) * (H - box.height), box.width, box.height};
  }
  return layout;
}

FrameLayout computeFrameLayout(const RenderState& state, double time, SizeD targetSize, SizeD sourceSize,
                               const LayoutOptions& options) {
  return computeFrameLayout(state, time, screenTransformAt(state, time), targetSize, sourceSize, options);
}

// --- Per-frame quantities ----------------------------------------------------------

double motionBlurAmount(const AnimatableTransform& current, const AnimatableTransform& previous) {
  return ((std::fabs(current.x - previous.x) + std::fabs(current.y - previous.y)) * 20.0 +
          std::fabs(current.scale - previous.scale) * 10.0) *
         15.0;
}

double motionBlurRadius(double amount) {
  if (!(amount > 1.0)) return 0.0;
  return std::min(amount, 20.0);
}

std::optional<double> webcamSourceTime(const RenderState& state, double time, double webcamDuration) {
  if (!state.webcam.showWebcam || !(webcamDuration > 0.0)) return std::nullopt;
  if (!(time >= state.webcamStartOffsetSec)) return std::nullopt;
  if (!(cameraState(state, time).opacity > 0.0)) return std::nullopt;
  return std::max(0.0, std::min(webcamDuration - 0.01, time - state.webcamStartOffsetSec));
}

// --- Caches ----------------------------------------------------------------------

struct FrameComposer::Caches {
  std::mutex mutex;
  // Most recently used first.
  std::list<std::pair<BackgroundKey, std::shared_ptr<const QImage>>> backgrounds;
  // Decoded pictures by path; a null image for a file that could not be read.
  std::map<std::string, std::shared_ptr<const QImage>> pictures;
  // Cursor pictures scaled to a size: (path, width, height).
  std::map<std::tuple<std::string, int, int>, std::shared_ptr<const QImage>> cursors;
  WebcamCoverageCache webcamCoverage;

  std::shared_ptr<const QImage> picture(const std::string& path) {
    {
      std::lock_guard lock(mutex);
      if (auto found = pictures.find(path); found != pictures.end()) return found->second;
    }
    auto image = std::make_shared<const QImage>(readPicture(path));
    std::lock_guard lock(mutex);
    return pictures.emplace(path, std::move(image)).first->second;
  }

  std::shared_ptr<const QImage> scaledCursor(const std::string& path, int width, int height) {
    const auto key = std::make_tuple(path, width, height);
    {
      std::lock_guard lock(mutex);
      if (auto found = cursors.find(key); found != cursors.end()) return found->second;
    }
    const std::shared_ptr<const QImage> original = picture(path);
    if (original->isNull()) return original;
    auto scaled = std::make_shared<const QImage>(
        original->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    std::lock_guard lock(mutex);
    if (cursors.size() > 64) cursors.clear();
    return cursors.emplace(key, std::move(scaled)).first->second;
  }

  std::shared_ptr<const QImage> background(const BackgroundKey& key) {
    {
      std::lock_guard lock(mutex);
      for (auto it = backgrounds.begin(); it != backgrounds.end(); ++it) {
        if (it->first == key) {
          backgrounds.splice(backgrounds.begin(), backgrounds, it);
          return backgrounds.front().second;
        }
      }
    }
    auto image = std::make_shared<const QImage>(drawBackground(key));
    std::lock_guard lock(mutex);
    backgrounds.emplace_front(key, image);
    if (backgrounds.size() > kBackgroundCacheSize) backgrounds.pop_back();
    return image;
  }

  QImage drawBackground(const BackgroundKey& key);
};

QImage FrameComposer::Caches::drawBackground(const BackgroundKey& key) {
  QImage image(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  const QRectF frame = toQRectF(key.outputFrame);
  {
    QPainter painter(&image);
    painter.setClipRect(frame);
    if (key.type == "color") {
      painter.fillRect(frame, toQColor(key.solid));
    } else if (key.type == "gradient") {
      // From the first colour at the top-left corner to the second at the
      // bottom-right corner.
      QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
      gradient.setColorAt(0.0, toQColor(key.gradient1));
      gradient.setColorAt(1.0, toQColor(key.gradient2));
      painter.fillRect(frame, gradient);
    } else {
      const std::shared_ptr<const QImage> picture =
          key.picturePath.empty() ? nullptr : this->picture(key.picturePath);
      if (picture && !picture->isNull()) {
        // Scaled to cover the frame, its bottom-left corner on the frame's;
        // what overflows is cut at the top or at the right.
        const double scale = std::max(frame.width() / picture->width(), frame.height() / picture->height());
        const double w = picture->width() * scale;
        const double h = picture->height() * scale;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(frame.left(), frame.bottom() - h, w, h), *picture);
      } else if (const WallpaperPreset* preset = findWallpaperPreset(key.presetID)) {
        paintWallpaper(painter, *preset, frame);
      } else {
        painter.fillRect(frame, toQColor(kFallbackBackground));
      }
    }
  }
  if (key.shadow) {
    // The screen's shape in black at the shadow's opacity, a little below
    // the screen, blurred with the frame's edges repeated outwards, then
    // laid over the background.
    const int left = std::clamp(static_cast<int>(std::lround(frame.left())), 0, key.width);
    const int top = std::clamp(static_cast<int>(std::lround(frame.top())), 0, key.height);
    const int right = std::clamp(static_cast<int>(std::lround(frame.right())), left, key.width);
    const int bottom = std::clamp(static_cast<int>(std::lround(frame.bottom())), top, key.height);
    if (right > left && bottom > top) {
      QImage mask(right - left, bottom - top, QImage::Format_Alpha8);
      mask.fill(0);
      {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(toQRectF(key.shadowRect).translated(-left, -top), key.shadowRadius,
                            key.shadowRadius);
        painter.fillPath(path, QColor(0, 0, 0, static_cast<int>(std::lround(key.shadowIntensity * 255.0))));
      }
      gaussianBlur(
          PixelBlock{mask.bits(), mask.width(), mask.height(), static_cast<int>(mask.bytesPerLine()), 1},
          key.shadowSigma);
      for (int y = 0; y < mask.height(); ++y) {
        const std::uint8_t* alpha = mask.constScanLine(y);
        std::uint8_t* row = image.scanLine(top + y) + static_cast<std::size_t>(left) * 4;
        for (int x = 0; x < mask.width(); ++x) {
          const std::uint32_t keep = 255u - alpha[x];
          for (int c = 0; c < 4; ++c) {
            std::uint8_t& v = row[x * 4 + c];
            if (c == 3)
              v = static_cast<std::uint8_t>(alpha[x] + (v * keep + 127) / 255);
            else
              v = static_cast<std::uint8_t>((v * keep + 127) / 255);
          }
        }
      }
    }
  }
  return image;
}

FrameComposer::FrameComposer() : caches_(std::make_unique<Caches>()) {}
FrameComposer::~FrameComposer() = default;

// --- Drawing ---------------------------------------------------------------------

namespace {

// Puts the background back outside the screen's rounded corners, blending
// by how much of each pixel the rounded rectangle covers.
void roundCorners(QImage& target, const QImage& background, const RectD& rect, double radius) {
  if (!(radius > 0.5)) return;
  const int width = target.width();
  const int height = target.height();
  // Each corner square runs from the rectangle's corner to the centre of
  // its circle; (sx, sy) point from the centre towards the corner.
  struct Corner {
    double cx, cy;
    double sx, sy;
  };
  const Corner corners[4] = {
      {rect.minX() + radius, rect.minY() + radius, -1.0, -1.0},
      {rect.maxX() - radius, rect.minY() + radius, 1.0, -1.0},
      {rect.minX() + radius, rect.maxY() - radius, -1.0, 1.0},
      {rect.maxX() - radius, rect.maxY() - radius, 1.0, 1.0},
  };
  for (const Corner& c : corners) {
    const double cornerX = c.cx + c.sx * radius;
    const double cornerY = c.cy + c.sy * radius;
    const int xa = std::clamp(static_cast<int>(std::floor(std::min(c.cx, cornerX))), 0, width);
    const int xb = std::clamp(static_cast<int>(std::ceil(std::max(c.cx, cornerX))), 0, width);
    const int ya = std::clamp(static_cast<int>(std::floor(std::min(c.cy, cornerY))), 0, height);
    const int yb = std::clamp(static_cast<int>(std::ceil(std::max(c.cy, cornerY))), 0, height);
    for (int y = ya; y < yb; ++y) {
      std::uint8_t* row = target.scanLine(y);
      const std::uint8_t* back = background.constScanLine(y);
      const double dy = std::max(0.0, (y + 0.5 - c.cy) * c.sy);
      for (int x = xa; x < xb; ++x) {
        const double dx = std::max(0.0, (x + 0.5 - c.cx) * c.sx);
        if (dx == 0.0 && dy == 0.0) continue;
        const double distance = std::sqrt(dx * dx + dy * dy);
        const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
        if (coverage >= 1.0) continue;
        const auto inside = static_cast<std::uint32_t>(std::lround(coverage * 256.0));
        for (int k = 0; k < 4; ++k) {
          std::uint8_t& v = row[x * 4 + k];
          v = static_cast<std::uint8_t>((v * inside + back[x * 4 + k] * (256u - inside) + 128) >> 8);
        }
      }
    }
  }
}

// Pixels inside the screen's edges that the composer does not copy the
// background into (see compose).
constexpr int kScreenEdge = 2;

// Copies the background into the target, all but the pixels of `keep`
// (which may be empty).
void copyBackground(const FrameTarget& target, const QImage& background, const PixelRect& keep) {
  const std::size_t rowBytes = static_cast<std::size_t>(target.width) * 4;
  for (int y = 0; y < target.height; ++y) {
    std::uint8_t* row = target.data + static_cast<std::size_t>(y) * target.stride;
    const std::uint8_t* from = background.constScanLine(y);
    if (keep.empty() || y < keep.y || y >= keep.y + keep.height) {
      std::memcpy(row, from, rowBytes);
      continue;
    }
    const std::size_t left = static_cast<std::size_t>(keep.x) * 4;
    const std::size_t right = static_cast<std::size_t>(keep.x + keep.width) * 4;
    std::memcpy(row, from, left);
    std::memcpy(row + right, from + right, rowBytes - right);
  }
}

// The means of 2 × 2 pixel squares of `area` (even-sized, inside the
// image), in the image's format, each channel rounded as (a + b + c + d +
// 2) / 4, written into `memory` (resized as needed) and wrapped.
QImage halve(const QImage& image, const QRect& area, std::vector<std::uint32_t>& memory) {
  const int width = area.width() / 2;
  const int height = area.height() / 2;
  memory.resize(static_cast<std::size_t>(width) * height);
  QImage half(reinterpret_cast<uchar*>(memory.data()), width, height, width * 4, image.format());
  // Two channels at a time, each in 16 bits of a 32-bit word: the sums of
  // four levels and the rounding never reach the next channel.
  constexpr std::uint32_t kEven = 0x00FF00FFu;
  constexpr std::uint32_t kRound = 0x00020002u;
  for (int y = 0; y < height; ++y) {
    const uchar* upper = image.constScanLine(area.y() + 2 * y) + static_cast<std::size_t>(area.x()) * 4;
    const uchar* lower = image.constScanLine(area.y() + 2 * y + 1) + static_cast<std::size_t>(area.x()) * 4;
    std::uint32_t* out = memory.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p[4];
      std::memcpy(&p[0], upper + 8 * x, 8);
      std::memcpy(&p[2], lower + 8 * x, 8);
      const std::uint32_t even = (p[0] & kEven) + (p[1] & kEven) + (p[2] & kEven) + (p[3] & kEven) + kRound;
      const std::uint32_t odd = ((p[0] >> 8) & kEven) + ((p[1] >> 8) & kEven) + ((p[2] >> 8) & kEven) +
                                ((p[3] >> 8) & kEven) + kRound;
      out[x] = ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
    }
  }
  return half;
}

// Draws the `source` part of the image scaled into `target`. A picture
// shrunk to less than half is first halved (only the part drawn) until it
// is not, so that smoothing stays a blend of neighbouring pixels and the
// painter does not fall back to reducing the whole picture. The halved
// pictures live in memory kept per thread (two, read one while writing the
// other), so a steady stream of frames allocates nothing.
void drawScaled(QPainter& painter, const QRectF& target, const QImage& image, QRectF source) {
  thread_local std::array<std::vector<std::uint32_t>, 2> scratch;
  std::size_t next = 0;
  QImage reduced;
  const QImage* from = &image;
  while (target.width() < 0.5 * source.width() || target.height() < 0.5 * source.height()) {
    QRect cover = source.toAlignedRect().intersected(from->rect());
    cover.setLeft(cover.left() & ~1);
    cover.setTop(cover.top() & ~1);
    cover.setWidth(cover.width() & ~1);
    cover.setHeight(cover.height() & ~1);
    if (cover.width() < 2 || cover.height() < 2 || from->depth() != 32) break;
    QImage half = halve(*from, cover, scratch[next]);
    next ^= 1;
    source = QRectF((source.x() - cover.x()) / 2.0, (source.y() - cover.y()) / 2.0, source.width() / 2.0,
                    source.height() / 2.0);
    reduced = std::move(half);
    from = &reduced;
  }
  painter.drawImage(target, *from, source);
}

void drawWebcam(WebcamCoverageCache& coverageCache, const FrameTarget& target, const PixelRect& clip,
                const RenderState& state, double time, const media::ImageView& view, const RectD& box) {
  const WebcamSettings& webcam = state.webcam;
  const CameraState camera = cameraState(state, time);
  if (!(camera.opacity > 0.0) || !(box.width > 0.0) || !(box.height > 0.0)) return;
  const double opacity = std::min(camera.opacity, 1.0);

  // The picture fills the box, zoomed, with the focus point at its centre.
  const double w = std::max(view.width, 1);
  const double h = std::max(view.height, 1);
  const double scale = std::max(box.width / w, box.height / h) * std::max(webcam.webcamZoom, 1.0);
  const double sw = w * scale;
  const double sh = h * scale;
  const auto unit = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0); };
  const double fx = unit(clampedWebcamFocusX(state, webcam.webcamFocusX));
  const double fy = unit(clampedWebcamFocusY(state, webcam.webcamFocusY));

  const bool frameless = webcam.webcamFilter == CameraFilter::removeBackground;
  const double sizeFraction = webcam.webcamSize * camera.size;
  double radius = 0.0;
  if (!frameless && sizeFraction < 1.0)
    radius =
        clampedRadius(std::min(box.width, box.height) * webcam.webcamCornerRadius, box.width, box.height);

  // The box's pixels on the frame; the picture is scaled into a layer of
  // their size, then laid on the frame through the rounded mask at the
  // camera's opacity.
  const int left = std::max(static_cast<int>(std::floor(box.minX())), clip.x);
  const int top = std::max(static_cast<int>(std::floor(box.minY())), clip.y);
  const int right = std::min(static_cast<int>(std::ceil(box.maxX())), clip.x + clip.width);
  const int bottom = std::min(static_cast<int>(std::ceil(box.maxY())), clip.y + clip.height);
  if (right <= left || bottom <= top) return;
  QImage layer(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  const QRectF local(box.minX() - left, box.minY() - top, box.width, box.height);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the part of the picture inside the box is drawn.
    const QRectF placed(local.center().x() - sw * fx, local.center().y() - sh * fy, sw, sh);
    const QRectF shown = placed.intersected(local);
    if (!shown.isEmpty()) {
      double sourceLeft = (shown.left() - placed.left()) / scale;
      const double sourceTop = (shown.top() - placed.top()) / scale;
      if (webcam.webcamMirrored) {
        // Flipped left to right over the same area: the box's left edge
        // shows the picture's right part.
        sourceLeft = w - (shown.right() - placed.left()) / scale;
        p.translate(shown.left() + shown.right(), 0.0);
        p.scale(-1.0, 1.0);
      }
      drawScaled(p, shown, wrapWithAlpha(view),
                 QRectF(sourceLeft, sourceTop, shown.width() / scale, shown.height() / scale));
    }
  }

  // The border: the stroke of the box inset by half the line, drawn over
  // the webcam at its own opacity.
  const bool bordered = !frameless && webcam.webcamBorderEnabled && webcam.webcamBorderWidth > 0.0;
  const double line = bordered ? webcam.webcamBorderWidth : 0.0;
  Color borderColor = Color::fromHex(webcam.webcamBorderColorHex);
  borderColor.alpha =
      std::isnan(webcam.webcamBorderOpacity) ? 0.0 : std::clamp(webcam.webcamBorderOpacity, 0.0, 1.0);
  const RectD inset{box.x + line / 2, box.y + line / 2, box.width - line, box.height - line};
  const bool drawBorder = bordered && inset.width > 0.0 && inset.height > 0.0 && borderColor.alpha > 0.0;
  const double middle = clampedRadius(std::max(radius - 0.5 * line, 0.0), inset.width, inset.height);
  const RectD hole{box.x + line, box.y + line, box.width - 2 * line, box.height - 2 * line};
  const double holeRadius = std::max(middle - line / 2, 0.0);
  const double outerRadius = clampedRadius(middle + line / 2, box.width, box.height);
  const std::uint32_t border[4] = {
      static_cast<std::uint32_t>(std::lround(borderColor.blue * borderColor.alpha * 255)),
      static_cast<std::uint32_t>(std::lround(borderColor.green * borderColor.alpha * 255)),
      static_cast<std::uint32_t>(std::lround(borderColor.red * borderColor.alpha * 255)),
      static_cast<std::uint32_t>(std::lround(borderColor.alpha * 255))};

  const std::shared_ptr<const WebcamCoverage> coverage = coverageCache.get(
      {left, top, right - left, bottom - top, box, radius, drawBorder, outerRadius, hole, holeRadius});
  const auto opacityWeight = static_cast<std::uint32_t>(std::lround(opacity * 256.0));

  // Premultiplied "over" with the weight w (0…256) of the source.
  const auto over = [](std::uint8_t* dst, const std::uint32_t* src, std::uint32_t w) {
    std::uint32_t scaled[4];
    for (int c = 0; c < 4; ++c) scaled[c] = (src[c] * w + 128) >> 8;
    const std::uint32_t keep = 255u - scaled[3];
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t t = dst[c] * keep + 128;
      dst[c] = static_cast<std::uint8_t>(scaled[c] + ((t + (t >> 8)) >> 8));
    }
  };
  const int width = right - left;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* src = layer.constScanLine(y - top);
    std::uint8_t* dst =
        target.data + static_cast<std::size_t>(y) * target.stride + static_cast<std::size_t>(left) * 4;
    const std::size_t rowStart = static_cast<std::size_t>(y - top) * width;
    const std::uint8_t* mask = coverage->mask.empty() ? nullptr : coverage->mask.data() + rowStart;
    const std::uint8_t* ring = coverage->ring.empty() ? nullptr : coverage->ring.data() + rowStart;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      if (src[3] > 0) {
        const std::uint32_t m = mask ? mask[x] + (mask[x] >> 7) : 256u;  // 0…256
        const std::uint32_t a = (m * opacityWeight + 128) >> 8;
        if (a == 256 && src[3] == 255) {
          // An opaque pixel at full weight covers the frame's: "over" gives it unchanged.
          std::memcpy(dst, src, 4);
        } else if (a > 0) {
          const std::uint32_t picture[4] = {src[0], src[1], src[2], src[3]};
          over(dst, picture, a);
        }
      }
      if (ring && ring[x] > 0) over(dst, border, ring[x] + (ring[x] >> 7));
    }
  }
}

// The recorded pointer sample in force at a time: the last one at or
// before the telemetry time, the first one before any.
const MouseMoveEvent* pointerSample(const RenderState& state, double time) {
  const RecordedInput& input = *state.recordedInput;
  const std::vector<MouseMoveEvent>& moves = input.mouseMoves;
  if (moves.empty() || !(input.telemetryDuration > 0.0) || !(state.duration > 0.0)) return nullptr;
  if (moves.size() == 1) return &moves.front();
  const double ms = input.telemetryStart + time / state.duration * input.telemetryDuration;
  std::size_t lo = 0;
  std::size_t hi = moves.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (ms >= moves[mid].processTimeMs)
      lo = mid;
    else
      hi = mid - 1;
  }
  return &moves[lo];
}

}  // namespace

std::optional<CursorPlacement> cursorPlacement(const RenderState& state, const FrameLayout& layout,
                                               double time) {
  const CursorSettings& cursor = state.cursor;
  const RecordedInput& recorded = *state.recordedInput;
  if (!cursor.showCursor || recorded.recordingWidth == 0.0 || recorded.recordingHeight == 0.0)
    return std::nullopt;
  const MouseMoveEvent* sample = pointerSample(state, time);
  if (!sample) return std::nullopt;
  CursorPlacement placed;
  const double size = cursor.cursorSize * 24.0 * layout.previewScale;
  placed.tip = layout.pointInVideo((sample->x - recorded.captureOriginX) / recorded.recordingWidth,
                                   (sample->y - recorded.captureOriginY) / recorded.recordingHeight);
  placed.box = {placed.tip.x - size / 12.0, placed.tip.y - size / 12.0, size, size};
  placed.opacity = cursorOpacity(state, time);
  const PointD probe{placed.box.x, placed.box.y + size / 2.0};
  placed.shown = placed.opacity > 0.001 && size >= 1.0 && layout.screenClipRect.contains(probe);
  return placed;
}

ComposedFrame FrameComposer::compose(const RenderState& state, const FrameInput& input,
                                     FrameTarget target) const {
  ComposedFrame result;
  result.transform = screenTransformAt(state, input.time);
  if (target.data == nullptr || target.width <= 0 || target.height <= 0 || target.stride < target.width * 4)
    return result;

  const bool hasScreen = usable(input.screen);
  const SizeD targetSize{static_cast<double>(target.width), static_cast<double>(target.height)};
  // Without a picture the layout (which overlays may still use) is that of
  // a screen of the target's shape.
  const SizeD sourceSize =
      hasScreen ? SizeD{static_cast<double>(input.screen.width), static_cast<double>(input.screen.height)}
                : targetSize;
  result.layout =
      computeFrameLayout(state, input.time, result.transform, targetSize, sourceSize, input.layout);
  const FrameLayout& layout = result.layout;
  const CanvasSettings& canvas = state.canvas;

  // Background with the screen's shadow, drawn once per look and copied.
  BackgroundKey key;
  key.width = target.width;
  key.height = target.height;
  key.outputFrame = layout.outputFrame;
  key.type = canvas.backgroundType;
  if (key.type == "color") {
    key.solid = canvas.backgroundColor;
  } else if (key.type == "gradient") {
    key.gradient1 = canvas.gradientColor1;
    key.gradient2 = canvas.gradientColor2;
  } else {
    if (canvas.customWallpaperPath) key.picturePath = *canvas.customWallpaperPath;
    key.presetID = canvas.wallpaperPresetID;
  }
  key.shadow = hasScreen && canvas.shadowIntensity > 0.0 && layout.padding > 0.0;
  if (key.shadow) {
    key.shadowRect = layout.screenRect;
    key.shadowRect.y += 4.0 * layout.previewScale;
    key.shadowRadius = layout.screenCornerRadius;
    key.shadowIntensity = std::min(canvas.shadowIntensity, 1.0);
    key.shadowSigma = std::max(0.0, canvas.shadowBlur * 0.5 * layout.previewScale);
  }
  const std::shared_ptr<const QImage> background = caches_->background(key);

  // The part of the target the screen covers, and the part of the source
  // that shows there.
  PixelRect pixels;
  QRectF source;
  if (hasScreen && layout.videoFrame.width > 0.0 && layout.videoFrame.height > 0.0) {
    const RectD shown =
        layout.videoFrame
            .intersection(layout.screenCornerRadius > 0.0 ? layout.screenRect : layout.screenClipRect)
            .intersection(layout.outputFrame);
    pixels = toPixels(shown, target.width, target.height);
    const double sx = input.screen.width / layout.videoFrame.width;
    const double sy = input.screen.height / layout.videoFrame.height;
    source = QRectF((pixels.x - layout.videoFrame.x) * sx, (pixels.y - layout.videoFrame.y) * sy,
                    pixels.width * sx, pixels.height * sy);
  }
  const bool drawsScreen = !pixels.empty();

  // The background everywhere the screen does not overwrite: the screen is
  // drawn over its pixels in Source mode. A band of kScreenEdge pixels
  // inside its edges gets the background too, for the edge pixels that the
  // drawing may leave out where the source reaches a fraction of a pixel
  // beyond the picture.
  copyBackground(target, *background, drawsScreen ? pixels.inset(kScreenEdge) : PixelRect{});

  QImage canvasImage(target.data, target.width, target.height, target.stride,
                     QImage::Format_ARGB32_Premultiplied);
  const RectD& frame = layout.outputFrame;

  // The screen: only the part of the source that shows.
  if (drawsScreen) {
    {
      QPainter painter(&canvasImage);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      drawScaled(painter, QRectF(pixels.x, pixels.y, pixels.width, pixels.height), wrap(input.screen),
                 source);
    }
    if (input.previousTransform) {
      const int blur = static_cast<int>(
          std::lround(motionBlurRadius(motionBlurAmount(result.transform, *input.previousTransform))));
      if (blur >= 1)
        horizontalMotionBlur(PixelBlock{target.data, target.width, target.height, target.stride, 4}.sub(
                                 pixels.x, pixels.y, pixels.width, pixels.height),
                             blur);
    }
    roundCorners(canvasImage, *background, layout.screenRect, layout.screenCornerRadius);
  }

  QPainter painter(&canvasImage);
  // An integer clip keeps the painter on its fast paths.
  const PixelRect framePixels = toPixels(frame, target.width, target.height);
  painter.setClipRect(QRect(framePixels.x, framePixels.y, framePixels.width, framePixels.height));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  for (const PlacedImage& placed : input.codeTypingImages) {
    if (placed.image.isNull() || !(placed.opacity > 0.0) || !(placed.rect.width > 0.0) ||
        !(placed.rect.height > 0.0))
      continue;
    painter.setOpacity(std::min(placed.opacity, 1.0));
    drawScaled(painter, toQRectF(placed.rect), placed.image, QRectF(placed.image.rect()));
  }
  painter.setOpacity(1.0);

  if (input.webcam && usable(*input.webcam) && input.includeWebcam && state.webcam.showWebcam &&
      input.time >= state.webcamStartOffsetSec && layout.webcamFrame) {
    drawWebcam(caches_->webcamCoverage, target, framePixels, state, input.time, *input.webcam,
               *layout.webcamFrame);
  }

  // The cursor.
  const CursorSettings& cursor = state.cursor;
  if (input.includeCursor) {
    if (const std::optional<CursorPlacement> placed = cursorPlacement(state, layout, input.time);
        placed && placed->shown) {
      const std::string path = (state.sessionDirectory / "recording" / "cursors" / "arrow.png").string();
      const std::shared_ptr<const QImage> original = caches_->picture(path);
      if (!original->isNull()) {
        const double size = placed->box.width;
        const double scale = size / std::max(original->width(), original->height());
        const int w = std::max(1, static_cast<int>(std::lround(original->width() * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(original->height() * scale)));
        const std::shared_ptr<const QImage> scaled = caches_->scaledCursor(path, w, h);
        // A picture that is not square sits at the bottom of its box.
        const double opacity = placed->opacity;
        painter.setOpacity(opacity < 0.999 ? opacity : 1.0);
        painter.drawImage(QPointF(std::round(placed->box.minX()), std::round(placed->box.maxY() - h)),
                          *scaled);
        painter.setOpacity(1.0);
      }
    }
  }

  // Click effects, also while the cursor is hidden.
  const bool highlight = cursor.clickEffect == "highlight";
  const bool ripple = cursor.clickEffect == "ripple";
  if (highlight || ripple) {
    const double k = layout.previewScale;
    const Color color = cursor.clickEffectColor;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ActiveClick& click : activeClicks(state, input.time, kClickFadeDuration)) {
      const PointD c = layout.pointInVideo(click.nx, click.ny);
      if (!layout.screenClipRect.contains(c)) continue;
      double inner = 0.0;
      double outer = 0.0;
      Color centre = color;
      if (highlight) {
        // A glow that shrinks as the click fades.
        outer = click.fade * cursor.clickEffectSize * k;
        inner = 0.4 * outer;
      } else {
        // A soft-edged disc that grows while it fades.
        const double middle =
            0.5 * (0.5 * click.fade + 1.5 * (1.0 - click.fade)) * cursor.clickEffectSize * k;
        inner = std::max(middle - 2.0 * k, 0.0);
        outer = middle + 2.0 * k;
        centre.alpha = click.fade;
      }
      if (!(outer > 0.0)) continue;
      Color edge = centre;
      edge.alpha = 0.0;
      QRadialGradient gradient(QPointF(c.x, c.y), outer);
      gradient.setColorAt(0.0, toQColor(centre));
      gradient.setColorAt(std::clamp(inner / outer, 0.0, 1.0), toQColor(centre));
      gradient.setColorAt(1.0, toQColor(edge));
      painter.fillRect(QRectF(c.x - outer, c.y - outer, 2.0 * outer, 2.0 * outer), gradient);
    }
  }
  return result;
}

}  // namespace korvane::render
