#include "render/annotation_overlay.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainterPath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>

#include "model/unique_fd.h"
#include "render/key_combination_renderer.h"
#include "render/paint_support.h"

Q_LOGGING_CATEGORY(lcAnnotations, "korvane.render.annotations")

namespace korvane::render {

namespace {

QString toQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool hasArea(const RectD& r) {
  return !r.isEmpty();
}

bool hasText(const std::optional<std::string>& text) {
  return text.has_value() && !text->empty();
}

SizeD frameSize(const QImage& frame) {
  return {static_cast<double>(frame.width()), static_cast<double>(frame.height())};
}

// The pixels whose centres lie inside a rectangle.
QRect pixelRect(const RectD& r) {
  const int left = static_cast<int>(std::lround(r.minX()));
  const int top = static_cast<int>(std::lround(r.minY()));
  const int right = static_cast<int>(std::lround(r.maxX()));
  const int bottom = static_cast<int>(std::lround(r.maxY()));
  return QRect(left, top, right - left, bottom - top);
}

void strokeWith(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
  QPen pen(color);
  pen.setWidthF(std::isfinite(width) ? std::max(0.0, width) : 0.0);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(path, pen);
}

void drawBorder(QPainter& painter, const QRectF& box, const AnnotationModel& a) {
  if (!a.showBorder) return;
  strokeWith(painter, roundedRectPath(box, 4.0), colorFromHex(a.borderColorHex), a.borderWidth);
}

void drawTextAnnotation(QPainter& painter, const AnnotationModel& a, const QRectF& box, SizeD output) {
  drawBorder(painter, box, a);
  const double pixels = annotationFontPixels(a, output);
  if (!isDrawableTextSize(pixels) || a.text.empty()) return;
  QFont font = systemFont(pixels, a.fontWeight == "bold" ? QFont::Bold : QFont::Normal, painter.device());
  font.setItalic(a.textItalic);
  int align = Qt::AlignHCenter;
  if (a.textAlignment == "left") align = Qt::AlignLeft;
  if (a.textAlignment == "right") align = Qt::AlignRight;
  const TextShadow shadow{QPointF(1.0, 1.0), 2.0, grey(0.0, 0.7)};
  drawText(painter, box, align | Qt::AlignTop | Qt::TextWordWrap,
           breakOverlongWords(toQString(a.text), font, box.width(), painter.device()), font,
           colorFromHex(a.textColorHex), &shadow);
}

void drawArrow(QPainter& painter, const AnnotationModel& a, const QRectF& box, const RectD& container) {
  const QPointF start = box.topLeft();
  const QPointF end(start.x() + a.arrowEndX * container.width, start.y() + a.arrowEndY * container.height);
  const double theta = std::atan2(end.y() - start.y(), end.x() - start.x());
  constexpr double head = 12.0;
  constexpr double spread = std::numbers::pi / 6.0;
  QPainterPath path;
  path.moveTo(start);
  path.lineTo(end);
  path.moveTo(end);
  path.lineTo(end - head * QPointF(std::cos(theta - spread), std::sin(theta - spread)));
  path.moveTo(end);
  path.lineTo(end - head * QPointF(std::cos(theta + spread), std::sin(theta + spread)));
  strokeWith(painter, path, colorFromHex(a.strokeColorHex), a.strokeWidth);
}

void drawRectangle(QPainter& painter, const AnnotationModel& a, const QRectF& box) {
  const double inset = a.strokeWidth / 2.0;
  const QRectF r = box.adjusted(inset, inset, -inset, -inset);
  double radius = std::min(std::max(0.0, std::min(r.width(), r.height()) / 2.0), a.rectangleCornerRadius);
  radius = std::max(0.0, radius);
  const QPainterPath path = roundedRectPath(r, radius);
  const QColor fill = colorFromHex(a.fillColorHex);
  if (fill.alphaF() > 0) painter.fillPath(path, fill);
  strokeWith(painter, path, colorFromHex(a.strokeColorHex), a.strokeWidth);
}

void drawCircle(QPainter& painter, const AnnotationModel& a, const QRectF& box) {
  QPainterPath path;
  path.addEllipse(box);
  const QColor fill = colorFromHex(a.fillColorHex);
  if (fill.alphaF() > 0) painter.fillPath(path, fill);
  strokeWith(painter, path, colorFromHex(a.strokeColorHex), a.strokeWidth);
}

void drawImageAnnotation(QPainter& painter, const AnnotationModel& a, const QRectF& box, double time) {
  if (a.imagePath.empty() || box.isEmpty()) return;
  const std::shared_ptr<const QImage> picture = AnnotationImageStore::shared().image(a.imagePath);
  if (!picture || picture->width() <= 0 || picture->height() <= 0) return;
  const QRectF drawn = imageDrawRect(a.imageFitMode, QSizeF(picture->size()), box, a.kenBurnsTransform(time));
  if (!std::isfinite(drawn.width()) || !std::isfinite(drawn.height())) return;

  painter.save();
  const double corner = std::max(0.0, a.imageCornerRadius);
  painter.setClipPath(roundedRectPath(box, corner), Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (a.imageShadowEnabled && a.imageShadowOpacity > 0) {
    // The shadow shows only inside the box, e.g. in the bands fit leaves free.
    const double blur = std::max(0.0, a.imageShadowBlur);
    const QPointF offset(0.0, 0.2 * blur);
    const double reach = 1.5 * blur + 2.0;
    const QRectF area = box.adjusted(-reach, -reach, reach, reach);
    const int w = static_cast<int>(std::ceil(area.width()));
    const int h = static_cast<int>(std::ceil(area.height()));
    if (w > 0 && h > 0 && static_cast<double>(w) * h < 64.0e6) {
      QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::transparent);
      {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.drawImage(drawn.translated(-area.topLeft() - offset), *picture);
        lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        lp.fillRect(layer.rect(), grey(0.0, std::min(1.0, a.imageShadowOpacity)));
      }
      blurRegion(layer, layer.rect(), blur / 2.0);
      painter.drawImage(area.topLeft() + offset, layer);
    }
  }
  painter.drawImage(drawn, *picture);
  painter.restore();
}

}  // namespace

// --- Geometry ------------------------------------------------------------------

RectD annotationContainer(LayerParent parent, SizeD output, const OverlayGeometry& geometry) {
  if (parent == LayerParent::video && hasArea(geometry.videoFrame) && hasArea(geometry.screenRect))
    return geometry.videoFrame.standardized();
  return {0.0, 0.0, output.width, output.height};
}

RectD annotationRect(const AnnotationModel& a, SizeD output, const OverlayGeometry& geometry) {
  const RectD c = annotationContainer(a.parent, output, geometry);
  return {c.x + a.x * c.width, c.y + a.y * c.height, a.width * c.width, a.height * c.height};
}

std::optional<RectD> annotationClip(const AnnotationModel& a, const OverlayGeometry& geometry) {
  if (a.parent == LayerParent::video && hasArea(geometry.videoFrame) && hasArea(geometry.screenRect))
    return geometry.screenRect.standardized();
  return std::nullopt;
}

double annotationFontPixels(const AnnotationModel& a, SizeD output) {
  return a.fontSize * output.height / 800.0;
}

QRectF imageDrawRect(ImageFitMode mode, QSizeF imageSize, const QRectF& box,
                     const KenBurnsTransform& kenBurns) {
  const double k = std::max(kenBurns.scale, 0.01);
  const double a = imageSize.width() / imageSize.height();
  const double b = box.width() / box.height();
  QSizeF fitted = box.size();
  switch (mode) {
    case ImageFitMode::fit:
      fitted = a > b ? QSizeF(box.width(), box.width() / a) : QSizeF(box.height() * a, box.height());
      break;
    case ImageFitMode::fill:
      fitted = a > b ? QSizeF(box.height() * a, box.height()) : QSizeF(box.width(), box.width() / a);
      break;
    case ImageFitMode::stretch:
      break;
  }
  const QSizeF drawn = fitted * k;
  // The focus point of the picture sits at the box's centre.
  return QRectF(box.center().x() - kenBurns.focusX * drawn.width(),
                box.center().y() - kenBurns.focusY * drawn.height(), drawn.width(), drawn.height());
}

// --- Effects ---------------------------------------------------------------------

void applyAnnotationEffects(QImage& frame, const std::vector<AnnotationModel>& annotations, double time,
                            const OverlayGeometry& geometry) {
  if (frame.isNull()) return;
  const SizeD output = frameSize(frame);
  for (const AnnotationModel& a : annotations) {
    if (!(a.startTime <= time && time < a.endTime)) continue;
    if (a.type != EditorAnnotationType::highlight && a.type != EditorAnnotationType::spotlight &&
        a.type != EditorAnnotationType::blur)
      continue;
    RectD rect = annotationRect(a, output, geometry).standardized();
    if (a.parent == LayerParent::video) rect = rect.intersection(geometry.screenRect.standardized());
    if (!(rect.width > 0) || !(rect.height > 0)) continue;

    switch (a.type) {
      case EditorAnnotationType::highlight: {
        const QColor color = colorFromHex(a.fillColorHex);
        if (color.alpha() == 0) break;
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.fillRect(toQRectF(rect), color);
        break;
      }
      case EditorAnnotationType::spotlight: {
        const RectD dim = a.parent == LayerParent::video ? geometry.screenRect.standardized()
                                                         : RectD{0.0, 0.0, output.width, output.height};
        const RectD hole = rect.intersection(dim);
        const bool hasHole = hole.width > 0 && hole.height > 0;
        const double radius =
            hasHole
                ? std::max(0.0, std::min(a.spotlightCornerRadius, std::min(hole.width, hole.height) * 0.5))
                : 0.0;
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(toQRectF(dim));
        if (hasHole) path.addPath(roundedRectPath(toQRectF(hole), radius));
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, colorFromHex(a.spotlightDimColorHex));
        if (!a.fillColorHex.empty() && hasHole) {
          const QColor fill = colorFromHex(a.fillColorHex);
          if (fill.alpha() > 0) painter.fillPath(roundedRectPath(toQRectF(hole), radius), fill);
        }
        break;
      }
      case EditorAnnotationType::blur:
        blurRegion(frame, pixelRect(rect), a.blurRadius);
        break;
      default:
        break;
    }
  }
}

