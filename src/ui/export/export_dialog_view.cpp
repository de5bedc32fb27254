#include "ui/export/export_dialog_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/editor_state.h"
#include "export/export_audio_source.h"
#include "export/fcpxml_exporter.h"
#include "export/render_step_renderer.h"
#include "platform/desktop/file_manager.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "render/output_timeline.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {
namespace fs = std::filesystem;

namespace {

constexpr int kSheetWidth = 420;

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// The edits a Final Cut Pro XML marks on its sequence rather than applies, as in "1 cut and
// 2 zooms as comments, 1 speed change as a marker"; empty when there are none. Regions of no
// length are not written.
QString markedEdits(const TimelineRegions& regions) {
  const auto count = [](const auto& list) {
    return std::count_if(list.begin(), list.end(), [](const auto& r) { return r.endTime > r.startTime; });
  };
  const auto many = [](long n, const char* one, const char* more) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : more);
  };
  const long cuts = count(regions.trimRegions);
  const long zooms = count(regions.zoomRegions);
  const long speeds = count(regions.speedRegions);
  QStringList comments;
  if (cuts > 0) comments << many(cuts, "cut", "cuts");
  if (zooms > 0) comments << many(zooms, "zoom", "zooms");
  QStringList parts;
  if (!comments.isEmpty())
    parts << comments.join(" and ") + (cuts + zooms == 1 ? " as a comment" : " as comments");
  if (speeds > 0)
    parts << many(speeds, "speed change", "speed changes") + (speeds == 1 ? " as a marker" : " as markers");
  return parts.join(", ");
}

void setColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

QLabel* captionLabel(const QString& name, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
  label->setFont(font);
  setColour(label, colour);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, QColor(128, 128, 128, 80));
  line->setPalette(p);
  return line;
}

QHBoxLayout* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
  auto* row = new QHBoxLayout();
  auto* title = new QLabel(label, parent);
  row->addWidget(title);
  row->addStretch(1);
  row->addWidget(control);
  return row;
}

