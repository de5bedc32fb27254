#include "render/code_typing_renderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/unicode_characters.h"
#include "render/paint_support.h"

namespace korvane::render {

namespace {

QColor rgb(double r, double g, double b) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

struct Visible {
  codetyping::VisibleTypingState state;
  QString text;  // the typed prefix and the typo, if any
};

// What is shown of the text `elapsed` seconds into typing.
Visible visibleText(const std::string& code, double elapsed, const std::vector<TypingEvent>& schedule) {
  Visible visible;
  visible.state = codetyping::CodeTypingBurstEngine::visibleState(elapsed, schedule);
  const std::vector<std::size_t> bounds = codetyping::characterBoundaries(code);
  const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
  const std::size_t committed =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(0, visible.state.committedLen)));
  const std::size_t bytes = bounds.empty() ? 0 : bounds[committed];
  visible.text = QString::fromUtf8(code.data(), static_cast<qsizetype>(bytes));
  if (visible.state.typoChar) {
    const std::string typo = codetyping::toUtf8(*visible.state.typoChar);
    visible.text += QString::fromUtf8(typo.data(), static_cast<qsizetype>(typo.size()));
  }
  return visible;
}

bool sizeUsable(SizeD size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1.0 && size.height >= 1.0 &&
         size.width < 1.0e5 && size.height < 1.0e5;
}

}  // namespace

CodeThemeColors CodeTypingRenderer::themeColors(CodeEditorTheme theme) {
  switch (theme) {
    case CodeEditorTheme::dark:
      return {rgb(0.11, 0.12, 0.14), rgb(0.15, 0.16, 0.18), rgb(0.78, 0.81, 0.85), rgb(0.35, 0.38, 0.42),
              rgb(0.53, 0.75, 0.96)};
    case CodeEditorTheme::monokai:
      return {rgb(0.15, 0.16, 0.13), rgb(0.19, 0.20, 0.17), rgb(0.97, 0.97, 0.95), rgb(0.35, 0.34, 0.30),
              rgb(0.97, 0.97, 0.95)};
    case CodeEditorTheme::githubDark:
      return {rgb(0.05, 0.07, 0.10), rgb(0.09, 0.11, 0.14), rgb(0.79, 0.84, 0.90), rgb(0.27, 0.33, 0.40),
              rgb(0.53, 0.75, 0.96)};
    case CodeEditorTheme::dracula:
      return {rgb(0.16, 0.16, 0.21), rgb(0.20, 0.20, 0.26), rgb(0.97, 0.97, 0.95), rgb(0.38, 0.38, 0.50),
              rgb(0.97, 0.97, 0.95)};
    case CodeEditorTheme::oneDark:
      return {rgb(0.17, 0.19, 0.23), rgb(0.21, 0.23, 0.27), rgb(0.67, 0.72, 0.79), rgb(0.35, 0.38, 0.43),
              rgb(0.53, 0.75, 0.96)};
  }
  return themeColors(CodeEditorTheme::dark);
}

QColor CodeTypingRenderer::tokenColor(SyntaxTokenType type, CodeEditorTheme theme) {
  // Rows by token type, columns by theme in the order dark, monokai,
  // githubDark, dracula, oneDark.
  struct Row {
    double c[5][3];
  };
  static constexpr Row kRows[] = {
      {{{0.77, 0.56, 0.86}, {0.95, 0.15, 0.45}, {1.00, 0.48, 0.52}, {1.00, 0.47, 0.66}, {0.77, 0.56, 0.86}}},
      {{{0.81, 0.56, 0.33}, {0.90, 0.86, 0.45}, {0.63, 0.83, 1.00}, {0.95, 0.99, 0.48}, {0.59, 0.77, 0.49}}},
      {{{0.42, 0.47, 0.53}, {0.46, 0.44, 0.37}, {0.34, 0.43, 0.53}, {0.38, 0.45, 0.53}, {0.38, 0.42, 0.48}}},
      {{{0.71, 0.80, 0.55}, {0.68, 0.51, 1.00}, {0.47, 0.68, 1.00}, {0.74, 0.58, 0.98}, {0.82, 0.58, 0.40}}},
      {{{0.30, 0.76, 0.77}, {0.40, 0.85, 0.94}, {1.00, 0.48, 0.52}, {0.55, 0.93, 0.99}, {0.90, 0.70, 0.47}}},
      {{{0.86, 0.83, 0.55}, {0.65, 0.89, 0.18}, {0.82, 0.68, 1.00}, {0.31, 0.98, 0.48}, {0.38, 0.70, 0.93}}},
      {{{0.78, 0.81, 0.85}, {0.95, 0.15, 0.45}, {1.00, 0.48, 0.52}, {1.00, 0.47, 0.66}, {0.21, 0.72, 0.75}}},
      {{{0.78, 0.81, 0.85}, {0.97, 0.97, 0.95}, {0.79, 0.84, 0.90}, {0.97, 0.97, 0.95}, {0.67, 0.72, 0.79}}},
  };
  const auto& c = kRows[static_cast<int>(type)].c[static_cast<int>(theme)];
  return rgb(c[0], c[1], c[2]);
}

