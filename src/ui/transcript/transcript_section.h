#pragma once

// The transcript part of the microphone's inspector: what the transcript engine is doing
// ("Transcribing...", with a progress bar and Cancel; "57 words transcribed"; "No speech
// detected"; a failure in orange), and the buttons that transcribe the microphone recording,
// open the transcript editor sheet and export the transcript; with the switch that shows the
// captions on the preview.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "model/transcript.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane {
class EditorState;
}

namespace korvane::render {
class OutputTimeline;
}

namespace korvane::ui {

class ToggleRow;

// The clock an export's times follow: the edited video's (the exported movie's: cut time
// removed, speeds applied) or the recording's.
enum class TranscriptClock { editedVideo, recording };

struct TranscriptExportChoice {
  std::filesystem::path file;
  TranscriptClock clock = TranscriptClock::editedVideo;
};

// Asks where an export goes, proposing `proposed` ("transcript.txt" in a folder), and which
// clock its times follow, proposing `suggested`; nothing when the user cancelled.
using TranscriptExportChooser = std::function<std::optional<TranscriptExportChoice>(
    QWidget* parent, const std::filesystem::path& proposed, TranscriptClock suggested)>;
// Asks only where an export goes: the times follow the suggested clock.
using TranscriptFileChooser = std::function<std::optional<std::filesystem::path>(
    QWidget* parent, const std::filesystem::path& proposed)>;

// The save panel "Export Transcript" with the three formats, and below them the clock the
// times follow ("the edited video" or "the recording") with a line saying what it means; a
// name typed without an extension takes the chosen format's.
std::optional<TranscriptExportChoice> chooseTranscriptExport(QWidget* parent,
                                                             const std::filesystem::path& proposed,
                                                             TranscriptClock suggested);

// The clock an export proposes: the edited video's when `timeline` cuts or retimes anything,
// else the recording's (the two agree then).
TranscriptClock suggestedTranscriptClock(const render::OutputTimeline& timeline);

// Writes `transcript` where the user chose, in the format its extension names (any other
// extension is replaced by .txt), with its times on the chosen clock (`timeline` carries them
// onto the edited video); an alert says why when it cannot be written. Gives the file
// written, nothing when cancelled or failed.
std::optional<std::filesystem::path> exportTranscript(QWidget* parent, const TranscriptData& transcript,
                                                      const render::OutputTimeline& timeline,
                                                      const std::filesystem::path& proposedFolder,
                                                      const TranscriptExportChooser& chooser);

class TranscriptSection : public QWidget {
  Q_OBJECT

 public:
  explicit TranscriptSection(EditorState& state, TranscriptExportChooser chooser = chooseTranscriptExport,
                             QWidget* parent = nullptr);
  TranscriptSection(EditorState& state, const TranscriptFileChooser& chooser, QWidget* parent = nullptr);

  QString statusText() const;
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* transcribeButton() const { return transcribe_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* exportButton() const { return export_; }
  // The sheet while it is open.
  QDialog* sheet() const { return sheet_; }

  void openEditor();
  void exportFile();
  // Where the export's panel opens: the folder of the saved project, else the user's Videos
  // folder.
  std::filesystem::path exportFolder() const;

 private:
  void refresh();

  EditorState& state_;
  TranscriptExportChooser chooser_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* transcribe_;
  QPushButton* cancel_;
  QPushButton* edit_;
  QPushButton* export_;
  ToggleRow* captions_;
  QPointer<QDialog> sheet_;
};

}  // namespace korvane::ui
