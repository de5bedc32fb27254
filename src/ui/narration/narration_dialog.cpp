#include "ui/narration/narration_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "model/uuid.h"
#include "ui/editorwindow/byte_count.h"
#include "ui/editorwindow/palette.h"
#include "ui/narration/busy_indicator.h"
#include "ui/narration/narration_widgets.h"

namespace korvane::ui {

namespace fs = std::filesystem;
using narration::NarrationEvent;
using namespace narration_parts;

const char* const NarrationDialog::kDemoScript =
    "Narration in Korvane lets you turn a written script into a clean voiceover without ever picking up a "
    "microphone. [giggle] Type what you want to say, pick a voice, and we'll drop the audio onto your "
    "timeline "
    "at the playhead. You can even clone your own voice from a short reference clip.";

const char* const NarrationDialog::kTagTip =
    "Tip: include performance tags inline. Supported: [giggle] [laughter] [guffaw] [sigh] [gasp] [groan] "
    "[cough] [sniff] [sneeze] [whisper] [mumble] [cry] [inhale] [exhale] [clear_throat] [kiss] [shhh] "
    "[singing] [humming] [whistle] [snore] [chew] [sip] [bark] [howl] [meow]. Tags must match exactly (e.g. "
    "[giggle], not [giggles] or [laugh]). Long scripts are auto-split into short chunks for stability.";

namespace {

QPushButton* button(const QString& text, const QString& name, QWidget* parent, bool isDefault = false) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setDefault(isDefault);
  return b;
}

// The view of a gate state: leading-aligned, 14 apart, 20 inside the edges.
QVBoxLayout* gateColumn(QWidget* view) {
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  return column;
}

QLabel* centred(QLabel* label) {
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

const char* stateName(NarrationDialog::ChunkStateKind kind) {
  switch (kind) {
    case NarrationDialog::ChunkStateKind::pending:
      return "pending";
    case NarrationDialog::ChunkStateKind::generating:
      return "generating";
    case NarrationDialog::ChunkStateKind::done:
      return "done";
    case NarrationDialog::ChunkStateKind::failed:
      return "failed";
  }
  return "pending";
}

// The pending chunk's open circle.
QPixmap circlePixmap(int size, const QColor& color) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.3));
  painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
  return pixmap;
}

}  // namespace

NarrationDialog::NarrationDialog(EditorState& state, NarrationServices services, QWidget* parent)
    : QDialog(parent), state_(state), services_(std::move(services)) {
  setObjectName("narrationDialog");
  setWindowTitle("Generate Narration");
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(divider(this));
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("narrationPages");
  pages_->addWidget(buildCheckingView());
  pages_->addWidget(buildConsentView());
  pages_->addWidget(buildDownloadingView());
  pages_->addWidget(buildFailedView());
  pages_->addWidget(buildForm());
  pages_->addWidget(buildProgressPanel());
  column->addWidget(pages_, 1);
  refreshGate();
  refreshForm();
  refreshProgress();
  showPage();
}

// Header and closing.

QWidget* NarrationDialog::buildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName("narrationHeader");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 16, 16, 12);
  row->addWidget(iconLabel("waveform.and.mic", 22, toneColor(Tone::primary), header));
  row->addWidget(label("Generate Narration", TextStyle::headline, Tone::primary, header, "narrationTitle"));
  row->addStretch(1);
  QPushButton* close = button("Close", "closeButton", header);
  connect(close, &QPushButton::clicked, this, &NarrationDialog::closeSheet);
  row->addWidget(close);
  return header;
}

void NarrationDialog::closeSheet() {
  if (generationTask_.isValid()) {
    if (generationCancelled_) *generationCancelled_ = true;
    generationTask_.cancel();
  }
  if (modelInstallTask_) {
    *installCancelled_ = true;
    modelInstallTask_();
    modelInstallTask_ = nullptr;
  }
  QDialog::done(QDialog::Rejected);
}

void NarrationDialog::closeEvent(QCloseEvent* event) {
  // Closed by the window system: the same steps as "Close".
  closeSheet();
  event->accept();
}

