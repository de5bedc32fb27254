#pragma once

// The background favourites in the inspector: a swatch per favourite (a
// click makes it the background, as one undo step; its menu removes it),
// and a button that keeps the current background as a new favourite. A
// built-in wallpaper is not kept (it is always in the wallpaper list), which
// the view says when asked to. A favourites file that could not be read is
// told here, once.

#include <QImage>
#include <QWidget>

#include "editor/background_favorites.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace korvane {
class EditorState;
}

namespace korvane::ui::inspector {

// The favourite's swatch, `width` × `height`: its colour, its gradient at
// 135° (from the lower right to the upper left), or its picture; transparent
// when its picture cannot be read.
QImage favoriteSwatch(const BackgroundFavoritesStore& store, const BackgroundFavorite& favorite, int width,
                      int height);

class BackgroundFavoritesView : public QWidget {
  Q_OBJECT

 public:
  BackgroundFavoritesView(EditorState& state, BackgroundFavoritesStore& store, QWidget* parent = nullptr);

  QPushButton* addButton() const { return add_; }
  // The swatch buttons, in the favourites' order.
  QList<QWidget*> swatches() const;
  // The note under the swatches (why nothing was added, the file's problem).
  QString note() const;

 private:
  void rebuild();
  void addCurrent();

  EditorState& state_;
  BackgroundFavoritesStore& store_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QPushButton* add_;
  QLabel* note_;
};

}  // namespace korvane::ui::inspector
