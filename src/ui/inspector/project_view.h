#pragma once

// The Project tab: the package's name and where it lies, the recording's
// facts (length, picture size, frame rate, the pictures it left out while
// the machine was busy, the channels present with their files), the
// package's size with what the version history alone keeps of it and the
// size of the webcam filter's copies, and the state of the transcript, with
// the button that starts one. The movie's headers are read and the package
// measured off the main thread.

#include <QWidget>

#include <cstdint>
#include <optional>

#include "editor/editor_state.h"
#include "platform/media/media_info.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace korvane::ui::inspector {

class ProjectView : public QWidget {
  Q_OBJECT

 public:
  explicit ProjectView(EditorState& state, QWidget* parent = nullptr);

  // The text of a fact by its label ("Length", "Frame rate"); empty when not shown.
  QString fact(const QString& label) const;
  QPushButton* transcribeButton() const { return transcribe_; }
  // True once the movie's headers were read (or could not be).
  bool probed() const { return probed_; }
  // True once the package's size was measured after the last change.
  bool measured() const { return measured_ && !measuring_; }
  // Measures the package again (done after saves and filter runs).
  void measurePackage();

  // The package's bytes: all of them, those of the version history alone
  // (its folder and the files only kept versions name), the filter copies'.
  struct PackageSize {
    std::uintmax_t total = 0;
    std::uintmax_t historyOnly = 0;
    std::uintmax_t filterCopies = 0;
  };

 signals:
  void probeFinished();
  void measureFinished();

 private:
  void refresh();
  void probeMovie();

  EditorState& state_;
  QWidget* facts_;
  QGridLayout* grid_;  // a fact a row: its name, then its value
  QLabel* transcript_;
  QPushButton* transcribe_;
  std::optional<media::MediaInfo> movie_;
  std::optional<std::filesystem::path> probedFile_;
  bool probed_ = false;
  std::optional<PackageSize> size_;
  bool measured_ = false;
  bool measuring_ = false;
  bool measureAgain_ = false;
};

}  // namespace korvane::ui::inspector
