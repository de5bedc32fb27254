#include "ui/icons/themed_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace korvane::ui {

namespace {

// Outside a desktop that names one (plain X11 sessions, the offscreen platform), Qt has no
// icon theme and no search path beyond its own: the XDG icon folders are searched, and
// Adwaita stands behind whatever theme there is.
void useDesktopIconThemes() {
  static bool done = false;
  if (done) return;
  done = true;
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                         QStandardPaths::LocateDirectory)) {
    if (!paths.contains(folder)) paths << folder;
  }
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName("hicolor");
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
    QIcon::setFallbackThemeName("Adwaita");
}

QString ownDrawing(const QString& name) {
  const QString file = ":/korvane/icons/" + name + ".svg";
  return QFile::exists(file) ? file : QString();
}

// The picture of the icon at `pixels` square, its coverage painted in `color` when it is
// monochrome.
QImage drawn(const QString& name, int pixels, const QColor& color, IconSource source) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (source) {
    case IconSource::ownDrawing: {
      QSvgRenderer renderer(ownDrawing(name));
      renderer.render(&painter, QRectF(0, 0, pixels, pixels));
      break;
    }
    case IconSource::themeSymbolic:
      painter.drawPixmap(0, 0, QIcon::fromTheme(name + "-symbolic").pixmap(pixels, pixels));
      break;
    case IconSource::theme:
      painter.drawPixmap(0, 0, QIcon::fromTheme(name).pixmap(pixels, pixels));
      return image;  // a coloured icon keeps its colours
    case IconSource::none:
      return image;
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

}  // namespace

IconSource iconSource(const QString& name) {
  useDesktopIconThemes();
  if (QIcon::hasThemeIcon(name + "-symbolic")) return IconSource::themeSymbolic;
  if (!ownDrawing(name).isEmpty()) return IconSource::ownDrawing;
  if (QIcon::hasThemeIcon(name)) return IconSource::theme;
  return IconSource::none;
}

QIcon themedIcon(const QString& name, const QColor& color, int size) {
  const IconSource source = iconSource(name);
  if (source == IconSource::none || size <= 0) return {};
  QColor dim = color;
  dim.setAlphaF(color.alphaF() * 0.35f);
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    const int pixels = qRound(size * ratio);
    QPixmap normal = QPixmap::fromImage(drawn(name, pixels, color, source));
    normal.setDevicePixelRatio(ratio);
    icon.addPixmap(normal, QIcon::Normal);
    QPixmap disabled = QPixmap::fromImage(drawn(name, pixels, dim, source));
    disabled.setDevicePixelRatio(ratio);
    icon.addPixmap(disabled, QIcon::Disabled);
  }
  return icon;
}

void setButtonIcon(QAbstractButton* button, const QString& name, const QColor& color, int size,
                   const QString& fallbackText) {
  const QIcon icon = themedIcon(name, color, size);
  button->setProperty("iconName", name);
  button->setIcon(icon);
  button->setIconSize(QSize(size, size));
  button->setText(icon.isNull() ? fallbackText : QString());
}

void setActionIcon(QAction* action, const QString& name, const QColor& color, int size) {
  action->setProperty("iconName", name);
  action->setIcon(themedIcon(name, color, size));
}

}  // namespace korvane::ui