QColor CodeTypingRenderer::dotColor(int index) {
  switch (index) {
    case 0:
      return rgb(1.00, 0.37, 0.34);
    case 1:
      return rgb(1.00, 0.74, 0.18);
    default:
      return rgb(0.15, 0.79, 0.25);
  }
}

bool CodeTypingRenderer::cursorVisible(double time) {
  return std::fmod(time, 1.06) < 0.53;
}

std::optional<QImage> CodeTypingRenderer::render(const CodeTypingRegionModel& region, double time,
                                                 SizeD outputSize, const std::vector<TypingEvent>& schedule,
                                                 const std::vector<SyntaxToken>& tokens,
                                                 const std::string* displayCode) {
  if (!sizeUsable(outputSize)) return std::nullopt;
  const int W = static_cast<int>(outputSize.width);
  const int H = static_cast<int>(outputSize.height);
  const double s = outputSize.height / 1080.0;
  const double f = region.fontSize * s;
  if (!isDrawableTextSize(f) || !isDrawableTextSize(0.75 * f)) return std::nullopt;

  QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);

  const std::string code = codetyping::validUtf8(displayCode != nullptr ? *displayCode : region.sourceCode);
  const Visible visible = visibleText(code, time - region.startTime, schedule);
  const CodeThemeColors colors = themeColors(region.theme);

  const double T = region.showTitleBar ? 2.5 * f : 0.0;
  const double P = 0.8 * f;
  const double G = region.showLineNumbers ? 3.0 * f : 0.5 * P;
  const double lineHeight = 1.5 * f;
  const double X = G + 0.5 * P;
  const double Y0 = P + T;

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont mainFont = monospacedFont(f, QFont::Normal, &image);
  const QFont smallFont = monospacedFont(0.85 * f, QFont::Normal, &image);
  const QFont titleFont = monospacedFont(0.75 * f, QFont::Normal, &image);
  const QFontMetricsF mainMetrics(mainFont, &image);

  // The window.
  painter.setClipPath(roundedRectPath(QRectF(0, 0, W, H), std::max(0.0, region.cornerRadius * s)));
  painter.fillRect(QRectF(0, 0, W, H), colors.background);

  // The title bar.
  if (region.showTitleBar) {
    painter.fillRect(QRectF(0, 0, W, T), colors.titleBar);
    const double r = 0.35 * f;
    for (int k = 0; k < 3; ++k) {
      QPainterPath dot;
      dot.addEllipse(QPointF(P + r + k * 2.8 * r, T / 2.0), r, r);
      painter.fillPath(dot, dotColor(k));
    }
    if (!region.titleText.empty()) {
      const QString title = QString::fromStdString(codetyping::validUtf8(region.titleText));
      const QFontMetricsF metrics(titleFont, &image);
      painter.setFont(titleFont);
      painter.setPen(colors.lineNumber);
      const double x = (W - metrics.horizontalAdvance(title)) / 2.0;
      const double y = (T - metrics.height()) / 2.0;
      painter.drawText(QPointF(x, y + metrics.ascent()), title);
    }
    QPen separator(grey(0.0, 0.3));
    separator.setWidthF(1.0);
    painter.setPen(separator);
    painter.drawLine(QPointF(0, T), QPointF(W, T));
  }

  // Lines, scrolled so that the last one stays in view.
  const QStringList lines = visible.text.split(QLatin1Char('\n'));
  const int fit = std::max(0, static_cast<int>(std::floor((H - T - 2.0 * P) / lineHeight)));
  const double scroll = lines.size() > fit ? (lines.size() - fit) * lineHeight : 0.0;
  const auto lineTop = [&](qsizetype k) { return Y0 + static_cast<double>(k) * lineHeight - scroll; };

  if (region.showLineNumbers) {
    const QFontMetricsF metrics(smallFont, &image);
    painter.setFont(smallFont);
    painter.setPen(colors.lineNumber);
    for (qsizetype k = 0; k < lines.size(); ++k) {
      const double y = lineTop(k);
      if (y + lineHeight < T) continue;
      if (y > H) break;
      const QString number = QString::number(k + 1);
      painter.drawText(QPointF(G - metrics.horizontalAdvance(number) - 0.3 * P, y + metrics.ascent()),
                       number);
    }
  }

  // The colour of every UTF-16 unit of the text, from the tokens.
  const QString fullText = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
  std::vector<QColor> unitColors(static_cast<std::size_t>(fullText.size()) + 1, colors.text);
  for (const SyntaxToken& token : tokens) {
    if (token.location >= unitColors.size() - 1) continue;  // starts beyond the text
    const std::size_t end = token.location + std::min(token.length, unitColors.size() - 1 - token.location);
    for (std::size_t i = token.location; i < end; ++i) unitColors[i] = tokenColor(token.type, region.theme);
  }
  const auto colorAt = [&](qsizetype offset) {
    return offset >= 0 && static_cast<std::size_t>(offset) < unitColors.size()
               ? unitColors[static_cast<std::size_t>(offset)]
               : colors.text;
  };

  painter.setFont(mainFont);
  qsizetype offset = 0;
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const QString& line = lines[k];
    const double y = lineTop(k);
    if (y + lineHeight < T) {
      offset += line.size() + 1;
      continue;
    }
    if (y > H) break;
    // Runs of one colour, never splitting a surrogate pair.
    double x = X;
    qsizetype i = 0;
    while (i < line.size()) {
      const QColor color = colorAt(offset + i);
      qsizetype j = i;
      while (j < line.size()) {
        if (j > i && colorAt(offset + j) != color) break;
        j += (line[j].isHighSurrogate() && j + 1 < line.size()) ? 2 : 1;
      }
      const QString run = line.mid(i, j - i);
      painter.setPen(color);
      painter.drawText(QPointF(x, y + mainMetrics.ascent()), run);
      x += mainMetrics.horizontalAdvance(run);
      i = j;
    }
    offset += line.size() + 1;
  }

  // The cursor.
  if (cursorVisible(time)) {
    const QSizeF cursorSize(std::max(0.1 * f, 2.0), 1.2 * f);
    std::optional<QPointF> at;
    if (visible.text.isEmpty()) {
      at = QPointF(X, Y0 + 0.1 * f);
    } else {
      const double y = lineTop(lines.size() - 1);
      if (y >= T && y < H) at = QPointF(X + mainMetrics.horizontalAdvance(lines.back()), y + 0.1 * f);
    }
    if (at) painter.fillRect(QRectF(*at, cursorSize), colors.cursor);
  }
  painter.end();
  return image;
}