void NarrationDialog::reject() {
  switch (page()) {
    case Page::downloading:
      cancelModelDownload();
      break;
    case Page::progress:
      if (showingCuts_)
        closeSheet();
      else
        cancelGeneration();
      break;
    default:
      closeSheet();
      break;
  }
}

void NarrationDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (decided_) return;
  decided_ = true;
  // The checking view is drawn first; the decision follows at once.
  QTimer::singleShot(0, this, &NarrationDialog::decideGate);
}

NarrationDialog::Page NarrationDialog::page() const {
  return static_cast<Page>(pages_->currentIndex());
}

void NarrationDialog::showPage() {
  Page page = Page::checking;
  switch (gateState_) {
    case GateState::checking:
      page = Page::checking;
      break;
    case GateState::needsDownload:
      page = Page::consent;
      break;
    case GateState::downloading:
      page = Page::downloading;
      break;
    case GateState::failed:
      page = Page::failed;
      break;
    case GateState::ready:
      page = isGenerating_ || showingCuts_ ? Page::progress : Page::form;
      break;
  }
  if (pages_->currentIndex() != static_cast<int>(page)) {
    if (page == Page::form) refreshVoices();  // changes made elsewhere show when the form returns
    pages_->setCurrentIndex(static_cast<int>(page));
  }
}

// The speech model gate.

QWidget* NarrationDialog::buildCheckingView() {
  auto* view = new QWidget(this);
  view->setObjectName("checkingView");
  auto* column = new QVBoxLayout(view);
  column->addStretch(1);
  auto* spinner = new BusyIndicator(24, view);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(centred(label("Checking voice model…", TextStyle::caption, Tone::secondary, view)));
  column->addStretch(1);
  return view;
}

QWidget* NarrationDialog::buildConsentView() {
  auto* view = new QWidget(this);
  view->setObjectName("consentView");
  QVBoxLayout* column = gateColumn(view);
  consentIcon_ = iconLabel("folder-download", 36, toneColor(Tone::tint), view);
  column->addWidget(consentIcon_, 0, Qt::AlignHCenter);
  consentHeadline_ = label(QString(), TextStyle::headline, Tone::primary, view, "consentHeadline");
  column->addWidget(centred(consentHeadline_));
  // The models run here, on the user's own computer. The texts follow whether a model set can be
  // downloaded (refreshGate).
  consentText_ = label(QString(), TextStyle::callout, Tone::secondary, view, "consentText");
  consentText_->setWordWrap(true);
  column->addWidget(consentText_);
  notIncluded_ =
      label(tts::kModelsNotIncludedText, TextStyle::callout, Tone::secondary, view, "modelsNotIncluded");
  notIncluded_->setWordWrap(true);
  column->addWidget(notIncluded_);
  downloadFacts_ = new QWidget(view);
  downloadFacts_->setObjectName("downloadFacts");
  auto* facts = new QVBoxLayout(downloadFacts_);
  facts->setContentsMargins(0, 0, 0, 0);
  facts->setSpacing(6);
  // A fact: its symbol, then its text.
  auto fact = [&](const QString& icon, const QString& name) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(iconLabel(icon, 14, toneColor(Tone::secondary), downloadFacts_), 0, Qt::AlignTop);
    QLabel* line = label(QString(), TextStyle::caption, Tone::secondary, downloadFacts_, name);
    line->setWordWrap(true);
    row->addWidget(line, 1);
    facts->addLayout(row);
    return line;
  };
  downloadSize_ = fact("tray.and.arrow.down.fill", "downloadSize");
  fact("drive-harddisk", "storedLocally")
      ->setText("Stored locally — you can delete it any time from Settings → Storage");
  downloadSource_ = fact("security-high", "downloadSource");
  column->addWidget(downloadFacts_);
  column->addStretch(1);
  QPushButton* cancel = button("Cancel", "consentCancelButton", view);
  connect(cancel, &QPushButton::clicked, this, &NarrationDialog::closeSheet);
  QPushButton* download = button("Download Model", "downloadModelButton", view, true);
  download->setMinimumHeight(30);
  downloadButton_ = download;
  connect(download, &QPushButton::clicked, this, &NarrationDialog::startModelDownload);
  column->addLayout(buttonRow({cancel, download}));
  return view;
}

