#include "ui/transcript/transcript_section.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "editor/editor_state.h"
#include "model/transcript_export.h"
#include "platform/desktop/file_manager.h"
#include "render/output_timeline.h"
#include "render/output_transcript.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"
#include "ui/transcript/transcript_editor_sheet.h"

namespace fs = std::filesystem;

namespace korvane::ui {

namespace {

const char* const kPlainFilter = "Plain Text (*.txt)";
const char* const kSrtFilter = "SubRip Subtitles (*.srt)";
const char* const kVttFilter = "WebVTT Subtitles (*.vtt)";

// What the times of an export on `clock` mean.
QString transcriptClockNote(TranscriptClock clock, TranscriptClock suggested) {
  if (clock == TranscriptClock::recording)
    return "Times count from the start of the recording, before cuts and speed changes: they match "
           "the recording, not the exported video.";
  QString note =
      "Times match the exported video: cut time is left out and speed changes are applied. "
      "Captions inside a cut are left out.";
  if (suggested == TranscriptClock::editedVideo)
    note = "This project has trims or speed regions, so the times follow the edited video. " + note;
  return note;
}

}  // namespace

std::optional<TranscriptExportChoice> chooseTranscriptExport(QWidget* parent, const fs::path& proposed,
                                                             TranscriptClock suggested) {
  QFileDialog dialog(parent, "Export Transcript", QString::fromStdString(proposed.string()));
  dialog.setObjectName("exportTranscriptDialog");
  // Qt's own panel, which has room for the clock below the formats.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({kPlainFilter, kSrtFilter, kVttFilter});
  dialog.setDefaultSuffix("txt");
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == kSrtFilter ? "srt" : filter == kVttFilter ? "vtt" : "txt");
  });

  auto* clockLabel = new QLabel("Times follow:", &dialog);
  auto* clock = new QComboBox(&dialog);
  clock->setObjectName("transcriptClock");
  clock->addItem("the edited video", static_cast<int>(TranscriptClock::editedVideo));
  clock->addItem("the recording", static_cast<int>(TranscriptClock::recording));
  clock->setCurrentIndex(clock->findData(static_cast<int>(suggested)));
  clockLabel->setBuddy(clock);
  auto* note = new QLabel(&dialog);
  note->setObjectName("transcriptClockNote");
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  const auto chosenClock = [clock] { return static_cast<TranscriptClock>(clock->currentData().toInt()); };
  const auto showNote = [note, chosenClock, suggested] {
    note->setText(transcriptClockNote(chosenClock(), suggested));
  };
  QObject::connect(clock, &QComboBox::currentIndexChanged, note, showNote);
  showNote();
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    const int row = grid->rowCount();
    grid->addWidget(clockLabel, row, 0);
    grid->addWidget(clock, row, 1);
    grid->addWidget(note, row + 1, 1, 1, grid->columnCount() - 1);
  }

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return TranscriptExportChoice{fs::path(dialog.selectedFiles().first().toStdString()), chosenClock()};
}

TranscriptClock suggestedTranscriptClock(const render::OutputTimeline& timeline) {
  return timeline.segments().empty() || timeline.isIdentity() ? TranscriptClock::recording
                                                              : TranscriptClock::editedVideo;
}

std::optional<fs::path> exportTranscript(QWidget* parent, const TranscriptData& transcript,
                                         const render::OutputTimeline& timeline,
                                         const fs::path& proposedFolder,
                                         const TranscriptExportChooser& chooser) {
  const std::optional<TranscriptExportChoice> chosen =
      chooser(parent, proposedFolder / "transcript.txt", suggestedTranscriptClock(timeline));
  if (!chosen) return std::nullopt;
  const transcript_export::Target target = transcript_export::targetFor(chosen->file);
  // Without a timeline (a recording of unknown length) both clocks are the recording's.
  const bool edited = chosen->clock == TranscriptClock::editedVideo && !timeline.segments().empty();
  try {
    transcript_export::writeExport(
        target.file, edited ? render::transcriptOnOutput(transcript, timeline) : transcript, target.format);
  } catch (const std::exception& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, "Export Transcript",
                                  "The transcript could not be exported.", QMessageBox::Ok, parent);
    alert->setObjectName("exportFailedAlert");
    alert->setInformativeText(QString::fromStdString(error.what()));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return std::nullopt;
  }
  return target.file;
}

TranscriptSection::TranscriptSection(EditorState& state, const TranscriptFileChooser& chooser,
                                     QWidget* parent)
    : TranscriptSection(
          state,
          [chooser](QWidget* parentWidget, const fs::path& proposed,
                    TranscriptClock suggested) -> std::optional<TranscriptExportChoice> {
            std::optional<fs::path> file = chooser(parentWidget, proposed);
            if (!file) return std::nullopt;
            return TranscriptExportChoice{std::move(*file), suggested};
          },
          parent) {}

