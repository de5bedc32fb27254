#include "ui/narration/narration_widgets.h"

#include <QFrame>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"
#include "ui/icons/themed_icons.h"

namespace korvane::ui::narration_parts {

QColor toneColor(Tone tone) {
  switch (tone) {
    case Tone::primary:
      return palette::primaryText();
    case Tone::secondary:
      return palette::secondaryText();
    case Tone::tertiary:
      return palette::tertiaryText();
    case Tone::red:
      return QColor(0xFF, 0x45, 0x3A);
    case Tone::orange:
      return palette::systemOrange();
    case Tone::tint:
      return palette::systemBlue();
  }
  return palette::primaryText();
}

void applyStyle(QWidget* widget, TextStyle style, Tone tone) {
  QFont font = widget->font();
  const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
  switch (style) {
    case TextStyle::body:
      font.setPointSizeF(base);
      break;
    case TextStyle::headline:
      font.setPointSizeF(base + 1);
      font.setBold(true);
      break;
    case TextStyle::subheadline:
      font.setPointSizeF(std::max(7.0, base - 0.5));
      break;
    case TextStyle::callout:
      font.setPointSizeF(base);
      break;
    case TextStyle::caption:
      font.setPointSizeF(std::max(7.0, base - 1));
      break;
    case TextStyle::caption2:
      font.setPointSizeF(std::max(6.5, base - 1.5));
      break;
  }
  widget->setFont(font);
  QPalette colours = widget->palette();
  colours.setColor(QPalette::WindowText, toneColor(tone));
  colours.setColor(QPalette::Text, toneColor(tone));
  widget->setPalette(colours);
}

QLabel* label(const QString& text, TextStyle style, Tone tone, QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  if (!name.isEmpty()) label->setObjectName(name);
  applyStyle(label, style, tone);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette colours = line->palette();
  colours.setColor(QPalette::WindowText, QColor(128, 128, 128, 90));
  line->setPalette(colours);
  return line;
}

namespace {

// `text` wrapped at words (anywhere within a word longer than a line) to `width`, on at most
// `lines` lines; when it goes on, the last line holds the rest cut short with "…".
QString fitLines(const QString& text, const QFont& font, int width, int lines) {
  QString laid = text;
  laid.replace('\n', QChar::LineSeparator);
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList shown;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (static_cast<int>(shown.size()) == lines - 1) {
      QString rest = laid.mid(line.textStart());
      rest.replace(QChar::LineSeparator, ' ');
      shown << QFontMetrics(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
      break;
    }
    shown << laid.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
  }
  layout.endLayout();
  return shown.join('\n');
}

}  // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent, int lines)
    : QLabel(parent), mode_(mode), lines_(std::max(1, lines)) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (lines_ > 1) setWordWrap(true);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  refit();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) refit();
}

void ElidedLabel::refit() {
  const int room = std::max(1, contentsRect().width());
  const QString shown = lines_ > 1 ? fitLines(full_, font(), room, lines_)
                                   : fontMetrics().elidedText(full_, mode_, std::max(0, width()));
  if (shown != text()) setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

QPixmap iconPixmap(const QString& name, int size, const QColor& color) {
  if (hasSymbol(name)) return symbolPixmap(name, size, color, 2.0);
  return themedIcon(name, color, size).pixmap(size, size);
}

QLabel* iconLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(iconPixmap(name, size, color));
  label->setProperty("iconName", name);
  label->setFixedSize(size, size);
  return label;
}

}  // namespace korvane::ui::narration_parts
