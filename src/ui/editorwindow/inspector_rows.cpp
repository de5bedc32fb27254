#include "ui/editorwindow/inspector_rows.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

namespace {

QLabel* rowLabel(const QString& text, QWidget* parent, const QColor& color, int width = 72) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  // Labels line up at `width` and grow where their text needs more.
  if (width > 0) {
    label->setMinimumWidth(width);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  return label;
}

QString formatted(const QString& format, double value) {
  return QString::asprintf(format.toUtf8().constData(), value);
}

}  // namespace

// --- InspectorSection ---------------------------------------------------------

InspectorSection::InspectorSection(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(4);
  header_ = new QToolButton(this);
  header_->setObjectName("sectionHeader");
  header_->setText(title.toUpper());
  header_->setAutoRaise(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QFont font = header_->font();
  font.setPixelSize(10);
  font.setWeight(QFont::DemiBold);
  header_->setFont(font);
  QPalette p = header_->palette();
  p.setColor(QPalette::ButtonText, palette::tertiaryText());
  header_->setPalette(p);
  connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  layout->addWidget(header_);
  content_ = new QWidget(this);
  rows_ = new QVBoxLayout(content_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  layout->addWidget(content_);
  setExpanded(true);
}

void InspectorSection::addRow(QWidget* row) {
  row->setParent(content_);
  rows_->addWidget(row);
}

void InspectorSection::setExpanded(bool expanded) {
  expanded_ = expanded;
  content_->setVisible(expanded);
  setButtonSymbol(header_, expanded ? "chevron.down" : "chevron.right", palette::tertiaryText(), 10);
}

// --- SettingsRow --------------------------------------------------------------

SettingsRow::SettingsRow(const QString& label, Binding<double> value, double minimum, double maximum,
                         const QString& format, const QString& suffix, double multiplier,
                         std::function<void()> onChange, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      minimum_(minimum),
      maximum_(maximum),
      format_(format),
      suffix_(suffix),
      multiplier_(multiplier),
      onChange_(std::move(onChange)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(rowLabel(label, this, palette::secondaryText()));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, kSteps);
  row->addWidget(slider_, 1);
  valueLabel_ = new QLabel(this);
  valueLabel_->setFont(palette::monospaced(8));
  // Wide enough for the value's text anywhere in its range ("25 ch/s", "-100%").
  const QFontMetrics metrics(valueLabel_->font());
  int valueWidth = 40;
  for (const double end : {minimum_, maximum_})
    valueWidth =
        std::max(valueWidth, metrics.horizontalAdvance(formatted(format_, end * multiplier_) + suffix_) + 2);
  valueLabel_->setFixedWidth(valueWidth);
  valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette p = valueLabel_->palette();
  p.setColor(QPalette::WindowText, palette::tertiaryText());
  valueLabel_->setPalette(p);
  row->addWidget(valueLabel_);
  connect(slider_, &QSlider::valueChanged, this, [this](int step) {
    if (refreshing_) return;
    const double v = minimum_ + (maximum_ - minimum_) * step / kSteps;
    value_.set(std::clamp(v, minimum_, maximum_));
    valueLabel_->setText(valueText());
  });
  connect(slider_, &QSlider::sliderPressed, this, [this] {
    if (value_.beginDrag) value_.beginDrag();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (value_.endDrag) value_.endDrag();
    if (onChange_) onChange_();
  });
  refresh();
}

QString SettingsRow::valueText() const {
  return formatted(format_, value_.get() * multiplier_) + suffix_;
}

void SettingsRow::refresh() {
  refreshing_ = true;
  const double span = maximum_ - minimum_;
  slider_->setValue(span > 0 ? int(std::lround((value_.get() - minimum_) / span * kSteps)) : 0);
  refreshing_ = false;
  valueLabel_->setText(valueText());
}

// --- ToggleRow ----------------------------------------------------------------

ToggleRow::ToggleRow(const QString& label, Binding<bool> isOn, QWidget* parent)
    : QWidget(parent), isOn_(std::move(isOn)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  box_ = new QCheckBox(label, this);
  QFont font = box_->font();
  font.setPixelSize(11);
  box_->setFont(font);
  row->addWidget(box_);
  connect(box_, &QCheckBox::toggled, this, [this](bool on) {
    if (isOn_.get() != on) isOn_.set(on);
  });
  refresh();
}

void ToggleRow::refresh() {
  QSignalBlocker block(box_);
  box_->setChecked(isOn_.get());
}

// --- ColorRow -----------------------------------------------------------------

ColorRow::ColorRow(const QString& label, Binding<Color> color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(rowLabel(label, this, palette::primaryText(), 0), 1);
  swatch_ = new QPushButton(this);
  swatch_->setFixedSize(36, 18);
  row->addWidget(swatch_);
  connect(swatch_, &QPushButton::clicked, this, [this] {
    const Color original = color_.get();
    auto* dialog = new QColorDialog(QColor::fromRgbF(float(original.red), float(original.green),
                                                     float(original.blue), float(original.alpha)),
                                    this);
    dialog->setObjectName("colorPicker");
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The colours tried while the picker is open are one edit; Cancel puts the first back.
    if (color_.beginDrag) color_.beginDrag();
    connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& q) {
      color_.set(Color{q.redF(), q.greenF(), q.blueF(), q.alphaF()});
      refresh();
    });
    connect(dialog, &QColorDialog::finished, this, [this, original](int result) {
      if (result != QDialog::Accepted && color_.get() != original) {
        color_.set(original);
        refresh();
      }
      if (color_.endDrag) color_.endDrag();
    });
    dialog->open();
  });
  refresh();
}