// --- Drawn overlay -------------------------------------------------------------------

void drawAnnotation(QPainter& painter, const AnnotationModel& a, double time, SizeD output,
                    const OverlayGeometry& geometry) {
  const double alpha = a.opacity(time);
  if (!(alpha > 0.0)) return;
  const RectD container = annotationContainer(a.parent, output, geometry);
  const QRectF box = toQRectF(annotationRect(a, output, geometry));
  painter.save();
  painter.setOpacity(alpha);
  if (const auto clip = annotationClip(a, geometry)) painter.setClipRect(toQRectF(*clip), Qt::IntersectClip);
  switch (a.type) {
    case EditorAnnotationType::text:
      drawTextAnnotation(painter, a, box, output);
      break;
    case EditorAnnotationType::arrow:
      drawArrow(painter, a, box, container);
      break;
    case EditorAnnotationType::rectangle:
      drawRectangle(painter, a, box);
      break;
    case EditorAnnotationType::circle:
      drawCircle(painter, a, box);
      break;
    case EditorAnnotationType::blur:
      drawBorder(painter, box, a);
      break;
    case EditorAnnotationType::spotlight:
    case EditorAnnotationType::highlight:
      break;
    case EditorAnnotationType::keyCombination:
      KeyCombinationRenderer::draw(a, box, painter);
      break;
    case EditorAnnotationType::image:
      drawImageAnnotation(painter, a, box, time);
      break;
  }
  painter.restore();
}