// A green circle with a white check mark.
QPixmap checkmark(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(52, 199, 89));
  painter.drawEllipse(QRectF(0, 0, size, size));
  QPainterPath tick;
  tick.moveTo(size * 0.28, size * 0.52);
  tick.lineTo(size * 0.44, size * 0.68);
  tick.lineTo(size * 0.73, size * 0.35);
  painter.setPen(QPen(Qt::white, size * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(tick);
  return pixmap;
}

std::optional<fs::path> chooseWithDialog(QWidget* parent, const ExportFormat& format,
                                         const std::string& proposed) {
  QFileDialog dialog(parent, "Export");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString extension = text(format.extension).mid(1);
  dialog.setNameFilter(text(format.label) + " (*." + extension + ")");
  dialog.setDefaultSuffix(extension);
  dialog.setDirectory(dialogStartFolder(QStandardPaths::MoviesLocation));
  dialog.selectFile(text(proposed));
  // Modal: no second panel can open while this one is up.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return fs::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

double projectAspectRatio(const EditorState& state) {
  if (const std::optional<double> aspect = ratio(state.aspectRatio())) return *aspect;
  if (const std::optional<fs::path>& video = state.videoURL()) {
    if (media::Result<media::MediaInfo> info = media::probe(*video)) {
      if (const media::TrackInfo* track = info->firstVideoTrack();
          track && track->width > 0 && track->height > 0) {
        const bool turned = track->rotation == 90 || track->rotation == 270;
        return turned ? static_cast<double>(track->height) / track->width
                      : static_cast<double>(track->width) / track->height;
      }
    }
  }
  return 16.0 / 9.0;
}

ExportDialogView::ExportDialogView(EditorState& state, QWidget* parent, Services services)
    : QDialog(parent), state_(state), services_(std::move(services)) {
  setObjectName("exportDialog");
  setWindowTitle("Export");
  if (!services_.chooseDestination)
    services_.chooseDestination = [this](const ExportFormat& format, const std::string& proposed) {
      return chooseWithDialog(this, format, proposed);
    };
  if (!services_.revealFile)
    services_.revealFile = [](const fs::path& file, RevealFailed failed) {
      revealInFileManager(file, std::move(failed));
    };
  if (!services_.isUnsavedRecording)
    services_.isUnsavedRecording = [this] {
      const auto* window = qobject_cast<const EditorWindow*>(parentWidget());
      return window && window->controller() && window->controller()->isTemporaryRecording();
    };
  if (!services_.saveProject)
    services_.saveProject = [this] {
      auto* window = qobject_cast<EditorWindow*>(parentWidget());
      if (!window || !window->controller()) return;
      // Saving closes the window and this sheet with it: it is asked for
      // once the sheet's own work is over. The saved copy's editor opens the
      // sheet again with the same choices, ready to export.
      QPointer<EditorWindowController> controller = window->controller();
      controller->setAfterSaveAs([format = selectedFormat_, resolution = selectedResolution_,
                                  fps = selectedFPS_](EditorWindowController& copy) {
        if (!copy.contentView() || !copy.window()) return;
        copy.contentView()->transport()->openExportSheet();
        auto* sheet = copy.window()->findChild<ExportDialogView*>("exportDialog");
        if (!sheet) return;
        sheet->setSelectedFormat(format);
        sheet->setSelectedResolution(resolution);
        sheet->setSelectedFPS(fps);
      });
      QTimer::singleShot(0, controller, [controller] {
        if (controller) emit controller->saveRequested();
      });
    };
  resolutions_ = resolutionOptions(projectAspectRatio(state_));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolPixmap("square.and.arrow.up", 22, palette::primaryText(), devicePixelRatioF()));
  header->addWidget(icon);
  auto* title = new QLabel("Export Video", this);
  title->setObjectName("exportTitle");
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() + 5);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);

  bodies_ = new QStackedWidget(this);
  bodies_->setFixedWidth(kSheetWidth - 48);
  auto* settingsPage = new QWidget(bodies_);
  auto* progressPage = new QWidget(bodies_);
  auto* completePage = new QWidget(bodies_);
  buildSettingsForm(settingsPage);
  buildProgressForm(progressPage);
  buildCompleteForm(completePage);
  bodies_->addWidget(settingsPage);
  bodies_->addWidget(progressPage);
  bodies_->addWidget(completePage);
  progressPage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  completePage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  column->addWidget(bodies_);

  poll_.setInterval(100);
  connect(&poll_, &QTimer::timeout, this, &ExportDialogView::poll);
  connect(&state_, &EditorState::regionsChanged, this, &ExportDialogView::refresh);
  connect(&state_, &EditorState::webcamChanged, this, &ExportDialogView::refresh);
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property property) {
    using P = EditorState::Property;
    if (property == P::webcamURL || property == P::webcamFilterStatus || property == P::videoURL) refresh();
    if (property == P::webcamFilterStatus && waitingDestination_) {
      // The copy the export waits for is made, or will not be.
      const WebcamFilterStatus::Kind kind = state_.webcamFilterStatus().kind;
      if (kind == WebcamFilterStatus::Kind::processing) return;
      const std::filesystem::path destination = *waitingDestination_;
      waitingDestination_.reset();
      if (kind == WebcamFilterStatus::Kind::ready) {
        run(exportFormat(waitingFormat_), destination);
      } else {
        refresh();
      }
    }
  });
  connect(&state_.clock(), &PlaybackClock::durationChanged, this, &ExportDialogView::refresh);
  refresh();
}

ExportDialogView::~ExportDialogView() {
  // A running export stops with the sheet (its job belongs to it).
  if (job_.isRunning()) cancelExport();
}