QWidget* NarrationDialog::buildDownloadingView() {
  auto* view = new QWidget(this);
  view->setObjectName("downloadingView");
  QVBoxLayout* column = gateColumn(view);
  column->addWidget(iconLabel("folder-download", 36, toneColor(Tone::tint), view), 0, Qt::AlignHCenter);
  column->addWidget(centred(label("Downloading voice model…", TextStyle::headline, Tone::primary, view)));
  downloadBar_ = new QProgressBar(view);
  downloadBar_->setObjectName("downloadProgress");
  downloadBar_->setRange(0, 1000);
  downloadBar_->setTextVisible(false);
  column->addWidget(downloadBar_);
  auto* row = new QHBoxLayout();
  downloadBytes_ = label(QString(), TextStyle::caption, Tone::secondary, view, "downloadBytes");
  row->addWidget(downloadBytes_);
  row->addStretch(1);
  downloadPercent_ = label(QString(), TextStyle::caption, Tone::secondary, view, "downloadPercent");
  downloadPercent_->setFont(ui::palette::monospaced(downloadPercent_->font().pointSizeF()));
  row->addWidget(downloadPercent_);
  column->addLayout(row);
  auto* file = new ElidedLabel(Qt::ElideMiddle, view);
  file->setObjectName("downloadFile");
  applyStyle(file, TextStyle::caption2, Tone::tertiary);
  file->setFont(ui::palette::monospaced(file->font().pointSizeF()));
  downloadFile_ = file;
  column->addWidget(file);
  column->addStretch(1);
  QPushButton* cancel = button("Cancel Download", "cancelDownloadButton", view);
  connect(cancel, &QPushButton::clicked, this, &NarrationDialog::cancelModelDownload);
  column->addLayout(buttonRow({cancel}));
  return view;
}

QWidget* NarrationDialog::buildFailedView() {
  auto* view = new QWidget(this);
  view->setObjectName("failedView");
  QVBoxLayout* column = gateColumn(view);
  column->addWidget(iconLabel("dialog-warning", 36, toneColor(Tone::orange), view), 0, Qt::AlignHCenter);
  column->addWidget(centred(label("Download failed", TextStyle::headline, Tone::primary, view)));
  failureMessage_ = label(QString(), TextStyle::callout, Tone::secondary, view, "failureMessage");
  failureMessage_->setWordWrap(true);
  failureMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(failureMessage_);
  column->addStretch(1);
  QPushButton* cancel = button("Cancel", "failedCancelButton", view);
  connect(cancel, &QPushButton::clicked, this, &NarrationDialog::closeSheet);
  QPushButton* retry = button("Retry", "retryButton", view, true);
  connect(retry, &QPushButton::clicked, this, &NarrationDialog::startModelDownload);
  column->addLayout(buttonRow({cancel, retry}));
  return view;
}

void NarrationDialog::decideGate() {
  if (gateState_ != GateState::checking) return;
  setGateState(services_.models && services_.models->isInstalled() ? GateState::ready
                                                                   : GateState::needsDownload);
}

void NarrationDialog::setGateState(GateState state) {
  gateState_ = state;
  refreshGate();
  showPage();
}

