#pragma once

// ExportDialogView: the editor window's export sheet. It shows one of three
// bodies: the settings form (format, resolution, frame rate, the include
// switches, the project's duration, trimmed time and output size), the
// progress form while an export runs, and the completion form.
//
// Its choices start afresh each time it opens: MP4, 1080p, 60 fps, every
// switch on. Output sizes follow the project's aspect ratio; frame rates
// snap to those the chosen format offers.
//
// The settings form says what the chosen format leaves out (a GIF has no
// sound, cursor, clicks, keystrokes, annotations, captions, code typing,
// corners or shadow) and shows only the switches the format uses; it warns
// when the webcam movie cannot be opened. Its "Effective" length is that of
// the output timeline the export itself follows (trims cut, speed regions
// applied). A Final Cut Pro XML of a recording never saved would point at
// files that saving removes: the form asks to save the project first.
//
// "Export..." stops playback, asks for the destination (a modal save
// dialog), then runs the exporter of the format on a snapshot of the
// project: the MP4 and GIF exports as jobs off the main thread, their
// progress and status copied every 0.1 s, the Final Cut Pro XML document at
// once. While an export runs the sheet offers only "Cancel Export" and
// cannot be closed, so two exports never share it. A cancelled export
// returns to the settings form with "Export cancelled"; a failure shows its
// description in red there; a finished one shows the completion form.

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export_engine.h"
#include "export/gif_exporter.h"
#include "jobs/job.h"
#include "ui/export/export_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QButtonGroup;
class QStackedWidget;
class QWidget;
class QHBoxLayout;

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class ExportDialogView : public QDialog {
  Q_OBJECT

 public:
  // What the dialog asks of the desktop; empty members take the real ones.
  struct Services {
    // The destination for a format, starting from the proposed file name;
    // nothing when the user cancels.
    std::function<std::optional<std::filesystem::path>(const ExportFormat& format,
                                                       const std::string& proposedName)>
        chooseDestination;
    // Shows the file selected in the file manager (the file manager's D-Bus interface when
    // empty, else its folder), calling `failed` with why when nothing could be shown.
    std::function<void(const std::filesystem::path& file, std::function<void(const QString& error)> failed)>
        revealFile;
    // The parts of an MP4 export (the real renderer and sound when empty).
    std::function<exporting::ExportEngine::Parts()> movieParts;
    // True while the project is a recording never saved as a package: its
    // files lie in the working folder, which saving it empties. Empty: asks
    // the editor window the sheet belongs to.
    std::function<bool()> isUnsavedRecording;
    // Starts saving the project as a package, once the sheet has closed.
    // Empty: the editor window's save request, after which the saved copy's
    // editor opens the sheet again with the same format, size and rate.
    std::function<void()> saveProject;
  };

  ExportDialogView(EditorState& state, QWidget* parent = nullptr, Services services = {});
  ~ExportDialogView() override;

  // --- The sheet's state, for its forms and for tests ---
  const std::string& selectedFormat() const { return selectedFormat_; }
  const std::string& selectedResolution() const { return selectedResolution_; }
  std::int64_t selectedFPS() const { return selectedFPS_; }
  bool includeWebcam() const { return includeWebcam_; }
  bool includeCursor() const { return includeCursor_; }
  bool includeMicAudio() const { return includeMicAudio_; }
  bool isExporting() const { return isExporting_; }
  double progress() const { return progress_; }
  const std::string& statusMessage() const { return statusMessage_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool exportComplete() const { return exportComplete_; }
  bool exportCancelled() const { return exportCancelled_; }
  const std::optional<std::filesystem::path>& lastExportURL() const { return lastExportURL_; }
  const std::vector<ExportResolution>& resolutions() const { return resolutions_; }

  void setSelectedFormat(const std::string& tag);
  void setSelectedResolution(const std::string& name);
  void setSelectedFPS(std::int64_t fps);

  // A Final Cut Pro XML points at the recording's files: of a recording
  // never saved, those are the working folder's, which saving removes. The
  // sheet then offers "Save Project..." in place of "Export...".
  bool needsSaveFirst() const;
  // The webcam is to be drawn into the export but its movie cannot be
  // opened: the export will leave it out.
  bool webcamUnreadable() const { return webcamUnreadable_; }
  // The webcam is to be drawn with a filter whose copy is still being made
  // or could not be made: exported now, it shows unfiltered. The sheet says
  // so and offers to wait for the copy.
  bool webcamFilterPending() const;
  // The action of "Export When Filtered": asks for the destination now and
  // starts the export once the filter's copy is made; a failure of the copy
  // ends the wait, and so does Cancel.
  void exportWhenFiltered();
  bool waitingForFilter() const { return waitingDestination_.has_value(); }

  // The action of "Export...": starts the export, or does nothing while
  // the project must be saved first.
  void startExport();
  // The action of "Save Project...": closes the sheet and saves the project.
  void saveFirst();
  // The action of "Cancel Export".
  void cancelExport();

  // Escape and the window's close button do nothing while an export runs.
  void reject() override;

 signals:
  // After every change of the sheet's state.
  void stateChanged();

 private:
  void buildSettingsForm(QWidget* page);
  void buildProgressForm(QWidget* page);
  void buildCompleteForm(QWidget* page);
  void rebuildFrameRates();
  void refresh();
  void refreshInformation();
  void run(const ExportFormat& format, const std::filesystem::path& destination);
  void finish(const exporting::ExportOutcome& outcome);
  void poll();

  EditorState& state_;
  Services services_;

  // The sheet's own state.
  std::string selectedFormat_ = "MP4";
  std::string selectedResolution_ = "1080p";
  std::int64_t selectedFPS_ = 60;
  bool includeWebcam_ = true;
  bool includeCursor_ = true;
  bool includeMicAudio_ = true;
  bool isExporting_ = false;
  double progress_ = 0.0;
  std::string statusMessage_;
  std::optional<std::string> errorMessage_;
  bool exportComplete_ = false;
  bool exportCancelled_ = false;
  std::optional<std::filesystem::path> lastExportURL_;
  std::vector<ExportResolution> resolutions_;
  // The webcam movie last checked, and whether it could not be opened.
  std::optional<std::filesystem::path> checkedWebcam_;
  bool webcamUnreadable_ = false;
  // Where the export waiting for the filter's copy goes, and its format.
  std::optional<std::filesystem::path> waitingDestination_;
  std::string waitingFormat_;

  // The running or last export.
  std::shared_ptr<exporting::ExportEngine> exportEngine_;
  std::shared_ptr<exporting::GifExporter> gifExporter_;
  JobHandle job_;
  QTimer poll_;

  // Widgets.
  QStackedWidget* bodies_ = nullptr;
  QComboBox* formatPicker_ = nullptr;
  QComboBox* resolutionPicker_ = nullptr;
  QHBoxLayout* rateRow_ = nullptr;
  QButtonGroup* rateButtons_ = nullptr;
  QCheckBox* webcamSwitch_ = nullptr;
  QCheckBox* cursorSwitch_ = nullptr;
  QCheckBox* micSwitch_ = nullptr;
  QLabel* durationLine_ = nullptr;
  QLabel* trimmedLine_ = nullptr;
  QLabel* effectiveLine_ = nullptr;
  QLabel* sequenceLine_ = nullptr;  // Final Cut Pro XML: its sequence's length
  QLabel* markedLine_ = nullptr;    // Final Cut Pro XML: the edits it marks
  QLabel* outputLine_ = nullptr;
  QLabel* formatNotice_ = nullptr;
  QLabel* webcamNotice_ = nullptr;
  QLabel* filterNotice_ = nullptr;
  QPushButton* waitForFilterButton_ = nullptr;
  QWidget* switchesDivider_ = nullptr;
  QLabel* errorLine_ = nullptr;
  QLabel* cancelledLine_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* saveFirstButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* percentLine_ = nullptr;
  QPushButton* cancelExportButton_ = nullptr;
};

// The project's width ÷ height: its aspect-ratio setting, or the screen
// recording's picture for "Auto" (16:9 when that cannot be read).
double projectAspectRatio(const EditorState& state);

}  // namespace korvane::ui