void ExportDialogView::buildSettingsForm(QWidget* page) {
  auto* form = new QVBoxLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(12);

  formatPicker_ = new QComboBox(page);
  formatPicker_->setObjectName("formatPicker");
  formatPicker_->setFixedWidth(160);
  for (const ExportFormat& format : exportFormats())
    formatPicker_->addItem(text(format.label), text(format.tag));
  connect(formatPicker_, &QComboBox::activated, this,
          [this](int index) { setSelectedFormat(formatPicker_->itemData(index).toString().toStdString()); });
  form->addLayout(labelledRow("Format", formatPicker_, page));

  resolutionPicker_ = new QComboBox(page);
  resolutionPicker_->setObjectName("resolutionPicker");
  resolutionPicker_->setFixedWidth(120);
  for (const ExportResolution& row : resolutions_) resolutionPicker_->addItem(text(row.name));
  connect(resolutionPicker_, &QComboBox::activated, this,
          [this](int index) { setSelectedResolution(resolutionPicker_->itemText(index).toStdString()); });
  form->addLayout(labelledRow("Resolution", resolutionPicker_, page));

  auto* rates = new QWidget(page);
  rates->setObjectName("frameRatePicker");
  rates->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A segmented control: the chosen rate filled with the accent colour.
  rates->setStyleSheet(
      QString("QPushButton { padding: 2px 4px; } QPushButton:checked { background-color: %1; "
              "color: white; border: 1px solid %1; border-radius: 3px; }")
          .arg(palette::systemBlue().name()));
  rateRow_ = new QHBoxLayout(rates);
  rateRow_->setContentsMargins(0, 0, 0, 0);
  rateRow_->setSpacing(0);
  rateButtons_ = new QButtonGroup(this);
  rateButtons_->setExclusive(true);
  connect(rateButtons_, &QButtonGroup::idClicked, this, [this](int fps) { setSelectedFPS(fps); });
  form->addLayout(labelledRow("Frame Rate", rates, page));

  // What the chosen format leaves out, or asks for first.
  formatNotice_ = captionLabel("formatNotice", palette::secondaryText(), page);
  formatNotice_->setWordWrap(true);
  form->addWidget(formatNotice_);

  form->addWidget(divider(page));
  webcamSwitch_ = new QCheckBox("Include webcam overlay", page);
  webcamSwitch_->setObjectName("includeWebcam");
  connect(webcamSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    includeWebcam_ = on;
    refresh();
  });
  cursorSwitch_ = new QCheckBox("Include cursor", page);
  cursorSwitch_->setObjectName("includeCursor");
  connect(cursorSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    includeCursor_ = on;
    emit stateChanged();
  });
  micSwitch_ = new QCheckBox("Include microphone audio", page);
  micSwitch_->setObjectName("includeMicAudio");
  connect(micSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    includeMicAudio_ = on;
    emit stateChanged();
  });
  form->addWidget(webcamSwitch_);
  form->addWidget(cursorSwitch_);
  form->addWidget(micSwitch_);
  webcamNotice_ = captionLabel("webcamNotice", palette::systemOrange(), page);
  webcamNotice_->setWordWrap(true);
  webcamNotice_->setText("The webcam movie cannot be opened: the export will leave the webcam out.");
  form->addWidget(webcamNotice_);
  filterNotice_ = captionLabel("filterNotice", palette::systemOrange(), page);
  filterNotice_->setWordWrap(true);
  form->addWidget(filterNotice_);
  switchesDivider_ = divider(page);
  form->addWidget(switchesDivider_);

  auto* info = new QHBoxLayout();
  auto* lines = new QVBoxLayout();
  lines->setSpacing(2);
  durationLine_ = captionLabel("durationLine", palette::secondaryText(), page);
  trimmedLine_ = captionLabel("trimmedLine", palette::systemOrange(), page);
  effectiveLine_ = captionLabel("effectiveLine", palette::secondaryText(), page);
  sequenceLine_ = captionLabel("sequenceLine", palette::secondaryText(), page);
  markedLine_ = captionLabel("markedLine", palette::secondaryText(), page);
  markedLine_->setWordWrap(true);
  lines->addWidget(durationLine_);
  lines->addWidget(trimmedLine_);
  lines->addWidget(effectiveLine_);
  lines->addWidget(sequenceLine_);
  lines->addWidget(markedLine_);
  info->addLayout(lines);
  info->addStretch(1);
  outputLine_ = captionLabel("outputLine", palette::secondaryText(), page);
  info->addWidget(outputLine_, 0, Qt::AlignVCenter);
  form->addLayout(info);

  errorLine_ = captionLabel("errorLine", QColor(255, 69, 58), page);
  errorLine_->setWordWrap(true);
  form->addWidget(errorLine_);
  cancelledLine_ = captionLabel("cancelledLine", palette::secondaryText(), page);
  cancelledLine_->setText("Export cancelled");
  form->addWidget(cancelledLine_);

  auto* buttons = new QHBoxLayout();
  auto* cancel = new QPushButton("Cancel", page);
  cancel->setObjectName("cancelButton");
  connect(cancel, &QPushButton::clicked, this, &ExportDialogView::reject);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  waitForFilterButton_ = new QPushButton("Export When Filtered...", page);
  waitForFilterButton_->setObjectName("waitForFilterButton");
  connect(waitForFilterButton_, &QPushButton::clicked, this, &ExportDialogView::exportWhenFiltered);
  buttons->addWidget(waitForFilterButton_);
  exportButton_ = new QPushButton("Export...", page);
  exportButton_->setObjectName("exportButton");
  exportButton_->setDefault(true);
  connect(exportButton_, &QPushButton::clicked, this, &ExportDialogView::startExport);
  buttons->addWidget(exportButton_);
  saveFirstButton_ = new QPushButton("Save Project...", page);
  saveFirstButton_->setObjectName("saveFirstButton");
  connect(saveFirstButton_, &QPushButton::clicked, this, &ExportDialogView::saveFirst);
  buttons->addWidget(saveFirstButton_);
  form->addLayout(buttons);
}