void NarrationDialog::refreshGate() {
  const std::optional<tts::Manifest> manifest =
      services_.models ? services_.models->manifest() : std::nullopt;
  // Without the list of the model's files nothing can be fetched: the page says that no set is
  // included, where Help tells more and what an installed set gives, and offers no download.
  if (manifest) {
    consentHeadline_->setText("Voice narration model required");
    consentText_->setText(
        "Voice narration runs entirely on your computer, but the AI model needs to be downloaded once "
        "before you can use it. After the download completes, narration works offline and your scripts "
        "never leave the device.");
    downloadSize_->setText("Download size: about " + formatByteCount(manifest->totalBytes));
    downloadSource_->setText("Downloaded from Hugging Face (" + QString::fromStdString(manifest->repo) +
                             "), each file checked against its SHA-256 checksum");
  } else {
    consentHeadline_->setText("No voice narration model installed");
    consentText_->setText(
        "Voice narration speaks with a set of speech models that runs entirely on your computer. Once a "
        "set is installed, narration works offline and your scripts never leave the device.");
  }
  // A download's symbol only where there is one.
  const QString symbol = manifest ? "folder-download" : "waveform.and.mic";
  if (consentIcon_->property("iconName").toString() != symbol) {
    consentIcon_->setPixmap(iconPixmap(symbol, 36, toneColor(Tone::tint)));
    consentIcon_->setProperty("iconName", symbol);
  }
  notIncluded_->setVisible(!manifest);
  downloadFacts_->setVisible(manifest.has_value());
  downloadButton_->setEnabled(manifest.has_value());
  const tts::InstallProgress& p = downloadProgress_;
  const double fraction =
      static_cast<double>(p.bytesDownloaded) / std::max(1.0, static_cast<double>(p.totalBytes));
  downloadBar_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
  downloadBytes_->setText(formatByteCount(p.bytesDownloaded) + " of " + formatByteCount(p.totalBytes));
  // Not capped: more bytes than announced read above 100.
  downloadPercent_->setText(QString::number(static_cast<long long>(std::trunc(fraction * 100))) + "%");
  static_cast<ElidedLabel*>(downloadFile_)->setFullText(QString::fromStdString(p.currentFilePath));
  failureMessage_->setText(QString::fromStdString(failureText_));
}

void NarrationDialog::startModelDownload() {
  if (!services_.models) return;
  const std::optional<tts::Manifest> manifest = services_.models->manifest();
  auto cancelled = std::make_shared<bool>(false);
  installCancelled_ = cancelled;
  downloadProgress_ = {0, manifest ? manifest->totalBytes : 0, {}};
  setGateState(GateState::downloading);
  try {
    modelInstallTask_ = services_.models->install(
        this,
        [this, cancelled](const tts::InstallProgress& progress) {
          if (*cancelled) return;
          downloadProgress_ = progress;
          refreshGate();
        },
        [this, cancelled](const JobOutcome<void>& outcome) {
          // A run that was cancelled or replaced changes nothing, not even the current handle.
          if (*cancelled) return;
          modelInstallTask_ = nullptr;
          if (outcome.succeeded()) {
            setGateState(GateState::ready);
          } else if (outcome.cancelled()) {
            setGateState(GateState::needsDownload);
          } else {
            failureText_ = outcome.error;
            setGateState(GateState::failed);
          }
        });
  } catch (const std::exception& refused) {
    modelInstallTask_ = nullptr;
    failureText_ = refused.what();
    setGateState(GateState::failed);
  }
}

void NarrationDialog::cancelModelDownload() {
  if (modelInstallTask_) {
    *installCancelled_ = true;
    modelInstallTask_();
  }
  modelInstallTask_ = nullptr;
  setGateState(GateState::needsDownload);
}

// The generation flow.

