#include "render/key_combination_renderer.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "render/paint_support.h"

namespace korvane::render {

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text on a text key: a single space stands for an empty one.
QString capText(const KeyComboKey& key) {
  const std::string text = key.textValue().value_or(std::string());
  return text.empty() ? QStringLiteral(" ") : QString::fromStdString(text);
}

bool finiteRect(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height());
}

// The soft shadow of a filled path, drawn under it: the path's silhouette in
// a layer at the painter's resolution, blurred, laid down at `offset`.
void drawPathShadow(QPainter& painter, const QPainterPath& path, QPointF offset, double blur,
                    const QColor& color) {
  const QTransform& world = painter.worldTransform();
  const double scale = std::max(1e-3, std::sqrt(std::fabs(world.determinant())));
  const double reach = std::max(0.0, blur) * 1.5 + 2.0 / scale;
  const QRectF bounds = path.boundingRect().adjusted(-reach, -reach, reach, reach);
  const int w = static_cast<int>(std::ceil(bounds.width() * scale));
  const int h = static_cast<int>(std::ceil(bounds.height() * scale));
  if (w <= 0 || h <= 0 || static_cast<double>(w) * h > 16.0e6) return;
  QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return;
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.scale(scale, scale);
    lp.translate(-bounds.topLeft());
    lp.fillPath(path, color);
  }
  blurRegion(layer, layer.rect(), blur * scale / 2.0);
  painter.drawImage(bounds.translated(offset), layer);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
  QPen pen(color);
  pen.setWidthF(width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(path, pen);
}

void drawShadedBody(QPainter& painter, const QRectF& rect, const QPainterPath& path, const QColor& fill,
                    const QColor& border) {
  const double h = rect.height();
  painter.save();
  // The shadow falls towards the top edge, as the caps have always shown it.
  drawPathShadow(painter, path, QPointF(0.0, -0.05 * h), 0.12 * h, grey(0.0, 0.45));
  painter.fillPath(path, fill);
  painter.restore();

  painter.save();
  painter.setClipPath(path, Qt::IntersectClip);
  QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
  gradient.setColorAt(0.0, KeyCombinationRenderer::lighter(fill, 0.12));
  gradient.setColorAt(0.55, fill);
  gradient.setColorAt(1.0, KeyCombinationRenderer::darker(fill, 0.12));
  painter.fillRect(rect, gradient);
  painter.restore();

  painter.save();
  strokePath(painter, path, border, std::max(0.025 * h, 0.5));
  painter.restore();
}

void drawGlassBody(QPainter& painter, const QRectF& rect, const QPainterPath& path, const QColor& fill,
                   const QColor& border) {
  const double h = rect.height();
  painter.save();
  drawPathShadow(painter, path, QPointF(0.0, -0.04 * h), 0.18 * h, grey(0.0, 0.3));
  painter.fillPath(path, fill);
  painter.restore();

  painter.save();
  painter.setClipPath(path, Qt::IntersectClip);
  QLinearGradient sheen(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
  sheen.setColorAt(0.0, grey(1.0, 0.3));
  sheen.setColorAt(0.55, grey(1.0, 0.0));
  painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 0.55 * h), sheen);
  painter.restore();

  painter.save();
  strokePath(painter, path, border, std::max(0.022 * h, 0.5));
  painter.restore();
}

void drawLine(QPainter& painter, const QString& text, const QFont& font, double centreX, double top,
              const QColor& color) {
  const QFontMetricsF metrics(font, painter.device());
  const double width = metrics.horizontalAdvance(text);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(QPointF(centreX - width / 2.0, top + metrics.ascent()), text);
}

