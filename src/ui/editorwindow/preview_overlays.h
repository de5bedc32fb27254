#pragma once

// The direct-manipulation overlays of the preview: one per annotation and
// code-typing region visible at the playhead, the caption and the keystroke
// capsule. Each overlay draws its outline and handles, says which of its
// parts lies under a point, and turns a drag of that part into new values,
// computed from the values captured when the drag began. The results leave
// through callbacks in fractions of the item's container.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "model/annotation.h"
#include "model/code_typing_region.h"
#include "model/geometry.h"
#include "ui/editorwindow/overlay_geometry.h"

class QPainter;

namespace korvane::ui {

// A part of an overlay that a press can take: 0 the body, 1… handles.
using OverlayPart = int;
inline constexpr OverlayPart kNoPart = -1;
inline constexpr OverlayPart kBody = 0;

class PreviewOverlay {
 public:
  virtual ~PreviewOverlay() = default;
  virtual void paint(QPainter& painter) const = 0;
  // The topmost part under `p`, or kNoPart.
  virtual OverlayPart hitTest(QPointF p) const = 0;
  // How far (points) the pointer must travel before a press on `part` drags.
  virtual double dragThreshold(OverlayPart part) const { return part == kBody ? 3.0 : 1.0; }
  // A press and release on `part` without a drag.
  virtual void click(OverlayPart) {}
  // The first change of a drag: captures the values it starts from.
  virtual void beginDrag(OverlayPart part) = 0;
  // Every change: `translation` in points from where the press began.
  virtual void dragTo(OverlayPart part, QPointF translation) = 0;
  virtual void endDrag(OverlayPart) {}

  // Set when the frame below already shows the item's contents (picture,
  // blur border, caption, keystroke badge): paint() then draws only the
  // outline, guides and handles.
  void setContentDrawnBelow(bool drawn) { contentDrawnBelow_ = drawn; }
  bool contentDrawnBelow() const { return contentDrawnBelow_; }

 private:
  bool contentDrawnBelow_ = false;
};

// The rectangle of `container` given as a RectD.
inline QRectF toQRect(const RectD& r) {
  return QRectF(r.x, r.y, r.width, r.height);
}

// An annotation other than an arrow: hit area over its rectangle, dashed
// selection outline, the blur border, the image, and four corner handles
// while selected (parts 1-4: top left, top right, bottom left, bottom right).
class AnnotationOverlayView : public PreviewOverlay {
 public:
  struct Callbacks {
    std::function<void()> onSelect;
    std::function<void(double x, double y)> onMove;
    std::function<void(double x, double y, double w, double h)> onResize;
  };

  AnnotationOverlayView(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void update(const AnnotationModel& annotation, double currentTime, bool isSelected, const RectD& container);

  const AnnotationModel& annotation() const { return annotation_; }
  bool isSelected() const { return isSelected_; }
  // The annotation's rectangle in points.
  QRectF box() const;
  // The centre of a handle in points.
  QPointF handleCenter(Corner corner) const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF p) const override;
  void click(OverlayPart part) override;
  void beginDrag(OverlayPart part) override;
  void dragTo(OverlayPart part, QPointF translation) override;

 private:
  Callbacks callbacks_;
  AnnotationModel annotation_;
  double currentTime_ = 0;
  bool isSelected_ = false;
  RectD container_;
  RectD origin_;
};

// An arrow: an invisible grab band along it (part 0), and while selected a
// dashed guide, the tail handle (part 1, white) and the head handle (part 2,
// orange).
class ArrowOverlayView : public PreviewOverlay {
 public:
  struct Callbacks {
    std::function<void()> onSelect;
    std::function<void(double x, double y)> onMove;
    std::function<void(double ex, double ey)> onArrowEndMove;
  };
  static constexpr OverlayPart kTail = 1;
  static constexpr OverlayPart kHead = 2;

