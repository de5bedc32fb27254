#pragma once

// The icons of small buttons and menu items, by freedesktop icon names ("zoom-in",
// "audio-volume-muted", "go-up", ...) from the desktop's icon theme, with Adwaita behind a
// theme that lacks one; names the naming has no entry for ("annotation-arrow", ...) are our own
// drawings in data/icons. Monochrome (symbolic) icons are drawn in the colour asked for, so
// they read on the dark windows whatever colour the theme drew them in. Main thread only.

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QAction;

namespace korvane::ui {

// Where an icon came from.
enum class IconSource { none, themeSymbolic, theme, ownDrawing };

// The icon of `name` in `color` (its disabled form dimmed), at `size` device-independent
// pixels. An empty icon when neither the theme nor our drawings have it.
QIcon themedIcon(const QString& name, const QColor& color, int size = 16);

// Which drawing themedIcon() takes for `name`.
IconSource iconSource(const QString& name);

// Shows the icon on `button` instead of its text (the text stays as the tooltip when it has
// none) and keeps the name in the button's property "iconName". Without an icon for the name,
// `fallbackText` shows.
void setButtonIcon(QAbstractButton* button, const QString& name, const QColor& color, int size = 16,
                   const QString& fallbackText = {});

// The same for a menu item.
void setActionIcon(QAction* action, const QString& name, const QColor& color, int size = 16);

}  // namespace korvane::ui
