#pragma once

// The rows of an image annotation: the picture well (thumbnail, file name,
// Choose… and Clear), fit, corners, shadow and the Ken Burns zoom and focus
// with their reset. The picture is referred to by the chosen file's path and
// never copied; the thumbnail is read as the preview reads pictures (regular
// files only, with limits, off the main thread).

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "ui/inspector/item_binding.h"

class QLabel;
class QPushButton;

namespace korvane::ui {
class SettingsRow;
class ScrubRow;
class ToggleRow;
}  // namespace korvane::ui

namespace korvane::ui::inspector {

class SegmentedPicker;

// Asks the user for one picture file; nothing when cancelled.
using ImageChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

// A modal open panel that accepts image files.
ImageChooser imageFileDialog();

class ImageAnnotationControls : public QWidget {
  Q_OBJECT

 public:
  ImageAnnotationControls(const AnnotationBinding& item, ImageChooser chooseImage, QWidget* parent = nullptr);

  void refresh();
  // Runs the chooser and stores the chosen path; false when nothing changed.
  bool pickImage();
  void clearImage();
  void resetKenBurns();

  QLabel* thumbnail() const { return thumbnail_; }
  QLabel* fileName() const { return fileName_; }
  QPushButton* chooseButton() const { return choose_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* resetButton() const { return reset_; }
  SegmentedPicker* fitPicker() const { return fit_; }
  // True while the thumbnail shows the picture, not the placeholder.
  bool showsPicture() const { return showsPicture_; }

 private:
  void refreshThumbnail();

  AnnotationBinding item_;
  ImageChooser chooseImage_;
  QLabel* thumbnail_;
  QLabel* fileName_;
  QPushButton* choose_;
  QPushButton* clear_;
  QPushButton* reset_;
  SegmentedPicker* fit_;
  std::vector<QWidget*> shadowRows_;
  std::vector<std::function<void()>> refreshers_;
  bool showsPicture_ = false;
};

}  // namespace korvane::ui::inspector
