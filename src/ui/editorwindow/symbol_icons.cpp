#include "ui/editorwindow/symbol_icons.h"

#include <QAbstractButton>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace korvane::ui {

namespace {

// Symbol name → drawing in the resource.
struct SymbolFile {
  const char* name;
  const char* file;
};

constexpr std::array kSymbols = {
    SymbolFile{"backward.end.fill", ":/icons/backward.end.fill.svg"},
    SymbolFile{"backward.frame.fill", ":/icons/backward.frame.fill.svg"},
    SymbolFile{"play.fill", ":/icons/play.fill.svg"},
    SymbolFile{"pause.fill", ":/icons/pause.fill.svg"},
    SymbolFile{"forward.frame.fill", ":/icons/forward.frame.fill.svg"},
    SymbolFile{"forward.end.fill", ":/icons/forward.end.fill.svg"},
    SymbolFile{"arrow.up.left.and.arrow.down.right", ":/icons/arrow.up.left.and.arrow.down.right.svg"},
    SymbolFile{"arrow.down.right.and.arrow.up.left", ":/icons/arrow.down.right.and.arrow.up.left.svg"},
    SymbolFile{"waveform.and.mic", ":/icons/waveform.and.mic.svg"},
    SymbolFile{"square.and.arrow.up", ":/icons/square.and.arrow.up.svg"},
    SymbolFile{"sidebar.trailing", ":/icons/sidebar.trailing.svg"},
    SymbolFile{"film", ":/icons/film.svg"},
    SymbolFile{"photo", ":/icons/photo.svg"},
    SymbolFile{"chevron.down", ":/icons/chevron.down.svg"},
    SymbolFile{"chevron.right", ":/icons/chevron.right.svg"},
    SymbolFile{"tray.and.arrow.down.fill", ":/icons/tray.and.arrow.down.fill.svg"},
    SymbolFile{"checkmark.circle.fill", ":/icons/checkmark.circle.fill.svg"},
    SymbolFile{"exclamationmark.triangle.fill", ":/icons/exclamationmark.triangle.fill.svg"},
    SymbolFile{"xmark.circle.fill", ":/icons/xmark.circle.fill.svg"},
    SymbolFile{"captions.bubble", ":/icons/captions.bubble.svg"},
};

const char* fileOf(const QString& name) {
  for (const SymbolFile& symbol : kSymbols) {
    if (name == QLatin1String(symbol.name)) return symbol.file;
  }
  return nullptr;
}

}  // namespace

bool hasSymbol(const QString& name) {
  return fileOf(name) != nullptr;
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal ratio) {
  const char* file = fileOf(name);
  if (!file || size <= 0) return {};
  QSvgRenderer renderer{QString::fromLatin1(file)};
  if (!renderer.isValid()) return {};
  const int pixels = qMax(1, qRound(size * ratio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawings are black; keep their coverage and paint it in `color`.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(symbolPixmap(name, size, color, ratio), QIcon::Normal);
    QColor dim = color;
    dim.setAlphaF(color.alphaF() * 0.35);
    icon.addPixmap(symbolPixmap(name, size, dim, ratio), QIcon::Disabled);
  }
  return icon;
}

void setButtonSymbol(QAbstractButton* button, const QString& name, const QColor& color, int size) {
  button->setIcon(symbolIcon(name, color, size));
  button->setIconSize(QSize(size, size));
  button->setProperty("symbolName", name);
}

}  // namespace korvane::ui
