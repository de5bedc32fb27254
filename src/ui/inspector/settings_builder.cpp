#include "ui/inspector/settings_builder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

SectionBuilder::SectionBuilder(EditorState& s, const SettingsContext& c, QWidget* b, QVBoxLayout* layout)
    : state(s), context(c), body(b), layout_(layout) {}

void SectionBuilder::addDetail(QWidget* editor) {
  detail = editor;
  layout_->addWidget(editor);
}

InspectorSection* SectionBuilder::section(const QString& title) {
  section_ = new InspectorSection(title, body);
  section_->setObjectName(title);
  layout_->addWidget(section_);
  return section_;
}

void SectionBuilder::tag(QWidget* control, const char* setting) {
  control->setProperty("setting", QString::fromLatin1(setting));
  controls[QString::fromLatin1(setting)] = control;
}

SettingsRow* SectionBuilder::slider(const QString& label, Binding<double> value, double minimum,
                                    double maximum, const QString& format, const QString& suffix,
                                    double multiplier, const char* setting) {
  auto* row = new SettingsRow(label, std::move(value), minimum, maximum, format, suffix, multiplier);
  return add(row, setting, [row] { row->refresh(); });
}

ScrubRow* SectionBuilder::scrub(const QString& label, Binding<double> value, double minimum, double maximum,
                                const QString& format, const QString& suffix, double step,
                                const char* setting) {
  auto* row = new ScrubRow(label, std::move(value), minimum, maximum, format, suffix, step);
  return add(row, setting, [row] { row->refresh(); });
}

ToggleRow* SectionBuilder::toggle(const QString& label, Binding<bool> value, const char* setting) {
  auto* row = new ToggleRow(label, std::move(value));
  return add(row, setting, [row] { row->refresh(); });
}

ColorRow* SectionBuilder::color(const QString& label, Binding<Color> value, const char* setting) {
  auto* row = new ColorRow(label, std::move(value));
  return add(row, setting, [row] { row->refresh(); });
}

QWidget* SectionBuilder::choice(const QString& label, const QStringList& titles, std::function<int()> current,
                                std::function<void(int)> choose, const char* setting) {
  QWidget* control = nullptr;
  // Segments while they fit beside the label in the narrowest inspector, else a menu.
  QFont small;
  small.setPixelSize(11);
  const QFontMetrics metrics(small);
  int segmentsWidth = 0;
  for (const QString& title : titles) segmentsWidth += metrics.horizontalAdvance(title) + 16;
  if (!titles.isEmpty() && titles.size() <= 4 && segmentsWidth <= 150) {
    auto* picker = new SegmentedPicker(titles);
    QObject::connect(picker, &SegmentedPicker::activated, picker, [choose](int i) { choose(i); });
    onRefresh([picker, current] {
      const int i = current();
      if (i >= 0) {
        picker->setCurrentIndex(i);
      } else if (QAbstractButton* checked = picker->segment(picker->currentIndex())) {
        // None of the segments: show none chosen.
        checked->setAutoExclusive(false);
        checked->setChecked(false);
        checked->setAutoExclusive(true);
      }
    });
    control = picker;
  } else {
    auto* menu = new QComboBox;
    menu->addItems(titles);
    QFont font = menu->font();
    font.setPixelSize(11);
    menu->setFont(font);
    QObject::connect(menu, &QComboBox::activated, menu, [choose](int i) { choose(i); });
    onRefresh([menu, current] {
      QSignalBlocker block(menu);
      menu->setCurrentIndex(current());
    });
    control = menu;
  }
  QWidget* row = labelledRow(label, control, nullptr);
  add(row);
  if (setting) tag(control, setting);
  return control;
}

QWidget* SectionBuilder::info(const QString& label, std::function<QString()> text) {
  auto* value = new QLabel;
  QFont font = value->font();
  font.setPixelSize(11);
  value->setFont(font);
  value->setWordWrap(true);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QWidget* row = labelledRow(label, value, nullptr);
  add(row, nullptr, [value, text] { value->setText(text()); });
  return row;
}

QPushButton* SectionBuilder::button(const QString& text, std::function<void()> clicked, const char* setting) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  line->addSpacing(76);
  auto* push = new QPushButton(text, row);
  QFont font = push->font();
  font.setPixelSize(11);
  push->setFont(font);
  QObject::connect(push, &QPushButton::clicked, push, [clicked] { clicked(); });
  line->addWidget(push);
  line->addStretch(1);
  add(row);
  if (setting) tag(push, setting);
  return push;
}

void SectionBuilder::showWhen(QWidget* row, std::function<bool()> shown) {
  QPointer<QWidget> target(row);
  onRefresh([target, shown] {
    if (target) target->setVisible(shown());
  });
}

}  // namespace korvane::ui::inspector
