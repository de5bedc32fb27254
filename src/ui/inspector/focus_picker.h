#pragma once

// A small picture of the recording with a crosshair at a focus point: a
// press or a drag on it moves the point (fractions of the picture, 0…1 from
// the top left), one edit per gesture. The picture is decoded off the main
// thread; until it comes (or when the movie cannot be read) a dark frame
// stands in for it.

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "model/geometry.h"
#include "ui/editorwindow/inspector_rows.h"

namespace korvane::ui::inspector {

class FocusPicker : public QWidget {
  Q_OBJECT

 public:
  FocusPicker(Binding<double> x, Binding<double> y, QWidget* parent = nullptr);

  // Decodes the frame of `movie` at `seconds` to show under the crosshair.
  void showFrame(const std::optional<std::filesystem::path>& movie, double seconds);
  bool hasPicture() const { return !picture_.isNull(); }
  void refresh() { update(); }
  // Where the picture lies in the widget.
  QRectF pictureRect() const;

  QSize sizeHint() const override { return {240, 96}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void moveTo(QPointF at);
  Binding<double> x_, y_;
  QImage picture_;
  double aspect_ = 16.0 / 9.0;
  bool dragging_ = false;
};

}  // namespace korvane::ui::inspector