BadgeLayout keystrokeBadgeLayout(const std::string& text, SizeD output, const QPaintDevice* device) {
  BadgeLayout layout;
  layout.fontPixels = 0.028 * output.height;
  if (!isDrawableTextSize(layout.fontPixels)) return layout;
  const double f = layout.fontPixels;
  const QFontMetricsF metrics(monospacedFont(f, QFont::Medium, device), device);
  const double tw = metrics.horizontalAdvance(toQString(text));
  const double th = metrics.height();
  const QSizeF box(tw + 1.6 * f, th + 0.8 * f);
  layout.box = QRectF(
      QPointF((output.width - box.width()) / 2.0, output.height - box.height() - 0.04 * output.height), box);
  layout.textRect = QRectF(layout.box.x() + 0.8 * f, layout.box.y() + 0.4 * f, tw, th);
  return layout;
}

BadgeLayout keystrokeBadgeClearOf(BadgeLayout badge, const QRectF& captionBox, SizeD output) {
  if (!badge.box.intersects(captionBox)) return badge;
  const double up = badge.box.bottom() - (captionBox.top() - 0.008 * output.height);
  badge.box.translate(0, -up);
  badge.textRect.translate(0, -up);
  return badge;
}

std::optional<CaptionLayout> captionLayout(const std::string& text, const CaptionStyle& style, SizeD output,
                                           const QPaintDevice* device) {
  CaptionLayout layout;
  layout.fontPixels = style.transcriptFontSize * output.height;
  if (!isDrawableTextSize(layout.fontPixels)) return std::nullopt;
  const double f = layout.fontPixels;
  const QFont font = systemFont(f, QFont::Medium, device);
  const QFontMetricsF metrics(font, device);
  const double maxWidth = 0.8 * output.width;
  const QRectF measured =
      metrics.boundingRect(QRectF(0, 0, maxWidth, output.height), Qt::TextWordWrap | Qt::AlignLeft,
                           breakOverlongWords(toQString(text), font, maxWidth, device));
  const double tw = measured.width();
  const double th = measured.height();
  const QSizeF box(tw + 1.4 * f, th + 0.7 * f);
  layout.box = QRectF(QPointF(style.transcriptPositionX * output.width - box.width() / 2.0,
                              style.transcriptPositionY * output.height - box.height() / 2.0),
                      box);
  layout.textRect = QRectF(layout.box.x() + 0.7 * f, layout.box.y() + 0.35 * f, maxWidth, th);
  layout.cornerRadius = style.transcriptBackgroundCornerRadius * box.height() / 2.0;
  return layout;
}

