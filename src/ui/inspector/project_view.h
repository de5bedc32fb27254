#pragma once

// The Project tab: the package's name and where it lies, the recording's
// facts (length, picture size, frame rate, the channels present with their
// files) and the state of the transcript, with the button that starts one.
// The movie's headers are read off the main thread.

#include <QWidget>

#include <optional>

#include "editor/editor_state.h"
#include "platform/media/media_info.h"

class QFormLayout;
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

 signals:
  void probeFinished();

 private:
  void refresh();
  void probeMovie();

  EditorState& state_;
  QWidget* facts_;
  QFormLayout* form_;
  QLabel* transcript_;
  QPushButton* transcribe_;
  std::optional<media::MediaInfo> movie_;
  std::optional<std::filesystem::path> probedFile_;
  bool probed_ = false;
};

}  // namespace korvane::ui::inspector