void ColorRow::refresh() {
  const Color c = color_.get();
  swatch_->setStyleSheet(
      QString("QPushButton { background: rgba(%1,%2,%3,%4); border: 1px solid rgba(128,128,128,120);"
              " border-radius: 4px; }")
          .arg(int(c.red * 255))
          .arg(int(c.green * 255))
          .arg(int(c.blue * 255))
          .arg(c.alpha));
  swatch_->setProperty("colorHex", QString::fromStdString(c.hexString()));
}

// --- ScrubbableNumberField ----------------------------------------------------

ScrubbableNumberField::ScrubbableNumberField(Binding<double> value, double minimum, double maximum,
                                             const QString& format, const QString& suffix, double step,
                                             QWidget* parent)
    : QLineEdit(parent),
      value_(std::move(value)),
      minimum_(minimum),
      maximum_(maximum),
      format_(format),
      suffix_(suffix),
      step_(step) {
  setFixedWidth(56);
  setAlignment(Qt::AlignRight);
  setFont(palette::monospaced(8));
  setCursor(Qt::SizeHorCursor);
  connect(this, &QLineEdit::editingFinished, this, &ScrubbableNumberField::commitText);
  refresh();
}

std::optional<double> ScrubbableNumberField::parseTyped(const QString& text, double minimum, double maximum) {
  static const QString trimmed = QStringLiteral(" %pxtem");
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && trimmed.contains(text[from])) ++from;
  while (to > from && trimmed.contains(text[to - 1])) --to;
  bool ok = false;
  const double v = text.mid(from, to - from).toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return std::clamp(v, minimum, maximum);
}

void ScrubbableNumberField::commitText() {
  if (std::optional<double> v = parseTyped(text(), minimum_, maximum_)) value_.set(*v);
  refresh();
}

void ScrubbableNumberField::refresh() {
  if (!hasFocus() || scrubbing_) setText(formatted(format_, value_.get()) + suffix_);
}

void ScrubbableNumberField::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressAt_ = event->position();
    pressValue_ = value_.get();
    scrubbing_ = false;
  }
  QLineEdit::mousePressEvent(event);
}

void ScrubbableNumberField::mouseMoveEvent(QMouseEvent* event) {
  if (pressAt_) {
    const double dx = event->position().x() - pressAt_->x();
    if (scrubbing_ || std::abs(dx) >= 2) {
      if (!scrubbing_ && value_.beginDrag) value_.beginDrag();
      scrubbing_ = true;
      double factor = 1.0;
      if (event->modifiers() & Qt::ShiftModifier) factor = 0.1;
      if (event->modifiers() & Qt::AltModifier) factor = 10.0;
      value_.set(std::clamp(pressValue_ + dx * step_ * factor, minimum_, maximum_));
      refresh();
      return;
    }
  }
  QLineEdit::mouseMoveEvent(event);
}

void ScrubbableNumberField::mouseReleaseEvent(QMouseEvent* event) {
  const bool scrubbed = scrubbing_;
  pressAt_.reset();
  scrubbing_ = false;
  if (scrubbed && value_.endDrag) value_.endDrag();
  if (!scrubbed) QLineEdit::mouseReleaseEvent(event);
}

// --- ScrubRow -----------------------------------------------------------------

ScrubRow::ScrubRow(const QString& label, Binding<double> value, double minimum, double maximum,
                   const QString& format, const QString& suffix, double step, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(rowLabel(label, this, palette::secondaryText()));
  field_ = new ScrubbableNumberField(std::move(value), minimum, maximum, format, suffix, step, this);
  row->addWidget(field_);
  row->addStretch(1);
}

void ScrubRow::refresh() {
  field_->refresh();
}

}  // namespace korvane::ui