QWidget* NarrationDialog::buildProgressPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("progressPanel");
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->addWidget(iconLabel("waveform.and.mic", 18, toneColor(Tone::tint), panel));
  header->addWidget(label("Generating narration", TextStyle::headline, Tone::primary, panel));
  header->addStretch(1);
  chunkCounter_ = label(QString(), TextStyle::caption, Tone::secondary, panel, "chunkCounter");
  chunkCounter_->setFont(ui::palette::monospaced(chunkCounter_->font().pointSizeF()));
  header->addWidget(chunkCounter_);
  column->addLayout(header);

  overallBar_ = new QProgressBar(panel);
  overallBar_->setObjectName("overallProgress");
  overallBar_->setRange(0, 1000);
  overallBar_->setTextVisible(false);
  column->addWidget(overallBar_);

  auto* status = new QHBoxLayout();
  auto* line = new ElidedLabel(Qt::ElideRight, panel);
  line->setObjectName("statusLine");
  applyStyle(line, TextStyle::caption, Tone::secondary);
  statusLine_ = line;
  status->addWidget(line, 1);
  percentLabel_ = label(QString(), TextStyle::caption, Tone::secondary, panel, "percentLabel");
  percentLabel_->setFont(ui::palette::monospaced(percentLabel_->font().pointSizeF()));
  status->addWidget(percentLabel_);
  column->addLayout(status);
  column->addWidget(divider(panel));

  auto* list = new QScrollArea(panel);
  list->setObjectName("chunkList");
  list->setWidgetResizable(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFrameShape(QFrame::NoFrame);
  list->setStyleSheet("#chunkList { border: 1px solid rgba(128,128,128,51); border-radius: 4px; }");
  chunkListContent_ = new QWidget(list);
  chunkListContent_->setObjectName("chunkListContent");
  chunkListContent_->setAutoFillBackground(true);
  QPalette background = chunkListContent_->palette();
  QColor base = background.color(QPalette::Base);
  base.setAlphaF(0.4);
  background.setColor(QPalette::Window, base);
  chunkListContent_->setPalette(background);
  chunkListLayout_ = new QVBoxLayout(chunkListContent_);
  chunkListLayout_->setContentsMargins(0, 4, 0, 4);
  chunkListLayout_->setSpacing(4);
  splittingPlaceholder_ = new QWidget(chunkListContent_);
  splittingPlaceholder_->setObjectName("splittingPlaceholder");
  auto* waiting = new QVBoxLayout(splittingPlaceholder_);
  waiting->setContentsMargins(0, 24, 0, 24);
  waiting->setSpacing(8);
  waiting->addWidget(new BusyIndicator(16, splittingPlaceholder_), 0, Qt::AlignHCenter);
  waiting->addWidget(centred(
      label("Splitting script into chunks…", TextStyle::caption, Tone::secondary, splittingPlaceholder_)));
  chunkListLayout_->addWidget(splittingPlaceholder_);
  chunkListLayout_->addStretch(1);
  list->setWidget(chunkListContent_);
  column->addWidget(list, 1);
  outer->addLayout(column, 1);

  outer->addWidget(divider(panel));
  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(16, 12, 16, 12);
  bottom->addStretch(1);
  QPushButton* cancel = button("Cancel", "cancelGenerationButton", panel);
  cancelGenerationButton_ = cancel;
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (showingCuts_)
      closeSheet();
    else
      cancelGeneration();
  });
  bottom->addWidget(cancel);
  outer->addLayout(bottom);
  return panel;
}

NarrationDialog::ChunkState NarrationDialog::chunkState(std::int64_t id) const {
  const auto found = chunkStates_.find(id);
  return found == chunkStates_.end() ? ChunkState{} : found->second;
}

std::optional<double> NarrationDialog::chunkCutAt(std::int64_t id) const {
  const auto found = chunkCuts_.find(id);
  if (found == chunkCuts_.end()) return std::nullopt;
  return found->second;
}

int NarrationDialog::completedCount() const {
  int count = 0;
  for (const auto& [id, state] : chunkStates_) count += state.kind == ChunkStateKind::done ? 1 : 0;
  return count;
}

tts::Job NarrationDialog::job() const {
  tts::Job job;
  job.text = scriptEditor_->toPlainText().toStdString();
  job.referencePath = std::nullopt;
  job.voiceID = selectedVoiceID_;
  job.exaggeration = exaggeration_;
  job.cfg = cfg_;
  job.temperature = temperature_;
  job.topP = topP_;
  job.topK = topK_;
  job.repetitionPenalty = repetitionPenalty_;
  job.minP = minP_;
  job.seed = seed_;
  job.normalizeLoudness = normalizeLoudness_;
  return job;
}

void NarrationDialog::startGeneration() {
  setErrorMessage(std::nullopt);
  overallProgress_ = 0.0;
  chunks_.clear();
  chunkStates_.clear();
  chunkCuts_.clear();
  showingCuts_ = false;
  lastEngineMessage_.reset();
  isGenerating_ = true;
  rebuildChunkRows();
  refreshProgress();
  refreshForm();
  showPage();

  const fs::path folder = state_.sessionDirectory();
  const fs::path output = folder / ("narration-" + Uuid::generate().toString().substr(0, 8) + ".wav");
  auto cancelled = std::make_shared<bool>(false);
  generationCancelled_ = cancelled;
  generationTask_ = narration::NarrationCoordinator::start(
      this, job(), output, folder, services_.engine,
      [this, cancelled](const NarrationEvent& event) {
        // A cancelled run stops at once, even with events still on their way.
        if (!*cancelled) handle(event);
      },
      [this, cancelled](narration::NarrationCoordinator::Outcome outcome) {
        if (*cancelled || outcome.state == JobState::succeeded) return;
        isGenerating_ = false;
        if (outcome.state == JobState::failed) setErrorMessage(outcome.error);
        refreshForm();
        showPage();
      });
}

