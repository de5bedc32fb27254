#pragma once

// Small widgets and helpers the inspectors share: labelled rows with a
// control, a segmented picker, small headers, and the helpers that make
// typing into a field, or picking in a colour picker, one undo step.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;

namespace korvane::ui {
class ColorRow;
}

namespace korvane::ui::inspector {

// The 11-point secondary label of a row, 72 points wide (0: natural width).
QLabel* rowLabel(const QString& text, QWidget* parent, int width = 72);
// A small upper-case header ("KEYS", "STYLE") in the tertiary colour.
QLabel* smallHeader(const QString& text, QWidget* parent);
// A caption in the tertiary colour: 8-point monospaced (for figures), or
// 10-point and wrapped (for prose).
QLabel* captionLabel(const QString& text, QWidget* parent, bool monospacedDigits);
// An item's time span, "1.0s – 2.5s", as a monospaced caption.
QLabel* spanLabel(double start, double end, QWidget* parent);
// A button with red text, for removing the item.
QPushButton* deleteButton(const QString& text, QWidget* parent);
// A row of a 72-point label and `control`, 4 points apart.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent);
// A borderless small button showing the icon `iconName` (kept in "iconName") in `color`;
// `fallbackText` is its face only where no icon theme or drawing has the icon.
QToolButton* iconButton(const QString& iconName, const QString& fallbackText, const QString& toolTip,
                        QWidget* parent, const QColor& color);

// A row of exclusive segments; activated() reports a choice by the user,
// setCurrentIndex() only shows one.
class SegmentedPicker : public QWidget {
  Q_OBJECT

 public:
  SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);
  int count() const;
  int currentIndex() const;
  void setCurrentIndex(int index);
  QAbstractButton* segment(int index) const;

 signals:
  void activated(int index);

 private:
  QButtonGroup* group_;
};

// Makes what is typed into `field`, from its first change until it loses
// focus (or goes away), one edit: `begin` runs before the first write of a
// round, `end` when the round is over.
class TypingRound : public QObject {
  Q_OBJECT

 public:
  TypingRound(QWidget* field, std::function<void()> begin, std::function<void()> end);
  ~TypingRound() override;
  // Call before each write made from the field.
  void willWrite();
  void finish();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> begin_, end_;
  bool open_ = false;
};

// Makes the colours picked in `row`'s colour picker, from its opening to its
// closing, one edit: `begin` runs when the picker opens, `end` when it closes.
void joinColorPicker(ColorRow* row, std::function<void()> begin, std::function<void()> end);

}  // namespace korvane::ui::inspector
