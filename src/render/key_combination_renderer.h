#pragma once

// Key caps of a key-combination annotation: a row of keys such as ❖ K (Super+K) drawn
// centred in a rectangle in one of nine looks. The preview and the export
// both draw with it, so their caps are the same.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <vector>

#include "model/annotation.h"

namespace korvane::render {

class KeyCombinationRenderer {
 public:
  KeyCombinationRenderer() = delete;

  // The four colours of a style: the fill of text keys, the fill of modifier
  // keys, the text and the border.
  struct Palette {
    QColor textKeyFill;
    QColor modifierFill;
    QColor text;
    QColor border;
    friend bool operator==(const Palette&, const Palette&) = default;
  };

  // Where one cap goes.
  struct Cap {
    KeyComboKey key;
    QRectF rect;
  };

  // Draws the annotation's keys (Super+K when it has none) as one row of caps
  // centred in `rect`, in the painter's current coordinates (y downwards),
  // so the painter's transform, clip and opacity apply. Draws nothing when
  // the rectangle has no height or is not finite.
  static void draw(const AnnotationModel& annotation, const QRectF& rect, QPainter& painter);

  // The caps of the row: height 0.85 × the rectangle's height, each at least
  // as wide as high, 0.08 × the height apart, centred. A row wider than the
  // rectangle is fitted into it whole, gaps included: the caps get narrower
  // (and the gaps too, should the gaps alone not fit), never lower. Text is
  // measured with the fonts of `device`.
  static std::vector<Cap> layout(const AnnotationModel& annotation, const QRectF& rect,
                                 const QPaintDevice* device);

  // The colours of the annotation's style: its own four colours for the
  // skeuomorph and filled styles, fixed ones for the others.
  static Palette palette(const AnnotationModel& annotation);

  // The corner radius of a cap as a share of its height.
  static double cornerRadiusRatio(KeyComboStyle style);

  // A colour made lighter or darker by adding or taking `amount` from each of
  // red, green and blue (limited to 0…1); alpha is kept.
  static QColor lighter(const QColor& color, double amount);
  static QColor darker(const QColor& color, double amount);
};

}  // namespace korvane::render