void NarrationDialog::handle(const NarrationEvent& event) {
  switch (event.kind) {
    case NarrationEvent::Kind::planned:
      chunks_ = event.chunks;
      for (const narration::ChunkInfo& chunk : chunks_) chunkStates_[chunk.id] = ChunkState{};
      rebuildChunkRows();
      break;
    case NarrationEvent::Kind::chunkStarted:
      chunkStates_[event.id] = {ChunkStateKind::generating, 0.0, {}};
      lastEngineMessage_.reset();
      break;
    case NarrationEvent::Kind::chunkInfo:
      // The engine's diagnostic lines are for its log, not for the status line.
      if (!event.message.starts_with("[diag]")) lastEngineMessage_ = event.message;
      break;
    case NarrationEvent::Kind::chunkProgress:
      chunkStates_[event.id] = {ChunkStateKind::generating, event.fraction, {}};
      break;
    case NarrationEvent::Kind::chunkFinished:
      chunkStates_[event.id] = {ChunkStateKind::done, 0.0, {}};
      break;
    case NarrationEvent::Kind::chunkCut:
      chunkCuts_[event.id] = event.seconds;
      break;
    case NarrationEvent::Kind::overallProgress:
      overallProgress_ = event.fraction;
      break;
    case NarrationEvent::Kind::finished:
      overallProgress_ = 1.0;
      refreshProgress();
      placeNarration(event.url);
      return;
  }
  for (const narration::ChunkInfo& chunk : chunks_) {
    if (chunk.id == event.id) refreshChunkRow(chunk);
  }
  refreshProgress();
}

void NarrationDialog::placeNarration(const fs::path& file) {
  // The playhead as it is now that synthesis has ended.
  const double at = state_.clock().currentTime();
  QPointer<NarrationDialog> self(this);
  state_.importBackgroundMusic(file, at, [self](std::optional<Uuid>) {
    // A failed import is the editor's to tell; the sheet closes either way, unless chunks were
    // cut short: then it stays on the rows that say so until Done.
    if (!self) return;
    self->isGenerating_ = false;
    if (self->chunkCuts_.empty()) return self->closeSheet();
    self->showingCuts_ = true;
    self->refreshProgress();
    self->showPage();
  });
}

void NarrationDialog::cancelGeneration() {
  if (generationTask_.isValid()) {
    if (generationCancelled_) *generationCancelled_ = true;
    generationTask_.cancel();
  }
  generationTask_ = {};
  isGenerating_ = false;
  lastEngineMessage_.reset();
  for (auto& [id, state] : chunkStates_) {
    if (state.kind == ChunkStateKind::generating) state = {ChunkStateKind::failed, 0.0, "Cancelled"};
  }
  for (const narration::ChunkInfo& chunk : chunks_) refreshChunkRow(chunk);
  refreshProgress();
  refreshForm();
  showPage();
}

void NarrationDialog::refreshProgress() {
  chunkCounter_->setText(QString("%1 of %2 %3")
                             .arg(completedCount())
                             .arg(chunks_.size())
                             .arg(chunks_.size() == 1 ? "chunk" : "chunks"));
  overallBar_->setValue(static_cast<int>(std::lround(std::clamp(overallProgress_, 0.0, 1.0) * 1000)));
  auto* line = static_cast<ElidedLabel*>(statusLine_);
  line->setFullText(lastEngineMessage_ && !lastEngineMessage_->empty()
                        ? QString::fromStdString(*lastEngineMessage_)
                        : QString("Preparing…"));
  percentLabel_->setText(QString::number(static_cast<long long>(std::trunc(overallProgress_ * 100))) + "%");
  splittingPlaceholder_->setVisible(chunks_.empty());
  if (showingCuts_) {
    const auto cut = static_cast<int>(chunkCuts_.size());
    line->setFullText(
        cut == 1 ? QString("The narration is on the timeline. One chunk was cut short: see its row.")
                 : QString("The narration is on the timeline. %1 chunks were cut short: see their rows.")
                       .arg(cut));
  }
  cancelGenerationButton_->setText(showingCuts_ ? "Done" : "Cancel");
}