void ExportDialogView::buildProgressForm(QWidget* page) {
  auto* form = new QVBoxLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(12);
  progressBar_ = new QProgressBar(page);
  progressBar_->setObjectName("progressBar");
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  form->addWidget(progressBar_);
  statusLine_ = captionLabel("statusLine", palette::primaryText(), page);
  form->addWidget(statusLine_);
  percentLine_ = new QLabel(page);
  percentLine_->setObjectName("percentLine");
  percentLine_->setFont(palette::monospaced(font().pointSizeF() + 6));
  setColour(percentLine_, palette::secondaryText());
  percentLine_->setAlignment(Qt::AlignCenter);
  form->addWidget(percentLine_);
  cancelExportButton_ = new QPushButton("Cancel Export", page);
  cancelExportButton_->setObjectName("cancelExportButton");
  cancelExportButton_->setAutoDefault(false);
  connect(cancelExportButton_, &QPushButton::clicked, this, &ExportDialogView::cancelExport);
  form->addWidget(cancelExportButton_, 0, Qt::AlignHCenter);
}

void ExportDialogView::buildCompleteForm(QWidget* page) {
  auto* form = new QVBoxLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(12);
  auto* mark = new QLabel(page);
  mark->setPixmap(checkmark(40));
  mark->setAlignment(Qt::AlignCenter);
  form->addWidget(mark);
  auto* done = new QLabel("Export Complete!", page);
  done->setObjectName("completeTitle");
  QFont font = done->font();
  font.setWeight(QFont::DemiBold);
  done->setFont(font);
  done->setAlignment(Qt::AlignCenter);
  form->addWidget(done);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* reveal = new QPushButton("Show in File Manager", page);
  reveal->setObjectName("showInFinderButton");
  reveal->setAutoDefault(false);
  connect(reveal, &QPushButton::clicked, this, [this] {
    // The sheet closes at once; the answer may come seconds later, to the editor window.
    if (lastExportURL_)
      services_.revealFile(
          *lastExportURL_, [owner = QPointer<QWidget>(parentWidget())](const QString& error) {
            auto* alert =
                new QMessageBox(QMessageBox::Warning, "Export", kRevealFailedText, QMessageBox::Ok, owner);
            alert->setObjectName("revealFailedAlert");
            alert->setInformativeText(error);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            if (owner) alert->setWindowModality(Qt::WindowModal);
            alert->open();
          });
    accept();
  });
  auto* close = new QPushButton("Done", page);
  close->setObjectName("doneButton");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &ExportDialogView::accept);
  buttons->addWidget(reveal);
  buttons->addWidget(close);
  buttons->addStretch(1);
  form->addLayout(buttons);
}

