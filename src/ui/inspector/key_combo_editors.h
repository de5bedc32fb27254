#pragma once

// The editors of a key-combination annotation: its keys (one row per keycap,
// a modifier from the fixed list or a free text, converted, moved and removed
// per row, new ones appended from a menu; the last key stays) and its look
// (one of nine styles and four colours).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "model/annotation.h"
#include "ui/inspector/item_binding.h"

class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace korvane::ui {
class ColorRow;
}

namespace korvane::ui::inspector {

// The key list operations; each tells whether it changed the list.
namespace keys {
bool append(std::vector<KeyComboKey>& keys, const KeyComboKey& key);
bool set(std::vector<KeyComboKey>& keys, int at, const KeyComboKey& key);
// Swaps key `from` with key `from + by` when both exist.
bool move(std::vector<KeyComboKey>& keys, int from, int by);
// Removes key `at` unless it is the only one.
bool remove(std::vector<KeyComboKey>& keys, int at);
// The key a row's convert button puts in place of `key`: a text key becomes
// the command modifier, a modifier the text key "A".
KeyComboKey converted(const KeyComboKey& key);
}  // namespace keys

class KeyComboKeysEditor : public QWidget {
  Q_OBJECT

 public:
  KeyComboKeysEditor(const AnnotationBinding& item, QWidget* parent = nullptr);

  // The annotation's keys; none once it is gone.
  std::vector<KeyComboKey> keys() const;
  // Each is one edit of the annotation; false when nothing changed.
  bool appendKey(const KeyComboKey& key);
  bool setKey(int at, const KeyComboKey& key);
  bool moveKey(int from, int by);
  bool removeKey(int at);

  // Shows the keys as they stand now.
  void refresh();
  // The rows' widgets, one per key (for the window's users and tests).
  QWidget* row(int index) const;
  int rowCount() const { return int(rows_.size()); }
  QToolButton* addKeyButton() const { return addKey_; }

 private:
  bool change(const std::function<bool(std::vector<KeyComboKey>&)>& op);
  void rebuildRows();
  std::string rowShape() const;

  AnnotationBinding item_;
  QVBoxLayout* rowsLayout_;
  QPointer<QWidget> rowsBox_;
  std::vector<QWidget*> rows_;
  std::vector<std::function<void()>> rowRefreshers_;
  std::string shape_;
  QToolButton* addKey_;
};

class KeyComboColorsEditor : public QWidget {
  Q_OBJECT

 public:
  KeyComboColorsEditor(const AnnotationBinding& item, QWidget* parent = nullptr);

  // The style picker's texts, in the order of the styles.
  static QStringList styleTitles();
  void refresh();
  QComboBox* stylePicker() const { return style_; }
  ColorRow* colorRow(int index) const { return colors_.at(std::size_t(index)); }

 private:
  AnnotationBinding item_;
  QComboBox* style_;
  std::vector<ColorRow*> colors_;
};

}  // namespace korvane::ui::inspector