void renderAnnotations(const std::vector<AnnotationModel>& annotations, double time,
                       const std::optional<std::string>& keystrokeText,
                       const std::optional<std::string>& captionText, const CaptionStyle& captionStyle,
                       QImage& frame, const OverlayGeometry& geometry) {
  if (frame.isNull()) return;
  if (annotations.empty() && !hasText(keystrokeText) && !hasText(captionText)) return;
  const SizeD output = frameSize(frame);
  QPainter painter(&frame);
  if (!painter.isActive()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  for (const AnnotationModel& a : annotations) drawAnnotation(painter, a, time, output, geometry);

  const std::optional<CaptionLayout> caption =
      hasText(captionText) ? captionLayout(*captionText, captionStyle, output, &frame) : std::nullopt;
  if (hasText(keystrokeText)) {
    BadgeLayout badge = keystrokeBadgeLayout(*keystrokeText, output, &frame);
    // The badge never hides under the caption.
    if (caption) badge = keystrokeBadgeClearOf(badge, caption->box, output);
    if (isDrawableTextSize(badge.fontPixels)) {
      painter.save();
      painter.fillPath(roundedRectPath(badge.box, badge.box.height() / 2.0), grey(0.0, 0.7));
      painter.restore();
      drawText(painter, badge.textRect, Qt::AlignLeft | Qt::AlignTop, toQString(*keystrokeText),
               monospacedFont(badge.fontPixels, QFont::Medium, &frame), Qt::white);
    }
  }

  if (caption) {
    QColor background = colorFromHex(captionStyle.transcriptBackgroundColorHex);
    background.setAlphaF(static_cast<float>(std::clamp(captionStyle.transcriptBackgroundOpacity, 0.0, 1.0)));
    painter.save();
    painter.fillPath(roundedRectPath(caption->box, caption->cornerRadius), background);
    painter.restore();
    const TextShadow shadow{QPointF(1.0, 1.0), 2.0, grey(0.0, 0.4)};
    const QFont font = systemFont(caption->fontPixels, QFont::Medium, &frame);
    drawText(painter, caption->textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             breakOverlongWords(toQString(*captionText), font, caption->textRect.width(), &frame), font,
             colorFromHex(captionStyle.transcriptTextColorHex), &shadow);
  }
}

// --- Pictures ------------------------------------------------------------------------

AnnotationImageStore& AnnotationImageStore::shared() {
  static AnnotationImageStore store;
  return store;
}

std::size_t AnnotationImageStore::decodeCount() const {
  std::lock_guard lock(mutex_);
  return decodeCount_;
}

QImage readAnnotationPicture(const std::string& path, std::string* problem) {
  const auto fail = [&](std::string reason) {
    if (problem) *problem = std::move(reason);
    return QImage();
  };
  if (path.empty()) return fail("no file chosen");
  if (!std::filesystem::path(path).is_absolute()) return fail("not an absolute path");
  // Followed through links; a FIFO or a device opens without waiting and is
  // refused by the check on what was opened.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > AnnotationImageStore::kMaxFileBytes)
    return fail("file too large");
  QByteArray data;
  data.resize(static_cast<qsizetype>(info.st_size));
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + done, static_cast<std::size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    done += n;
  }
  data.resize(done);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize pictureSize = reader.size();
  if (!pictureSize.isValid() && !reader.canRead()) return fail("not a picture");
  const auto tooLarge = [](QSize size) {
    return static_cast<long long>(size.width()) * size.height() > AnnotationImageStore::kMaxPixels;
  };
  if (pictureSize.isValid() && tooLarge(pictureSize)) return fail("picture too large");
  QImage picture = reader.read();
  if (picture.isNull()) return fail(reader.errorString().toStdString());
  if (tooLarge(picture.size())) return fail("picture too large");
  return picture;
}