  ArrowOverlayView(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void update(const AnnotationModel& annotation, bool isSelected, const RectD& container);

  QPointF start() const;
  QPointF end() const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF p) const override;
  void click(OverlayPart part) override;
  void beginDrag(OverlayPart part) override;
  void dragTo(OverlayPart part, QPointF translation) override;

 private:
  Callbacks callbacks_;
  AnnotationModel annotation_;
  bool isSelected_ = false;
  RectD container_;
  ArrowGeometry origin_;
};

// A code-typing region: a click selects it; while selected, a drag moves it,
// a blue outline shows it and four corner handles resize it (parts 1-4).
class CodeTypingInteractionOverlay : public PreviewOverlay {
 public:
  struct Callbacks {
    std::function<void()> onSelect;
    std::function<void(double x, double y)> onMove;
    std::function<void(double x, double y, double w, double h)> onResize;
  };

  CodeTypingInteractionOverlay(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void update(const CodeTypingRegionModel& region, bool isSelected, const RectD& container);

  QRectF box() const;
  QPointF handleCenter(Corner corner) const;
  // The selection outline's corner radius in points.
  double outlineRadius() const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF p) const override;
  void click(OverlayPart part) override;
  void beginDrag(OverlayPart part) override;
  void dragTo(OverlayPart part, QPointF translation) override;

 private:
  Callbacks callbacks_;
  CodeTypingRegionModel region_;
  bool isSelected_ = false;
  bool dragAllowed_ = false;
  RectD container_;
  RectD origin_;
};

// The caption at the playhead in the project's caption style; a drag moves
// its centre over the canvas.
class TranscriptCaptionOverlay : public PreviewOverlay {
 public:
  struct Style {
    double fontSize = 0.032;
    std::string textColorHex = "#FFFFFF";
    std::string backgroundColorHex = "#000000";
    double backgroundOpacity = 0.75;
    double backgroundCornerRadius = 0.5;
    double positionX = 0.5;
    double positionY = 0.92;
  };
  struct Callbacks {
    std::function<void(double x, double y)> onMove;
  };

  TranscriptCaptionOverlay(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void update(const QString& text, const Style& style, const RectD& canvas);

  // The font size in points, and the caption box in points.
  double fontSize() const;
  QRectF box() const;
  // The lines shown (at most three).
  QStringList lines() const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF p) const override;
  double dragThreshold(OverlayPart) const override { return 1.0; }
  void beginDrag(OverlayPart part) override;
  void dragTo(OverlayPart part, QPointF translation) override;

 private:
  Callbacks callbacks_;
  QString text_;
  Style style_;
  RectD canvas_;
  PointD origin_;
};

// The keys typed around the playhead, in a capsule centred near the bottom of
// the whole preview area; it takes no clicks.
class KeystrokeOverlay : public PreviewOverlay {
 public:
  void update(const QString& text, QSizeF area);
  // Moves the capsule up so that its bottom is at `y` (never down).
  void setBottom(double y);
  QRectF capsule() const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF) const override { return kNoPart; }
  void beginDrag(OverlayPart) override {}
  void dragTo(OverlayPart, QPointF) override {}

 private:
  QString text_;
  QSizeF area_;
  std::optional<double> bottom_;
};

// The focus of the selected zoom region: a crosshair over the canvas at the
// focus (fractions of the recording from the top left) that a drag moves,
// clamped to the recording.
class ZoomFocusOverlay : public PreviewOverlay {
 public:
  struct Callbacks {
    std::function<void(double x, double y)> onMove;
  };
  explicit ZoomFocusOverlay(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void update(double focusX, double focusY, const RectD& container);
  QPointF centre() const;

  void paint(QPainter& painter) const override;
  OverlayPart hitTest(QPointF p) const override;
  double dragThreshold(OverlayPart) const override { return 1.0; }
  void beginDrag(OverlayPart) override;
  void dragTo(OverlayPart, QPointF translation) override;

 private:
  Callbacks callbacks_;
  double x_ = 0.5, y_ = 0.5;
  RectD container_;
  double startX_ = 0.5, startY_ = 0.5;
};

}  // namespace korvane::ui