void drawCap(QPainter& painter, const KeyCombinationRenderer::Cap& cap, KeyComboStyle style,
             const QColor& fill, const KeyCombinationRenderer::Palette& palette) {
  const QRectF& rect = cap.rect;
  const double h = rect.height();
  const QPainterPath path = roundedRectPath(rect, h * KeyCombinationRenderer::cornerRadiusRatio(style));
  switch (style) {
    case KeyComboStyle::skeuomorph:
      drawShadedBody(painter, rect, path, fill, palette.border);
      break;
    case KeyComboStyle::glass:
      drawGlassBody(painter, rect, path, fill, palette.border);
      break;
    case KeyComboStyle::flatLight:
    case KeyComboStyle::flatDark:
      painter.fillPath(path, fill);
      strokePath(painter, path, palette.border, std::max(0.018 * h, 0.5));
      break;
    case KeyComboStyle::outlineLight:
    case KeyComboStyle::outlineDark:
      strokePath(painter, path, palette.border, std::max(0.035 * h, 1.0));
      break;
    case KeyComboStyle::filled:
      painter.fillPath(path, fill);
      break;
    case KeyComboStyle::highContrastLight:
    case KeyComboStyle::highContrastDark:
      painter.fillPath(path, fill);
      strokePath(painter, path, palette.border, std::max(0.08 * h, 2.0));
      break;
  }

  painter.save();
  const QPointF centre = rect.center();
  if (const auto modifier = cap.key.modifierValue()) {
    const QFont glyphFont = systemFont(0.3 * h, QFont::Normal, painter.device());
    const QFont labelFont = systemFont(0.18 * h, QFont::Medium, painter.device());
    const double g = QFontMetricsF(glyphFont, painter.device()).height();
    const double l = QFontMetricsF(labelFont, painter.device()).height();
    const double spacing = 0.04 * h;
    const double glyphTop = centre.y() - (g + spacing + l) / 2.0;
    drawLine(painter, toQString(glyph(*modifier)), glyphFont, centre.x(), glyphTop, palette.text);
    drawLine(painter, toQString(label(*modifier)), labelFont, centre.x(), glyphTop + g + spacing,
             palette.text);
  } else {
    const QFont font = systemFont(0.42 * h, QFont::DemiBold, painter.device());
    const double t = QFontMetricsF(font, painter.device()).height();
    drawLine(painter, capText(cap.key), font, centre.x(), centre.y() - t / 2.0, palette.text);
  }
  painter.restore();
}

}  // namespace

QColor KeyCombinationRenderer::lighter(const QColor& color, double amount) {
  const QColor rgb = color.toRgb();
  return QColor::fromRgbF(static_cast<float>(std::min(1.0, rgb.redF() + amount)),
                          static_cast<float>(std::min(1.0, rgb.greenF() + amount)),
                          static_cast<float>(std::min(1.0, rgb.blueF() + amount)), rgb.alphaF());
}

QColor KeyCombinationRenderer::darker(const QColor& color, double amount) {
  const QColor rgb = color.toRgb();
  return QColor::fromRgbF(static_cast<float>(std::max(0.0, rgb.redF() - amount)),
                          static_cast<float>(std::max(0.0, rgb.greenF() - amount)),
                          static_cast<float>(std::max(0.0, rgb.blueF() - amount)), rgb.alphaF());
}

double KeyCombinationRenderer::cornerRadiusRatio(KeyComboStyle style) {
  switch (style) {
    case KeyComboStyle::outlineLight:
    case KeyComboStyle::outlineDark:
      return 0.20;
    case KeyComboStyle::highContrastLight:
    case KeyComboStyle::highContrastDark:
      return 0.10;
    default:
      return 0.18;
  }
}

