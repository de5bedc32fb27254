#include "ui/inspector/inspector_widgets.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <utility>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"
#include "ui/icons/themed_icons.h"

namespace korvane::ui::inspector {

QLabel* rowLabel(const QString& text, QWidget* parent, int width) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, palette::secondaryText());
  label->setPalette(p);
  if (width > 0) label->setFixedWidth(width);
  return label;
}

QLabel* smallHeader(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(9);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, palette::tertiaryText());
  label->setPalette(p);
  return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent, bool monospacedDigits) {
  auto* label = new QLabel(text, parent);
  if (monospacedDigits) {
    label->setFont(palette::monospaced(8));
  } else {
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
  }
  label->setWordWrap(!monospacedDigits);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, palette::tertiaryText());
  label->setPalette(p);
  return label;
}

QLabel* spanLabel(double start, double end, QWidget* parent) {
  return captionLabel(QString::asprintf("%.1fs \u2013 %.1fs", start, end), parent, true);
}

QPushButton* deleteButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  QPalette p = button->palette();
  p.setColor(QPalette::ButtonText, QColor(255, 59, 48));
  button->setPalette(p);
  return button;
}

QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(rowLabel(label, row), 0, Qt::AlignVCenter);
  control->setParent(row);
  layout->addWidget(control, 1, Qt::AlignVCenter);
  return row;
}

QToolButton* iconButton(const QString& iconName, const QString& fallbackText, const QString& toolTip,
                        QWidget* parent, const QColor& color) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  setButtonIcon(button, iconName, color, 14, fallbackText);
  button->setToolTip(toolTip);
  return button;
}

// --- SegmentedPicker ---------------------------------------------------------

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The chosen segment stands out in the system blue.
  setStyleSheet(
      "QToolButton { padding: 2px 6px; border: 1px solid rgba(128,128,128,90);"
      " background: rgba(128,128,128,36); }"
      "QToolButton:checked { background: #0A84FF; border-color: #0A84FF; color: white; }");
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* segment = new QToolButton(this);
    segment->setText(labels[i]);
    segment->setCheckable(true);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = segment->font();
    font.setPixelSize(11);
    segment->setFont(font);
    group_->addButton(segment, i);
    layout->addWidget(segment);
  }
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::activated);
}

int SegmentedPicker::count() const {
  return int(group_->buttons().size());
}

int SegmentedPicker::currentIndex() const {
  return group_->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index) {
  if (QAbstractButton* b = group_->button(index)) b->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
  return group_->button(index);
}

// --- TypingRound -------------------------------------------------------------

TypingRound::TypingRound(QWidget* field, std::function<void()> begin, std::function<void()> end)
    : QObject(field), begin_(std::move(begin)), end_(std::move(end)) {
  field->installEventFilter(this);
}

TypingRound::~TypingRound() {
  finish();
}

void TypingRound::willWrite() {
  if (open_) return;
  open_ = true;
  if (begin_) begin_();
}

void TypingRound::finish() {
  if (!open_) return;
  open_ = false;
  if (end_) end_();
}

bool TypingRound::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) finish();
  return QObject::eventFilter(watched, event);
}

// --- Colour pickers ----------------------------------------------------------

namespace {

class ColorPickerWatch : public QObject {
 public:
  ColorPickerWatch(QWidget* row, std::function<void()> begin, std::function<void()> end)
      : QObject(row), begin_(std::move(begin)), end_(std::move(end)) {
    row->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildPolished) {
      auto* dialog = qobject_cast<QColorDialog*>(static_cast<QChildEvent*>(event)->child());
      if (dialog && !dialog->property("joinedEdit").toBool()) {
        dialog->setProperty("joinedEdit", true);
        if (begin_) begin_();
        // Ends once: when the picker is closed, or goes away with its row.
        auto end = std::make_shared<std::function<void()>>(end_);
        auto once = [end] {
          if (*end) std::exchange(*end, nullptr)();
        };
        connect(dialog, &QColorDialog::finished, once);
        connect(dialog, &QObject::destroyed, once);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> begin_, end_;
};

}  // namespace

void joinColorPicker(ColorRow* row, std::function<void()> begin, std::function<void()> end) {
  new ColorPickerWatch(row, std::move(begin), std::move(end));
}

}  // namespace korvane::ui::inspector