TranscriptSection::TranscriptSection(EditorState& state, TranscriptExportChooser chooser, QWidget* parent)
    : QWidget(parent), state_(state), chooser_(std::move(chooser)) {
  setObjectName("transcriptSection");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* section = new InspectorSection("Transcript", this);
  layout->addWidget(section);

  auto* body = new QWidget(section);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  status_ = new QLabel(body);
  status_->setObjectName("transcriptStatus");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  column->addWidget(status_);
  progress_ = new QProgressBar(body);
  progress_->setObjectName("transcriptProgress");
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);

  auto* run = new QHBoxLayout;
  run->setSpacing(6);
  transcribe_ = new QPushButton("Transcribe", body);
  transcribe_->setObjectName("transcribe");
  transcribe_->setToolTip("Recognise the speech of the microphone recording (English, United States)");
  connect(transcribe_, &QPushButton::clicked, this, [this] { state_.startTranscription(); });
  cancel_ = new QPushButton("Cancel", body);
  cancel_->setObjectName("cancelTranscription");
  connect(cancel_, &QPushButton::clicked, this, [this] { state_.transcriptEngine().cancel(); });
  run->addWidget(transcribe_);
  run->addWidget(cancel_);
  run->addStretch(1);
  column->addLayout(run);

  auto* tools = new QHBoxLayout;
  tools->setSpacing(6);
  edit_ = new QPushButton(QString::fromUtf8("Edit\u2026"), body);
  edit_->setObjectName("editTranscript");
  edit_->setToolTip("Correct the texts of the captions");
  connect(edit_, &QPushButton::clicked, this, &TranscriptSection::openEditor);
  export_ = new QPushButton(QString::fromUtf8("Export\u2026"), body);
  export_->setObjectName("exportTranscript");
  export_->setToolTip("Save the transcript as plain text, SRT or WebVTT subtitles");
  connect(export_, &QPushButton::clicked, this, &TranscriptSection::exportFile);
  tools->addWidget(edit_);
  tools->addWidget(export_);
  tools->addStretch(1);
  column->addLayout(tools);
  section->addRow(body);

  captions_ = new ToggleRow(
      "Show captions",
      Binding<bool>{[this] { return state_.showTranscript(); },
                    [this](bool on) { state_.edit("Captions", [&] { state_.setShowTranscript(on); }); }});
  section->addRow(captions_);

  connect(&state_.transcriptEngine(), &TranscriptEngine::changed, this, &TranscriptSection::refresh);
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::micAudioURL) refresh();
  });
  connect(&state_, &EditorState::captionStyleChanged, this, [this] { captions_->refresh(); });
  refresh();
}

QString TranscriptSection::statusText() const {
  return status_->text();
}

void TranscriptSection::refresh() {
  const TranscriptEngine& engine = state_.transcriptEngine();
  const bool running = engine.isTranscribing();
  const bool hasMic = state_.micAudioURL().has_value();
  const std::optional<TranscriptData>& transcript = engine.transcript();

  QString text;
  QColor color = palette::secondaryText();
  if (running) {
    text = QString::fromStdString(engine.statusMessage());
    if (engine.fractionDone() > 0) text += QString(" %1%").arg(std::lround(engine.fractionDone() * 100));
  } else if (engine.error()) {
    text = QString::fromStdString(*engine.error());
    color = palette::systemOrange();
  } else if (!engine.statusMessage().empty()) {
    text = QString::fromStdString(engine.statusMessage());
  } else if (transcript) {
    const auto count = [](std::size_t n, const char* one, const char* many) {
      return n == 1 ? QString("1 %1").arg(one) : QString("%1 %2").arg(n).arg(many);
    };
    text = count(transcript->captionCount(), "segment", "segments") + ", " +
           count(transcript->wordCount(), "word", "words");
  } else if (hasMic) {
    text = "No transcript yet. Transcribe the microphone recording to make captions.";
  }
  if (!hasMic && !running) text = "This recording has no microphone track to transcribe.";
  status_->setText(text);
  status_->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexArgb)));
  status_->setVisible(!text.isEmpty());

  progress_->setVisible(running);
  progress_->setValue(static_cast<int>(std::lround(engine.fractionDone() * 1000)));
  transcribe_->setVisible(!running);
  transcribe_->setEnabled(hasMic);
  transcribe_->setText(transcript ? "Transcribe Again" : "Transcribe");
  cancel_->setVisible(running);
  edit_->setEnabled(transcript.has_value());
  export_->setEnabled(transcript.has_value());
  captions_->refresh();
}

void TranscriptSection::openEditor() {
  if (sheet_) {
    sheet_->raise();
    return;
  }
  auto* sheet = new TranscriptEditorSheet(state_, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet_ = sheet;
  sheet->open();
}

void TranscriptSection::exportFile() {
  const std::optional<TranscriptData>& transcript = state_.transcriptEngine().transcript();
  if (!transcript) return;
  exportTranscript(window(), *transcript, render::OutputTimeline(*state_.makeRenderState()), exportFolder(),
                   chooser_);
}

fs::path TranscriptSection::exportFolder() const {
  // A recording never saved lives in a hidden working folder that goes when it is discarded:
  // the panel opens where Save As does, in the user's Videos folder. A saved project's is the
  // folder that holds its package.
  const auto* editorWindow = qobject_cast<const EditorWindow*>(window());
  if (editorWindow && editorWindow->controller() && editorWindow->controller()->isTemporaryRecording())
    return fs::path(dialogStartFolder(QStandardPaths::MoviesLocation).toStdString());
  return state_.sessionDirectory().parent_path();
}

}  // namespace korvane::ui