KeyCombinationRenderer::Palette KeyCombinationRenderer::palette(const AnnotationModel& a) {
  switch (a.keyComboStyle) {
    case KeyComboStyle::skeuomorph:
    case KeyComboStyle::filled:
      return {colorFromHex(a.keyComboKeyColorHex), colorFromHex(a.keyComboModifierColorHex),
              colorFromHex(a.keyComboTextColorHex), colorFromHex(a.keyComboBorderColorHex)};
    case KeyComboStyle::flatLight:
      return {grey(0.95), grey(0.88), grey(0.10), grey(0.75)};
    case KeyComboStyle::flatDark:
      return {grey(0.20), grey(0.13), grey(0.95), grey(0.32)};
    case KeyComboStyle::outlineLight:
      return {Qt::transparent, Qt::transparent, grey(0.05), grey(0.05)};
    case KeyComboStyle::outlineDark:
      return {Qt::transparent, Qt::transparent, grey(0.97), grey(0.97)};
    case KeyComboStyle::glass:
      return {grey(1.0, 0.18), grey(1.0, 0.10), grey(1.0, 0.95), grey(1.0, 0.40)};
    case KeyComboStyle::highContrastLight:
      return {grey(1.0), grey(0.92), grey(0.0), grey(0.0)};
    case KeyComboStyle::highContrastDark:
      return {grey(0.0), grey(0.10), grey(1.0), grey(1.0)};
  }
  return {};
}

std::vector<KeyCombinationRenderer::Cap> KeyCombinationRenderer::layout(const AnnotationModel& annotation,
                                                                        const QRectF& rect,
                                                                        const QPaintDevice* device) {
  std::vector<Cap> caps;
  if (!finiteRect(rect)) return caps;
  const double h = 0.85 * rect.height();
  if (!isDrawableTextSize(0.18 * h)) return caps;

  std::vector<KeyComboKey> keys = annotation.keyComboKeys;
  if (keys.empty()) keys = {KeyComboKey::modifier(KeyComboKey::Modifier::command), KeyComboKey::text("K")};

  const QFont textFont = systemFont(0.4 * h, QFont::Medium, device);
  const QFont labelFont = systemFont(0.18 * h, QFont::Medium, device);
  const QFont glyphFont = systemFont(0.3 * h, QFont::Medium, device);
  const QFontMetricsF textMetrics(textFont, device);
  const QFontMetricsF labelMetrics(labelFont, device);
  const QFontMetricsF glyphMetrics(glyphFont, device);

  std::vector<double> widths;
  widths.reserve(keys.size());
  double sum = 0.0;
  for (const KeyComboKey& key : keys) {
    double width = 0.0;
    if (const auto modifier = key.modifierValue()) {
      width = std::max(std::ceil(labelMetrics.horizontalAdvance(toQString(label(*modifier)))),
                       std::ceil(glyphMetrics.horizontalAdvance(toQString(glyph(*modifier))))) +
              0.45 * h;
    } else {
      width = std::ceil(textMetrics.horizontalAdvance(capText(key))) + 0.35 * h;
    }
    width = std::max(width, h);
    widths.push_back(width);
    sum += width;
  }

  double gap = 0.08 * h;
  const double gaps = gap * static_cast<double>(keys.size() - 1);
  double total = sum + gaps;
  if (total > 0.0 && rect.width() < total) {
    // Fit the whole row, gaps included: narrower caps keep the gaps; only
    // when the gaps alone do not fit does everything shrink alike.
    const double forCaps = rect.width() - gaps;
    if (forCaps > 0.0) {
      for (double& w : widths) w *= forCaps / sum;
    } else {
      const double k = std::max(0.0, rect.width()) / total;
      for (double& w : widths) w *= k;
      gap *= k;
    }
    total = std::max(0.0, rect.width());
  }

  double left = rect.center().x() - total / 2.0;
  const double top = rect.center().y() - h / 2.0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    caps.push_back({keys[i], QRectF(left, top, widths[i], h)});
    left += widths[i] + gap;
  }
  return caps;
}

void KeyCombinationRenderer::draw(const AnnotationModel& annotation, const QRectF& rect, QPainter& painter) {
  const std::vector<Cap> caps = layout(annotation, rect, painter.device());
  if (caps.empty()) return;
  const Palette colors = palette(annotation);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (const Cap& cap : caps) {
    drawCap(painter, cap, annotation.keyComboStyle,
            cap.key.isModifier() ? colors.modifierFill : colors.textKeyFill, colors);
  }
  painter.restore();
}

}  // namespace korvane::render