void ExportDialogView::rebuildFrameRates() {
  for (QAbstractButton* button : rateButtons_->buttons()) {
    rateButtons_->removeButton(button);
    delete button;
  }
  const std::vector<std::int64_t> rates = frameRates(selectedFormat_);
  for (std::int64_t rate : rates) {
    auto* button = new QPushButton(QString::number(rate) + " fps", rateRow_->parentWidget());
    button->setObjectName("fps" + QString::number(rate));
    button->setCheckable(true);
    button->setAutoDefault(false);
    // Each segment as wide as its text, so that "10 fps" is never cut.
    button->setFixedWidth(std::max(40, button->fontMetrics().horizontalAdvance(button->text()) + 14));
    button->setChecked(rate == selectedFPS_);
    rateButtons_->addButton(button, static_cast<int>(rate));
    rateRow_->addWidget(button);
  }
}

void ExportDialogView::setSelectedFormat(const std::string& tag) {
  const std::string format = exportFormat(tag).tag;
  if (format == selectedFormat_) return;
  selectedFormat_ = format;
  selectedFPS_ = snappedFrameRate(selectedFormat_, selectedFPS_);
  refresh();
}

void ExportDialogView::setSelectedResolution(const std::string& name) {
  if (!findResolution(resolutions_, name) || name == selectedResolution_) return;
  selectedResolution_ = name;
  refresh();
}

void ExportDialogView::setSelectedFPS(std::int64_t fps) {
  const std::int64_t snapped = snappedFrameRate(selectedFormat_, fps);
  if (snapped == selectedFPS_) return;
  selectedFPS_ = snapped;
  refresh();
}