// --- Cache -------------------------------------------------------------------

struct CodeTypingImageCache::Entry {
  CodeTypingRegionModel region;
  int width = 0;
  int height = 0;
  codetyping::VisibleTypingState state;
  bool cursor = false;
  std::optional<std::string> displayCode;
  std::vector<SyntaxToken> tokens;
  std::optional<QImage> image;
};

CodeTypingImageCache::CodeTypingImageCache(std::size_t capacity)
    : capacity_(std::max<std::size_t>(1, capacity)) {}
CodeTypingImageCache::~CodeTypingImageCache() = default;

std::size_t CodeTypingImageCache::renderCount() const {
  std::lock_guard lock(mutex_);
  return renderCount_;
}

std::optional<QImage> CodeTypingImageCache::render(const CodeTypingRegionModel& region, double time,
                                                   SizeD outputSize, const std::vector<TypingEvent>& schedule,
                                                   const std::vector<SyntaxToken>& tokens,
                                                   const std::string* displayCode) {
  if (!sizeUsable(outputSize)) return std::nullopt;
  const int width = static_cast<int>(outputSize.width);
  const int height = static_cast<int>(outputSize.height);
  const codetyping::VisibleTypingState state =
      codetyping::CodeTypingBurstEngine::visibleState(time - region.startTime, schedule);
  const bool cursor = CodeTypingRenderer::cursorVisible(time);
  const auto matches = [&](const Entry& e) {
    return e.width == width && e.height == height && e.state == state && e.cursor == cursor &&
           e.region == region && e.tokens == tokens &&
           (displayCode == nullptr ? !e.displayCode.has_value() : e.displayCode == *displayCode);
  };
  {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return matches(*e); });
    if (it != entries_.end()) {
      std::shared_ptr<const Entry> found = *it;
      entries_.erase(it);
      entries_.push_back(found);
      return found->image;
    }
  }
  auto entry = std::make_shared<Entry>();
  entry->region = region;
  entry->width = width;
  entry->height = height;
  entry->state = state;
  entry->cursor = cursor;
  if (displayCode != nullptr) entry->displayCode = *displayCode;
  entry->tokens = tokens;
  entry->image = CodeTypingRenderer::render(region, time, outputSize, schedule, tokens, displayCode);
  std::optional<QImage> image = entry->image;
  std::lock_guard lock(mutex_);
  ++renderCount_;
  entries_.push_back(std::move(entry));
  if (entries_.size() > capacity_) entries_.erase(entries_.begin());
  return image;
}

}  // namespace korvane::render
