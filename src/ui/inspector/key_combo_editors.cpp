#include "ui/inspector/key_combo_editors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"
#include "ui/icons/themed_icons.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

// --- Key list operations -----------------------------------------------------

namespace keys {

bool append(std::vector<KeyComboKey>& list, const KeyComboKey& key) {
  list.push_back(key);
  return true;
}

bool set(std::vector<KeyComboKey>& list, int at, const KeyComboKey& key) {
  if (at < 0 || at >= int(list.size()) || list[std::size_t(at)] == key) return false;
  list[std::size_t(at)] = key;
  return true;
}

bool move(std::vector<KeyComboKey>& list, int from, int by) {
  const int to = from + by;
  const int n = int(list.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
  std::swap(list[std::size_t(from)], list[std::size_t(to)]);
  return true;
}

bool remove(std::vector<KeyComboKey>& list, int at) {
  if (at < 0 || at >= int(list.size()) || list.size() < 2) return false;
  list.erase(list.begin() + at);
  return true;
}

KeyComboKey converted(const KeyComboKey& key) {
  return key.isModifier() ? KeyComboKey::text("A") : KeyComboKey::modifier(KeyComboKey::Modifier::command);
}

}  // namespace keys

namespace {

QString modifierEntry(KeyComboKey::Modifier m) {
  return QString::fromUtf8(glyph(m).data(), qsizetype(glyph(m).size())) + " " +
         QString::fromUtf8(label(m).data(), qsizetype(label(m).size()));
}

int modifierIndex(KeyComboKey::Modifier m) {
  for (std::size_t i = 0; i < kAllKeyComboModifiers.size(); ++i)
    if (kAllKeyComboModifiers[i] == m) return int(i);
  return 0;
}

}  // namespace

// --- KeyComboKeysEditor ------------------------------------------------------

KeyComboKeysEditor::KeyComboKeysEditor(const AnnotationBinding& item, QWidget* parent)
    : QWidget(parent), item_(item) {
  setObjectName("keyComboKeysEditor");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(smallHeader("KEYS", this));
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(rowsLayout_);

  auto* addRow = new QHBoxLayout;
  addRow->setContentsMargins(0, 2, 0, 0);
  addRow->setSpacing(6);
  addKey_ = new QToolButton(this);
  addKey_->setObjectName("addKey");
  setButtonIcon(addKey_, "list-add", palette::secondaryText(), 14);
  addKey_->setText("Add Key");
  addKey_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  addKey_->setAutoRaise(true);
  addKey_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(addKey_);
  menu->addAction("Custom Text\u2026", this, [this] { appendKey(KeyComboKey::text("A")); });
  menu->addSeparator();
  for (KeyComboKey::Modifier m : kAllKeyComboModifiers) {
    menu->addAction(QString::fromUtf8(label(m).data(), qsizetype(label(m).size())), this,
                    [this, m] { appendKey(KeyComboKey::modifier(m)); });
  }
  addKey_->setMenu(menu);
  addRow->addWidget(addKey_);
  addRow->addStretch(1);
  layout->addLayout(addRow);
  refresh();
}

std::vector<KeyComboKey> KeyComboKeysEditor::keys() const {
  return item_.read(&AnnotationModel::keyComboKeys, {});
}

bool KeyComboKeysEditor::change(const std::function<bool(std::vector<KeyComboKey>&)>& op) {
  bool changed = false;
  item_.write([&](AnnotationModel& a) { changed = op(a.keyComboKeys); });
  return changed;
}

bool KeyComboKeysEditor::appendKey(const KeyComboKey& key) {
  return change([&](auto& list) { return keys::append(list, key); });
}

bool KeyComboKeysEditor::setKey(int at, const KeyComboKey& key) {
  return change([&](auto& list) { return keys::set(list, at, key); });
}

bool KeyComboKeysEditor::moveKey(int from, int by) {
  return change([&](auto& list) { return keys::move(list, from, by); });
}

bool KeyComboKeysEditor::removeKey(int at) {
  return change([&](auto& list) { return keys::remove(list, at); });
}

QWidget* KeyComboKeysEditor::row(int index) const {
  return index >= 0 && index < rowCount() ? rows_[std::size_t(index)] : nullptr;
}

std::string KeyComboKeysEditor::rowShape() const {
  std::string shape;
  for (const KeyComboKey& k : keys()) shape += k.isModifier() ? 'm' : 't';
  return shape;
}

void KeyComboKeysEditor::refresh() {
  const std::string shape = rowShape();
  if (!rowsBox_ || shape != shape_) {
    shape_ = shape;
    rebuildRows();
  } else {
    for (const auto& r : rowRefreshers_) r();
  }
}

void KeyComboKeysEditor::rebuildRows() {
  // The old rows may be running the action that got here: they go once it is over.
  if (rowsBox_) {
    rowsBox_->hide();
    rowsBox_->setParent(nullptr);
    rowsBox_->deleteLater();
  }
  rows_.clear();
  rowRefreshers_.clear();
  rowsBox_ = new QWidget(this);
  auto* box = new QVBoxLayout(rowsBox_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  rowsLayout_->addWidget(rowsBox_);

  const std::vector<KeyComboKey> list = keys();
  const int count = int(list.size());
  for (int i = 0; i < count; ++i) {
    auto* row = new QWidget(rowsBox_);
    row->setObjectName(QString("keyRow%1").arg(i));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 1, 0, 1);
    h->setSpacing(4);
    const KeyComboKey& key = list[std::size_t(i)];
    if (key.isModifier()) {
      auto* picker = new QComboBox(row);
      picker->setObjectName("modifierPicker");
      for (KeyComboKey::Modifier m : kAllKeyComboModifiers) picker->addItem(modifierEntry(m));
      picker->setCurrentIndex(modifierIndex(*key.modifierValue()));
      connect(picker, &QComboBox::activated, this, [this, i](int index) {
        if (index >= 0 && index < int(kAllKeyComboModifiers.size()))
          setKey(i, KeyComboKey::modifier(kAllKeyComboModifiers[std::size_t(index)]));
      });
      h->addWidget(picker, 1);
      rowRefreshers_.push_back([this, picker, i] {
        const std::vector<KeyComboKey> now = keys();
        if (i < int(now.size()) && now[std::size_t(i)].isModifier()) {
          QSignalBlocker block(picker);
          picker->setCurrentIndex(modifierIndex(*now[std::size_t(i)].modifierValue()));
        }
      });
    } else {
      auto* field = new QLineEdit(QString::fromStdString(*key.textValue()), row);
      field->setObjectName("keyText");
      field->setPlaceholderText("Key");
      field->setFont(palette::monospaced(8));
      auto* round = new TypingRound(
          field, [item = item_, i] { item.beginDrag(item.key("keyText") + std::to_string(i)); },
          [item = item_] { item.endDrag(); });
      connect(field, &QLineEdit::textEdited, this, [this, round, i](const QString& text) {
        round->willWrite();
        const std::string k = item_.key("keyText") + std::to_string(i);
        item_.write(
            [&](AnnotationModel& a) { keys::set(a.keyComboKeys, i, KeyComboKey::text(text.toStdString())); },
            k);
      });
      h->addWidget(field, 1);
      rowRefreshers_.push_back([this, field, i] {
        const std::vector<KeyComboKey> now = keys();
        if (i >= int(now.size()) || now[std::size_t(i)].isModifier()) return;
        const QString text = QString::fromStdString(*now[std::size_t(i)].textValue());
        if (field->text() != text) field->setText(text);
      });
    }
    const QColor face = palette::secondaryText();
    auto* convert = key.isModifier()
                        ? iconButton("insert-text", "Aa", "Convert to text key", row, face)
                        : iconButton("input-keyboard", "\u2328", "Convert to modifier key", row, face);
    convert->setObjectName("convertKey");
    connect(convert, &QToolButton::clicked, this, [this, i] {
      const std::vector<KeyComboKey> now = keys();
      if (i < int(now.size())) setKey(i, keys::converted(now[std::size_t(i)]));
    });
    auto* up = iconButton("go-up", "\u25B4", "Move up", row, face);
    up->setObjectName("moveUp");
    up->setEnabled(i > 0);
    connect(up, &QToolButton::clicked, this, [this, i] { moveKey(i, -1); });
    auto* down = iconButton("go-down", "\u25BE", "Move down", row, face);
    down->setObjectName("moveDown");
    down->setEnabled(i < count - 1);
    connect(down, &QToolButton::clicked, this, [this, i] { moveKey(i, +1); });
    auto* trash = iconButton("edit-delete", "\u2715", "Remove key", row, QColor(255, 59, 48, 217));
    trash->setObjectName("removeKey");
    trash->setEnabled(count >= 2);
    if (count < 2) trash->setToolTip("A key combination keeps at least one key.");
    connect(trash, &QToolButton::clicked, this, [this, i] { removeKey(i); });
    h->addWidget(convert);
    h->addWidget(up);
    h->addWidget(down);
    h->addWidget(trash);
    box->addWidget(row);
    rows_.push_back(row);
  }
}

// --- KeyComboColorsEditor ----------------------------------------------------

QStringList KeyComboColorsEditor::styleTitles() {
  return {"Skeuomorph",
          "Flat \u2014 Light",
          "Flat \u2014 Dark",
          "Outline \u2014 Light",
          "Outline \u2014 Dark",
          "Filled",
          "Glass",
          "High Contrast \u2014 Light",
          "High Contrast \u2014 Dark"};
}

KeyComboColorsEditor::KeyComboColorsEditor(const AnnotationBinding& item, QWidget* parent)
    : QWidget(parent), item_(item) {
  setObjectName("keyComboColorsEditor");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(smallHeader("STYLE", this));
  style_ = new QComboBox;
  style_->setObjectName("stylePicker");
  style_->addItems(styleTitles());
  connect(style_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= int(kAllKeyComboStyles.size())) return;
    const KeyComboStyle chosen = kAllKeyComboStyles[std::size_t(index)];
    item_.write([&](AnnotationModel& a) { a.keyComboStyle = chosen; });
  });
  layout->addWidget(labelledRow("Style", style_, this));

  struct Row {
    const char* label;
    std::string AnnotationModel::*field;
    const char* fallback;
  };
  const Row rows[] = {
      {"Key Color", &AnnotationModel::keyComboKeyColorHex, "#2C2C2E"},
      {"Modifier", &AnnotationModel::keyComboModifierColorHex, "#1C1C1E"},
      {"Text", &AnnotationModel::keyComboTextColorHex, "#FFFFFF"},
      {"Border", &AnnotationModel::keyComboBorderColorHex, "#3A3A3C"},
  };
  for (const Row& r : rows) {
    auto* row = new ColorRow(r.label, item_.color(r.label, r.field, r.fallback), this);
    row->setObjectName(r.label);
    const std::string key = item_.key(r.label);
    joinColorPicker(
        row, [item = item_, key] { item.beginDrag(key); }, [item = item_] { item.endDrag(); });
    layout->addWidget(row);
    colors_.push_back(row);
  }
  refresh();
}

void KeyComboColorsEditor::refresh() {
  const KeyComboStyle style = item_.read(&AnnotationModel::keyComboStyle, KeyComboStyle::skeuomorph);
  int index = 0;
  for (std::size_t i = 0; i < kAllKeyComboStyles.size(); ++i)
    if (kAllKeyComboStyles[i] == style) index = int(i);
  {
    QSignalBlocker block(style_);
    style_->setCurrentIndex(index);
  }
  for (ColorRow* row : colors_) row->refresh();
}

}  // namespace korvane::ui::inspector