void ExportDialogView::refresh() {
  const int shown = exportComplete_ ? 2 : isExporting_ ? 1 : 0;
  if (bodies_->currentIndex() != shown) {
    // The sheet takes the height of the body it shows.
    for (int i = 0; i < bodies_->count(); ++i)
      bodies_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    bodies_->setCurrentIndex(shown);
    bodies_->adjustSize();
  }

  formatPicker_->setCurrentIndex(formatPicker_->findData(text(selectedFormat_)));
  resolutionPicker_->setCurrentIndex(resolutionPicker_->findText(text(selectedResolution_)));
  const std::vector<std::int64_t> rates = frameRates(selectedFormat_);
  bool same = static_cast<int>(rates.size()) == rateButtons_->buttons().size();
  for (std::int64_t rate : rates) same = same && rateButtons_->button(static_cast<int>(rate));
  if (!same) rebuildFrameRates();
  for (QAbstractButton* button : rateButtons_->buttons())
    button->setChecked(rateButtons_->id(button) == selectedFPS_);

  // The switches a format uses: all three for MP4, the webcam for GIF,
  // none for the Final Cut Pro XML, which places every file as it is. The
  // webcam's and the microphone's are there only when the recording has that
  // movie or sound: there is nothing to include or leave out otherwise.
  const bool gif = selectedFormat_ == "GIF";
  const bool movie = selectedFormat_ == "MP4";
  const bool webcam = (movie || gif) && state_.webcamURL().has_value();
  const bool microphone = movie && state_.micAudioURL().has_value();
  webcamSwitch_->setChecked(includeWebcam_);
  webcamSwitch_->setVisible(webcam);
  cursorSwitch_->setChecked(includeCursor_);
  cursorSwitch_->setVisible(movie);
  micSwitch_->setChecked(includeMicAudio_);
  micSwitch_->setVisible(microphone);
  switchesDivider_->setVisible(webcam || movie);

  if (shown == 0) refreshInformation();
  if (const std::optional<ExportResolution> row = findResolution(resolutions_, selectedResolution_)) {
    outputLine_->setText("Output: " + QString::number(row->width) + QChar(0x00D7) +
                         QString::number(row->height));
    outputLine_->setVisible(true);
  } else {
    outputLine_->setVisible(false);
  }
  errorLine_->setVisible(errorMessage_.has_value());
  if (errorMessage_) errorLine_->setText(text(*errorMessage_));
  cancelledLine_->setVisible(exportCancelled_);
  const bool saveFirst = needsSaveFirst();
  exportButton_->setVisible(!saveFirst);
  exportButton_->setEnabled(!isExporting_ && !waitingDestination_);
  waitForFilterButton_->setVisible(!saveFirst && webcamFilterPending() &&
                                   state_.webcamFilterStatus().kind == WebcamFilterStatus::Kind::processing);
  waitForFilterButton_->setEnabled(!isExporting_ && !waitingDestination_);
  saveFirstButton_->setVisible(saveFirst);
  exportButton_->setDefault(!saveFirst);
  saveFirstButton_->setDefault(saveFirst);

  const double done = std::isfinite(progress_) ? std::clamp(progress_, 0.0, 1.0) : 0.0;
  // Before the first frame is written (a GIF's palette is made first, which takes a while) the
  // bar shows that work is going on rather than standing still at 0.
  const bool preparing = isExporting_ && done == 0.0;
  progressBar_->setRange(0, preparing ? 0 : 1000);
  progressBar_->setValue(static_cast<int>(done * 1000.0));
  statusLine_->setText(text(statusMessage_));
  percentLine_->setText(QString::number(static_cast<int>(std::trunc(done * 100.0))) + "%");
  cancelExportButton_->setEnabled(isExporting_);
  emit stateChanged();
}

void ExportDialogView::refreshInformation() {
  const std::shared_ptr<const render::RenderState> snapshot = state_.makeRenderState();
  const double duration = state_.clock().duration();
  const double trimmed = state_.totalTrimmedDuration();
  // The length of the output timeline, as the export makes it.
  const render::OutputTimeline timeline(*snapshot);
  const double effective = std::max(0.0, timeline.outputDuration());
  durationLine_->setText("Duration: " + text(EditorState::formatTime(duration)));
  if (trimmed > 0.0) {
    const auto cuts = state_.trimRegions().size();
    trimmedLine_->setText("Trimmed: " + text(EditorState::formatTime(trimmed)) + " (" +
                          QString::number(cuts) + (cuts == 1 ? " cut)" : " cuts)"));
  }
  const bool retimed = trimmed > 0.0 || !timeline.isIdentity();
  // A Final Cut Pro XML cuts and retimes nothing: its sequence is the whole recording, on which
  // the cuts and zooms are comments and the speed changes markers, for the editor to apply.
  const bool xml = selectedFormat_ == "FCPXML";
  trimmedLine_->setVisible(!xml && trimmed > 0.0);
  effectiveLine_->setVisible(!xml && retimed);
  if (retimed) effectiveLine_->setText("Effective: " + text(EditorState::formatTime(effective)));
  const QString marked = xml ? markedEdits(snapshot->regions) : QString();
  sequenceLine_->setVisible(!marked.isEmpty());
  markedLine_->setVisible(!marked.isEmpty());
  if (!marked.isEmpty()) {
    sequenceLine_->setText("Sequence: " + text(EditorState::formatTime(duration)) + ", the whole recording");
    markedLine_->setText("Marked, not applied: " + marked);
  }

  // The webcam movie, opened as the export opens it; checked again only
  // when the file changes.
  const std::optional<fs::path>& webcam = snapshot->media.webcam;
  if (webcam != checkedWebcam_) {
    checkedWebcam_ = webcam;
    webcamUnreadable_ = webcam && !media::FrameGrabber::open(*webcam).ok();
  }
  const bool drawsWebcam =
      snapshot->webcam.showWebcam && includeWebcam_ && (selectedFormat_ == "MP4" || selectedFormat_ == "GIF");
  webcamNotice_->setVisible(webcamUnreadable_ && drawsWebcam);
  const WebcamFilterStatus& filter = state_.webcamFilterStatus();
  if (waitingDestination_) {
    filterNotice_->setText(
        QString("Waiting for the webcam filter's copy (%1%); the export starts when it is made.")
            .arg(int(std::floor(std::clamp(filter.progress, 0.0, 1.0) * 100))));
  } else if (webcamFilterPending() && filter.kind == WebcamFilterStatus::Kind::processing) {
    filterNotice_->setText(QString("The webcam filter's copy is still being made (%1%). Exported now, the "
                                   "webcam shows without its filter.")
                               .arg(int(std::floor(std::clamp(filter.progress, 0.0, 1.0) * 100))));
  } else if (webcamFilterPending()) {
    filterNotice_->setText(QString::fromStdString("The webcam filter could not be applied (" +
                                                  filter.message +
                                                  "). Exported now, the webcam shows without its filter."));
  }
  filterNotice_->setVisible(waitingDestination_ || webcamFilterPending());

  if (needsSaveFirst()) {
    formatNotice_->setText(
        "This recording hasn't been saved yet. A Final Cut Pro XML points at the recording's files, "
        "which move into the project package when it is saved: save the project, then export.");
    formatNotice_->setVisible(true);
  } else if (selectedFormat_ == "GIF") {
    formatNotice_->setText(
        "A GIF shows the recording with its background, zoom and webcam. It has no sound and leaves out "
        "the cursor, clicks, keystrokes, annotations, captions, code typing, rounded corners and the "
        "shadow.");
    formatNotice_->setVisible(true);
  } else {
    formatNotice_->setVisible(false);
  }
}