void NarrationDialog::rebuildChunkRows() {
  for (auto& [id, row] : chunkRows_) delete row;
  chunkRows_.clear();
  int index = 1;  // after the placeholder
  for (const narration::ChunkInfo& chunk : chunks_) {
    auto* row = new QWidget(chunkListContent_);
    row->setObjectName(QString("chunkRow%1").arg(chunk.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto* icon = new QStackedWidget(row);
    icon->setObjectName("chunkIcon");
    icon->setFixedSize(16, 18);
    icon->setContentsMargins(0, 2, 0, 0);
    auto* still = new QLabel(icon);
    still->setObjectName("chunkIconImage");
    icon->addWidget(still);
    icon->addWidget(new BusyIndicator(12, icon));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // At most two lines, the second ending in "…" when the text goes on; the whole of it in
    // the tooltip.
    auto* text = new ElidedLabel(Qt::ElideRight, row, 2);
    text->setObjectName("chunkText");
    applyStyle(text, TextStyle::body, Tone::primary);
    QFont font = text->font();
    font.setPointSizeF(std::max(8.0, QFont().pointSizeF()));
    text->setFont(font);
    text->setFullText(QString::fromStdString(chunk.text));
    texts->addWidget(text);
    auto* bar = new QProgressBar(row);
    bar->setObjectName("chunkProgress");
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    texts->addWidget(bar);
    texts->addWidget(label(QString(), TextStyle::caption2, Tone::red, row, "chunkFailure"));
    QLabel* note = label(QString(), TextStyle::caption2, Tone::orange, row, "chunkCut");
    note->setWordWrap(true);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    chunkListLayout_->insertWidget(index++, row);
    chunkRows_[chunk.id] = row;
    refreshChunkRow(chunk);
  }
}

void NarrationDialog::refreshChunkRow(const narration::ChunkInfo& chunk) {
  const auto found = chunkRows_.find(chunk.id);
  if (found == chunkRows_.end()) return;
  QWidget* row = found->second;
  const ChunkState state = chunkState(chunk.id);
  row->setProperty("chunkState", stateName(state.kind));
  auto* icon = row->findChild<QStackedWidget*>("chunkIcon");
  auto* still = row->findChild<QLabel*>("chunkIconImage");
  switch (state.kind) {
    case ChunkStateKind::pending:
      still->setPixmap(circlePixmap(14, toneColor(Tone::tertiary)));
      break;
    case ChunkStateKind::done:
      still->setPixmap(iconPixmap("checkmark.circle.fill", 14, QColor(0x30, 0xD1, 0x58)));
      break;
    case ChunkStateKind::failed:
      still->setPixmap(iconPixmap("xmark.circle.fill", 14, toneColor(Tone::red)));
      break;
    case ChunkStateKind::generating:
      break;
  }
  icon->setCurrentIndex(state.kind == ChunkStateKind::generating ? 1 : 0);
  auto* bar = row->findChild<QProgressBar*>("chunkProgress");
  bar->setVisible(state.kind == ChunkStateKind::generating);
  bar->setValue(static_cast<int>(std::lround(std::clamp(state.fraction, 0.0, 1.0) * 1000)));
  auto* failure = row->findChild<QLabel*>("chunkFailure");
  failure->setVisible(state.kind == ChunkStateKind::failed);
  failure->setText(QString::fromStdString(state.message));
  // The engine speaks a chunk for at most so long; what the text holds past that is left out.
  const std::optional<double> cut = chunkCutAt(chunk.id);
  auto* note = row->findChild<QLabel*>("chunkCut");
  note->setVisible(cut.has_value());
  note->setText(
      cut ? QString("Cut at %1 s, the most one chunk can speak: the rest of this chunk was not spoken.")
                .arg(*cut, 0, 'f', 1)
          : QString());
}

}  // namespace korvane::ui
