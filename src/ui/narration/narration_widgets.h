#pragma once

// The small pieces the narration sheet is built from: text styles, dividers, a label that
// shortens its text to fit, and icons of the symbols it shows.

#include <QLabel>
#include <QString>

class QFrame;

namespace korvane::ui::narration_parts {

enum class TextStyle { body, headline, subheadline, callout, caption, caption2 };
enum class Tone { primary, secondary, tertiary, red, orange, tint };

// A label in the style and tone; plain text (never read as markup).
QLabel* label(const QString& text, TextStyle style, Tone tone, QWidget* parent, const QString& name = {});
void applyStyle(QWidget* widget, TextStyle style, Tone tone);
QColor toneColor(Tone tone);

QFrame* divider(QWidget* parent);

// A label that shortens its text to its width: on one line (at the end, or in the middle), or,
// given more `lines`, wrapped at words onto at most that many, the last ending in "…" when the
// text goes on. While shortened, the whole text is its tooltip.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  ElidedLabel(Qt::TextElideMode mode, QWidget* parent, int lines = 1);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();
  Qt::TextElideMode mode_;
  int lines_;
  QString full_;
};

// An image label of a themed icon (freedesktop name) or of our own symbol drawings.
QLabel* iconLabel(const QString& name, int size, const QColor& color, QWidget* parent);
QPixmap iconPixmap(const QString& name, int size, const QColor& color);

}  // namespace korvane::ui::narration_parts