bool ExportDialogView::webcamFilterPending() const {
  if (state_.webcamFilter() == CameraFilter::none || !state_.webcamURL() || !state_.showWebcam())
    return false;
  if (!includeWebcam_ || (selectedFormat_ != "MP4" && selectedFormat_ != "GIF")) return false;
  return state_.webcamFilterStatus().kind != WebcamFilterStatus::Kind::ready;
}

void ExportDialogView::exportWhenFiltered() {
  if (isExporting_ || waitingDestination_ || !webcamFilterPending() ||
      state_.webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing)
    return;
  const ExportFormat format = exportFormat(selectedFormat_);
  waitForFilterButton_->setEnabled(false);
  std::optional<fs::path> destination =
      services_.chooseDestination(format, proposedFileName(state_.projectName(), format.tag));
  waitForFilterButton_->setEnabled(true);
  if (!destination || destination->empty()) return;
  if (state_.webcamFilterStatus().kind == WebcamFilterStatus::Kind::ready) {
    run(format, *destination);  // made while the destination was chosen
    return;
  }
  waitingFormat_ = format.tag;
  waitingDestination_ = *destination;
  refresh();
}

bool ExportDialogView::needsSaveFirst() const {
  return selectedFormat_ == "FCPXML" && services_.isUnsavedRecording && services_.isUnsavedRecording();
}

void ExportDialogView::saveFirst() {
  if (isExporting_ || !needsSaveFirst()) return;
  accept();
  if (services_.saveProject) services_.saveProject();
}

void ExportDialogView::startExport() {
  if (isExporting_ || needsSaveFirst()) return;
  if (state_.clock().isPlaying()) state_.togglePlayPause();
  const ExportFormat format = exportFormat(selectedFormat_);
  const std::string proposed = proposedFileName(state_.projectName(), format.tag);
  // While the destination is chosen, the sheet takes no second export.
  exportButton_->setEnabled(false);
  std::optional<fs::path> destination = services_.chooseDestination(format, proposed);
  exportButton_->setEnabled(!isExporting_);
  if (!destination || destination->empty()) return;
  run(format, *destination);
}