std::shared_ptr<const QImage> AnnotationImageStore::image(const std::string& path) {
  namespace fs = std::filesystem;
  // What the file is now, through a link as readAnnotationPicture() reads it.
  std::error_code error;
  long long size = -1;
  long long modified = 0;
  if (!path.empty() && fs::is_regular_file(fs::status(path, error)) && !error) {
    size = static_cast<long long>(fs::file_size(path, error));
    if (!error)
      modified = static_cast<long long>(fs::last_write_time(path, error).time_since_epoch().count());
    if (error) size = -1;
  }

  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (size >= 0 && it != entries_.end() && it->second.size == size && it->second.modified == modified)
      return it->second.image;
  }

  std::string problem;
  const QImage picture = readAnnotationPicture(path, &problem);
  std::shared_ptr<const QImage> decoded;
  if (!picture.isNull())
    decoded = std::make_shared<const QImage>(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  std::lock_guard lock(mutex_);
  ++decodeCount_;
  entries_[path] = Entry{size, modified, decoded};
  if (!decoded && reported_.insert(path).second)
    qCWarning(lcAnnotations).noquote()
        << "AnnotationOverlay: cannot draw picture" << QString::fromStdString(path) << ":"
        << QString::fromStdString(problem);
  return decoded;
}

}  // namespace korvane::render
