#include "ui/inspector/background_favorites_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/editor_state.h"
#include "model/color.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

namespace {

QColor qcolor(const std::optional<std::string>& hex) {
  const Color c = Color::fromHex(hex.value_or("#000000"));
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

constexpr int kColumns = 5;

}  // namespace

QImage favoriteSwatch(const BackgroundFavoritesStore& store, const BackgroundFavorite& f, int width,
                      int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  switch (f.kind) {
    case BackgroundFavorite::Kind::color:
      p.fillRect(image.rect(), qcolor(f.colorHex));
      break;
    case BackgroundFavorite::Kind::gradient: {
      // As the background is drawn: the first colour at the top-left
      // corner, the second at the bottom-right.
      QLinearGradient gradient(QPointF(0, 0), QPointF(width, height));
      gradient.setColorAt(0, qcolor(f.gradientColor1Hex));
      gradient.setColorAt(1, qcolor(f.gradientColor2Hex));
      p.fillRect(image.rect(), gradient);
      break;
    }
    case BackgroundFavorite::Kind::image:
      if (const auto path = store.imagePath(f)) {
        const QImage picture(QString::fromStdString(path->string()));
        if (!picture.isNull())
          p.drawImage(image.rect(), picture.scaled(width, height, Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation));
      }
      break;
  }
  return image;
}

BackgroundFavoritesView::BackgroundFavoritesView(EditorState& state, BackgroundFavoritesStore& store,
                                                 QWidget* parent)
    : QWidget(parent), state_(state), store_(store) {
  setObjectName("backgroundFavorites");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  grid_ = new QWidget(this);
  gridLayout_ = new QGridLayout(grid_);
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  gridLayout_->setSpacing(4);
  gridLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(grid_);
  add_ = new QPushButton("Add Current Background", this);
  add_->setObjectName("addFavorite");
  QFont font = add_->font();
  font.setPixelSize(11);
  add_->setFont(font);
  connect(add_, &QPushButton::clicked, this, &BackgroundFavoritesView::addCurrent);
  layout->addWidget(add_, 0, Qt::AlignLeft);
  note_ = captionLabel({}, this, false);
  note_->setObjectName("favoritesNote");
  layout->addWidget(note_);
  if (const std::optional<std::string> problem = store_.takeLoadProblem())
    note_->setText(QString::fromStdString(*problem));
  note_->setVisible(!note_->text().isEmpty());
  connect(&store_, &BackgroundFavoritesStore::changed, this, &BackgroundFavoritesView::rebuild);
  rebuild();
}

QList<QWidget*> BackgroundFavoritesView::swatches() const {
  QList<QWidget*> list;
  for (int i = 0; i < gridLayout_->count(); ++i)
    if (QWidget* w = gridLayout_->itemAt(i)->widget()) list << w;
  return list;
}

QString BackgroundFavoritesView::note() const {
  return note_->isVisible() || !note_->text().isEmpty() ? note_->text() : QString();
}

void BackgroundFavoritesView::rebuild() {
  while (QLayoutItem* item = gridLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const auto& favorites = store_.favorites();
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    const BackgroundFavorite& f = favorites[i];
    auto* swatch = new QToolButton(grid_);
    swatch->setObjectName(QString::fromStdString("favorite:" + f.id));
    swatch->setIcon(QPixmap::fromImage(favoriteSwatch(store_, f, 36, 24)));
    swatch->setIconSize(QSize(36, 24));
    swatch->setToolTip("Use this background (right-click to remove it)");
    swatch->setStyleSheet(
        "QToolButton { border: 1px solid rgba(128,128,128,120); border-radius: 4px; padding: 1px; }");
    swatch->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::string id = f.id;
    connect(swatch, &QToolButton::clicked, this, [this, id] {
      for (const BackgroundFavorite& favorite : store_.favorites())
        if (favorite.id == id) return store_.apply(favorite, state_);
    });
    connect(swatch, &QToolButton::customContextMenuRequested, this, [this, swatch, id](const QPoint& at) {
      QMenu menu(swatch);
      menu.addAction("Remove Favorite", this, [this, id] { store_.remove(id); });
      menu.exec(swatch->mapToGlobal(at));
    });
    gridLayout_->addWidget(swatch, int(i) / kColumns, int(i) % kColumns);
  }
  grid_->setVisible(!favorites.empty());
}

void BackgroundFavoritesView::addCurrent() {
  const bool wallpaper = state_.backgroundType() != "color" && state_.backgroundType() != "gradient" &&
                         !state_.customWallpaperPath();
  if (store_.saveCurrent(state_)) {
    note_->clear();
  } else if (wallpaper) {
    note_->setText(
        "Built-in wallpapers are always in the wallpaper list; colors, gradients and your own pictures "
        "can be kept as favorites.");
  } else {
    note_->setText("The picture could not be copied to your favorites.");
  }
  note_->setVisible(!note_->text().isEmpty());
}

}  // namespace korvane::ui::inspector