void ExportDialogView::run(const ExportFormat& format, const fs::path& destination) {
  const ExportResolution row = findResolution(resolutions_, selectedResolution_).value_or(resolutions_.at(1));
  isExporting_ = true;
  exportComplete_ = false;
  exportCancelled_ = false;
  lastExportURL_ = destination;
  refresh();
  const std::shared_ptr<const render::RenderState> snapshot = state_.makeRenderState();

  if (format.tag == "FCPXML") {
    exporting::FCPXMLSettings settings;
    settings.outputURL = destination;
    settings.width = row.width;
    settings.height = row.height;
    settings.frameRate = selectedFPS_;
    const std::optional<exporting::ExportError> error =
        exporting::FCPXMLExporter(snapshot, state_.projectName()).exportDocument(settings);
    finish(error ? exporting::ExportOutcome{exporting::ExportOutcome::Kind::failed, error}
                 : exporting::ExportOutcome{exporting::ExportOutcome::Kind::completed, std::nullopt});
    return;
  }

  const auto done = [this](exporting::ExportOutcome outcome) { finish(outcome); };
  if (format.tag == "GIF") {
    exporting::GifSettings settings;
    settings.outputURL = destination;
    settings.width = row.width;
    settings.height = row.height;
    settings.frameRate = snappedFrameRate("GIF", selectedFPS_);
    settings.loopCount = 0;
    settings.includeWebcam = includeWebcam_;
    gifExporter_ = exporting::GifExporter::create(snapshot);
    exportEngine_.reset();
    job_ = gifExporter_->start(this, settings, done);
  } else {
    exporting::ExportSettings settings;
    settings.outputURL = destination;
    settings.width = row.width;
    settings.height = row.height;
    settings.frameRate = selectedFPS_;
    settings.bitrate = 20'000'000;
    settings.includeWebcam = includeWebcam_;
    settings.includeCursor = includeCursor_;
    settings.includeMicAudio = includeMicAudio_;
    settings.previewScreenWidth = state_.previewScreenWidth();
    exporting::ExportEngine::Parts parts;
    if (services_.movieParts) {
      parts = services_.movieParts();
    } else {
      parts.renderer = exporting::renderStepRenderer();
      parts.audio = exporting::exportAudioMix();
    }
    exportEngine_ = exporting::ExportEngine::create(snapshot, std::move(parts));
    gifExporter_.reset();
    job_ = exportEngine_->start(this, settings, done);
  }
  poll_.start();
}

void ExportDialogView::poll() {
  exporting::ExportRunState run;
  if (gifExporter_) {
    run = gifExporter_->runState();
  } else if (exportEngine_) {
    run = exportEngine_->runState();
  } else {
    return;
  }
  if (run.progress == progress_ && run.statusMessage == statusMessage_) return;
  progress_ = run.progress;
  statusMessage_ = run.statusMessage;
  refresh();
}

void ExportDialogView::cancelExport() {
  if (!isExporting_) return;
  if (gifExporter_) gifExporter_->cancel();
  if (exportEngine_) exportEngine_->cancel();
  job_.cancel();
}

void ExportDialogView::finish(const exporting::ExportOutcome& outcome) {
  poll_.stop();
  isExporting_ = false;
  switch (outcome.kind) {
    case exporting::ExportOutcome::Kind::completed:
      progress_ = 1.0;
      exportComplete_ = true;
      break;
    case exporting::ExportOutcome::Kind::cancelled:
      exportCancelled_ = true;
      progress_ = 0.0;
      statusMessage_ = "Cancelled";
      break;
    case exporting::ExportOutcome::Kind::failed:
      errorMessage_ = outcome.error ? outcome.error->description() : std::string("Export failed");
      break;
  }
  refresh();
}

void ExportDialogView::reject() {
  if (isExporting_) return;
  if (waitingDestination_) {
    // Cancel ends the wait first.
    waitingDestination_.reset();
    refresh();
    return;
  }
  QDialog::reject();
}

}  // namespace korvane::ui
