#pragma once

// The rows the inspector's editors are built from. A row holds no model data:
// it reads and writes through the binding it was given, and shows the bound
// value again when refresh() is called.

#include <QLineEdit>
#include <QWidget>

#include <functional>

#include "model/color.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace korvane::ui {

template <class T>
struct Binding {
  Binding(std::function<T()> getter, std::function<void(T)> setter, std::function<void()> begin = {},
          std::function<void()> end = {})
      : get(std::move(getter)),
        set(std::move(setter)),
        beginDrag(std::move(begin)),
        endDrag(std::move(end)) {}
  std::function<T()> get;
  std::function<void(T)> set;
  // Optional: around a slider or scrub drag, so that its writes make one edit.
  std::function<void()> beginDrag;
  std::function<void()> endDrag;
};

// A titled group that folds: the title in upper case above its rows; starts
// expanded.
class InspectorSection : public QWidget {
  Q_OBJECT

 public:
  explicit InspectorSection(const QString& title, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  QToolButton* header() const { return header_; }

 private:
  QToolButton* header_;
  QWidget* content_;
  QVBoxLayout* rows_;
  bool expanded_ = true;
};

// Label, slider over `range` and the value as `format` of value × multiplier
// followed by `suffix`; `onChange` runs once when a slider drag ends.
class SettingsRow : public QWidget {
  Q_OBJECT

 public:
  SettingsRow(const QString& label, Binding<double> value, double minimum, double maximum,
              const QString& format, const QString& suffix = {}, double multiplier = 1.0,
              std::function<void()> onChange = {}, QWidget* parent = nullptr);
  void refresh();
  QSlider* slider() const { return slider_; }
  QString valueText() const;

 private:
  static constexpr int kSteps = 1000;
  Binding<double> value_;
  double minimum_, maximum_;
  QString format_, suffix_;
  double multiplier_;
  std::function<void()> onChange_;
  QSlider* slider_;
  QLabel* valueLabel_;
  bool refreshing_ = false;
};

// A checkbox with its label.
class ToggleRow : public QWidget {
  Q_OBJECT

 public:
  ToggleRow(const QString& label, Binding<bool> isOn, QWidget* parent = nullptr);
  void refresh();
  QCheckBox* checkBox() const { return box_; }

 private:
  Binding<bool> isOn_;
  QCheckBox* box_;
};

// Label and a colour swatch that opens a colour picker with opacity.
class ColorRow : public QWidget {
  Q_OBJECT

 public:
  ColorRow(const QString& label, Binding<Color> color, QWidget* parent = nullptr);
  void refresh();
  QPushButton* swatch() const { return swatch_; }

 private:
  Binding<Color> color_;
  QPushButton* swatch_;
};

// A number field that a horizontal drag scrubs: value at the drag's start +
// distance × step (× 0.1 with Shift, × 10 with Alt), clamped to the range.
// Typed text loses surrounding blanks and the unit letters "%", "p", "x",
// "t", "e", "m"; a number is clamped and written, anything else writes
// nothing.
class ScrubbableNumberField : public QLineEdit {
  Q_OBJECT

 public:
  ScrubbableNumberField(Binding<double> value, double minimum, double maximum, const QString& format,
                        const QString& suffix, double step, QWidget* parent = nullptr);
  void refresh();
  // What typed text gives: the clamped number, or nothing.
  static std::optional<double> parseTyped(const QString& text, double minimum, double maximum);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void commitText();
  Binding<double> value_;
  double minimum_, maximum_;
  QString format_, suffix_;
  double step_;
  std::optional<QPointF> pressAt_;
  double pressValue_ = 0;
  bool scrubbing_ = false;
};

// Label and a scrubbable number field 56 points wide.
class ScrubRow : public QWidget {
  Q_OBJECT

 public:
  ScrubRow(const QString& label, Binding<double> value, double minimum, double maximum, const QString& format,
           const QString& suffix, double step, QWidget* parent = nullptr);
  void refresh();
  ScrubbableNumberField* field() const { return field_; }

 private:
  ScrubbableNumberField* field_;
};

}  // namespace korvane::ui
