// The narration sheet's form: the script, the voices with the save-voice and record sheets, the
// sampling controls, the error banner and "Generate".

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "model/uuid.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/wheel_guard.h"
#include "ui/narration/narration_dialog.h"
#include "ui/narration/narration_widgets.h"

namespace korvane::ui {

namespace fs = std::filesystem;
using namespace narration_parts;

namespace {

constexpr int kLabelWidth = 110;
constexpr int kIndent = kLabelWidth + 8;
constexpr int kSliderSteps = 10000;

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  QFont font = b->font();
  font.setPointSizeF(std::max(7.5, font.pointSizeF() - 1));
  b->setFont(font);
  return b;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
  QLabel* l = label(text, TextStyle::caption, Tone::primary, parent);
  l->setFixedWidth(kLabelWidth);
  return l;
}

// A line indented under the controls of the rows above.
QHBoxLayout* indented(QWidget* widget) {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(kIndent, 0, 0, 0);
  row->addWidget(widget, 1);
  return row;
}

// Spaces and tabs off both ends.
std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

int NarrationDialog::Knob::position(double v) const {
  return static_cast<int>(
      std::lround(std::clamp((v - minimum) / (maximum - minimum), 0.0, 1.0) * kSliderSteps));
}

// The ends give the range's bounds exactly.
double NarrationDialog::Knob::valueAt(int position) const {
  if (position <= 0) return minimum;
  if (position >= kSliderSteps) return maximum;
  return minimum + (maximum - minimum) * position / kSliderSteps;
}

void NarrationDialog::Knob::show() const {
  const QSignalBlocker blocker(slider);
  slider->setValue(position(*value));
  // "%.2f" whatever the locale.
  text->setText(QString::number(*value, 'f', 2));
}

NarrationDialog::~NarrationDialog() {
  // Jobs owned by the sheet end with it; a download still running is stopped.
  if (modelInstallTask_) {
    *installCancelled_ = true;
    modelInstallTask_();
  }
  if (pendingVoiceIsRecording_ && pendingVoiceURL_) {
    std::error_code ignored;
    fs::remove(*pendingVoiceURL_, ignored);
  }
}

QWidget* NarrationDialog::buildForm() {
  auto* form = new QWidget(this);
  form->setObjectName("formPanel");
  auto* outer = new QVBoxLayout(form);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* scroll = new QScrollArea(form);
  scroll->setObjectName("formScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  formContent_ = new QWidget(scroll);
  formContent_->setObjectName("formContent");
  auto* column = new QVBoxLayout(formContent_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(buildScriptEditor());
  column->addWidget(buildVoiceSection());
  column->addWidget(buildKnobsSection());
  column->addWidget(buildAdvancedGroup());
  errorBanner_ = label(QString(), TextStyle::caption, Tone::red, formContent_, "errorBanner");
  errorBanner_->setWordWrap(true);
  errorBanner_->setContentsMargins(0, 4, 0, 4);
  errorBanner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(errorBanner_);
  column->addStretch(1);
  scroll->setWidget(formContent_);
  outer->addWidget(scroll, 1);
  // The wheel scrolls the form; it turns only the picker or knob that was clicked first.
  guardWheelEdits(scroll);

  // The action row stays at the bottom, outside the scrolling content.
  outer->addWidget(divider(form));
  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(16, 12, 16, 12);
  actions->addStretch(1);
  generateButton_ = new QPushButton("Generate", form);
  generateButton_->setObjectName("generateButton");
  generateButton_->setDefault(true);
  connect(generateButton_, &QPushButton::clicked, this, [this] {
    if (generateButton_->isEnabled() && !isGenerating_) startGeneration();
  });
  actions->addWidget(generateButton_);
  outer->addLayout(actions);
  refreshVoices();
  if (services_.voices) services_.voices->whenReady(this, [this] { refreshVoices(); });
  refreshKnobs();
  return form;
}

QWidget* NarrationDialog::buildScriptEditor() {
  auto* section = new QWidget(formContent_);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(label("Script", TextStyle::subheadline, Tone::secondary, section));
  auto* box = new QFrame(section);
  box->setObjectName("scriptBox");
  QColor base = section->palette().color(QPalette::Base);
  box->setStyleSheet(QString("#scriptBox { background: %1; border: 1px solid rgba(128,128,128,77); "
                             "border-radius: 4px; }")
                         .arg(base.name()));
  auto* inside = new QVBoxLayout(box);
  inside->setContentsMargins(6, 6, 6, 6);
  scriptEditor_ = new QPlainTextEdit(box);
  scriptEditor_->setObjectName("scriptEditor");
  scriptEditor_->setFrameShape(QFrame::NoFrame);
  QFont font = scriptEditor_->font();
  font.setPointSizeF(std::max(9.0, QFont().pointSizeF() + 1));
  scriptEditor_->setFont(font);
  scriptEditor_->setMinimumHeight(140);
  scriptEditor_->setPlainText(kDemoScript);
  connect(scriptEditor_, &QPlainTextEdit::textChanged, this, &NarrationDialog::refreshForm);
  inside->addWidget(scriptEditor_);
  column->addWidget(box);
  QLabel* tip = label(kTagTip, TextStyle::caption2, Tone::tertiary, section, "tagTip");
  tip->setWordWrap(true);
  column->addWidget(tip);
  return section;
}

// Voices.

QWidget* NarrationDialog::buildVoiceSection() {
  auto* section = new QWidget(formContent_);
  section->setObjectName("voiceSection");
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addWidget(rowLabel("Voice", section));
  voicePicker_ = new QComboBox(section);
  voicePicker_->setObjectName("voicePicker");
  voicePicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  voicePicker_->setMinimumContentsLength(8);
  connect(voicePicker_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = voicePicker_->itemData(index);
    selectVoice(id.isValid() ? std::optional<std::string>(id.toString().toStdString()) : std::nullopt);
  });
  row->addWidget(voicePicker_, 1);
  uploadButton_ = smallButton("Upload…", "uploadVoiceButton", section);
  connect(uploadButton_, &QPushButton::clicked, this, &NarrationDialog::uploadVoice);
  row->addWidget(uploadButton_);
  recordButton_ = smallButton("Record…", "recordVoiceButton", section);
  recordButton_->setToolTip("Record a voice sample with a microphone");
  recordButton_->setVisible(static_cast<bool>(services_.makeRecorder));
  connect(recordButton_, &QPushButton::clicked, this, &NarrationDialog::recordVoice);
  row->addWidget(recordButton_);
  auto iconButton = [&](const QString& name, const QString& icon, const QString& tip) {
    auto* b = new QToolButton(section);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(QIcon(iconPixmap(icon, 14, toneColor(Tone::primary))));
    b->setIconSize(QSize(14, 14));
    b->setToolTip(tip);
    row->addWidget(b);
    return b;
  };
  reencodeButton_ = iconButton("reencodeVoiceButton", "view-refresh",
                               "Re-encode this voice (use after the encoding pipeline changes, or if "
                               "generation fell back to the default)");
  connect(reencodeButton_, &QToolButton::clicked, this, [this] {
    if (selectedVoiceID_) reencodeVoice(*selectedVoiceID_);
  });
  deleteButton_ = iconButton("deleteVoiceButton", "user-trash", "Delete this saved voice");
  connect(deleteButton_, &QToolButton::clicked, this, [this] {
    if (selectedVoiceID_) deleteVoice(*selectedVoiceID_);
  });
  column->addLayout(row);

  auto* guidance = new QWidget(section);
  guidance->setObjectName("voiceGuidance");
  auto* lines = new QVBoxLayout(guidance);
  lines->setContentsMargins(kIndent, 0, 0, 0);
  lines->setSpacing(2);
  lines->addWidget(label("Voice cloning works best with:", TextStyle::caption2, Tone::secondary, guidance));
  for (const char* line : {"• 10–20 s of clean speech, single speaker, minimal background noise",
                           "• Normal speaking pace and volume — no shouting or whispering",
                           "• .wav, mono, 24 kHz preferred (other formats will be converted)",
                           "• Avoid music, reverb, phone calls, or heavily processed audio"}) {
    QLabel* l = label(QString::fromUtf8(line), TextStyle::caption2, Tone::tertiary, guidance);
    l->setWordWrap(true);
    lines->addWidget(l);
  }
  encodingNote_ = label(
      "This voice will be encoded the first time you generate against it (a few extra seconds). The result "
      "is "
      "cached for future runs.",
      TextStyle::caption2, Tone::orange, guidance, "encodingNote");
  encodingNote_->setWordWrap(true);
  encodingNote_->setContentsMargins(0, 2, 0, 0);
  lines->addWidget(encodingNote_);
  column->addWidget(guidance);
  return section;
}

void NarrationDialog::refreshVoices() {
  if (!voicePicker_) return;
  const QSignalBlocker blocker(voicePicker_);
  voicePicker_->clear();
  voicePicker_->addItem("Default", QVariant());
  int current = selectedVoiceID_ ? -1 : 0;
  bool selectedPending = false;
  const std::vector<VoiceShelf::Voice> voices =
      services_.voices ? services_.voices->voices() : std::vector<VoiceShelf::Voice>{};
  for (const VoiceShelf::Voice& voice : voices) {
    const bool encoded = services_.voices->isEncoded(voice);
    voicePicker_->addItem(QString::fromStdString(voice.name + (encoded ? "" : " (encoding pending)")),
                          QString::fromStdString(voice.id));
    if (selectedVoiceID_ && voice.id == *selectedVoiceID_) {
      current = voicePicker_->count() - 1;
      selectedPending = !encoded;
    }
  }
  // An identifier the library no longer has shows no item; it still goes to the job.
  voicePicker_->setCurrentIndex(current);
  reencodeButton_->setVisible(selectedVoiceID_.has_value());
  deleteButton_->setVisible(selectedVoiceID_.has_value());
  encodingNote_->setVisible(selectedPending);
}

void NarrationDialog::selectVoice(const std::optional<std::string>& id) {
  selectedVoiceID_ = id;
  refreshVoices();
}

void NarrationDialog::uploadVoice() {
  if (isGenerating_ || !services_.chooseVoiceFile) return;
  const std::optional<fs::path> file = services_.chooseVoiceFile(this);
  if (!file) return;
  if (pendingVoiceIsRecording_ && pendingVoiceURL_) removeQuietly(*pendingVoiceURL_);
  pendingVoiceURL_ = *file;
  pendingVoiceIsRecording_ = false;
  saveVoiceName_ = file->stem().string();
  openSaveVoiceSheet();
}

void NarrationDialog::openSaveVoiceSheet() {
  if (saveVoiceSheet_) saveVoiceSheet_->deleteLater();
  auto* sheet = new QDialog(this);
  sheet->setObjectName("saveVoiceSheet");
  sheet->setWindowTitle("Save voice");
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setFixedWidth(380);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(label("Save voice", TextStyle::headline, Tone::primary, sheet));
  QLabel* text = label("Give this voice a name. It'll appear in the picker for future generations.",
                       TextStyle::caption, Tone::secondary, sheet);
  text->setWordWrap(true);
  column->addWidget(text);
  saveVoiceNameField_ = new QLineEdit(sheet);
  saveVoiceNameField_->setObjectName("voiceNameField");
  saveVoiceNameField_->setPlaceholderText("Voice name");
  saveVoiceNameField_->setText(QString::fromStdString(saveVoiceName_));
  column->addWidget(saveVoiceNameField_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* dontSave = new QPushButton("Don't save", sheet);
  dontSave->setObjectName("dontSaveVoiceButton");
  dontSave->setAutoDefault(false);
  auto* save = new QPushButton("Save", sheet);
  save->setObjectName("saveVoiceButton");
  save->setDefault(true);
  row->addWidget(dontSave);
  row->addWidget(save);
  column->addLayout(row);
  auto refreshSave = [this, save] { save->setEnabled(!trimBlanks(saveVoiceName_).empty()); };
  connect(saveVoiceNameField_, &QLineEdit::textChanged, this, [this, refreshSave](const QString& name) {
    saveVoiceName_ = name.toStdString();
    refreshSave();
  });
  refreshSave();
  connect(save, &QPushButton::clicked, this, [this, save] {
    if (save->isEnabled()) confirmSaveVoice();
  });
  connect(dontSave, &QPushButton::clicked, sheet, &QDialog::reject);
  // Escape, the window's close button and "Don't save" drop the file.
  connect(sheet, &QDialog::rejected, this, &NarrationDialog::discardPendingVoice);
  saveVoiceSheet_ = sheet;
  sheet->open();
}

void NarrationDialog::confirmSaveVoice() {
  if (!pendingVoiceURL_ || !services_.voices) return;
  try {
    // The name as typed: spaces around it stay.
    const VoiceShelf::Voice voice = services_.voices->add(saveVoiceName_, *pendingVoiceURL_);
    selectedVoiceID_ = voice.id;
    ++libraryRevision_;
  } catch (const std::exception& error) {
    setErrorMessage(std::string("Couldn't save voice: ") + error.what());
  }
  if (pendingVoiceIsRecording_) removeQuietly(*pendingVoiceURL_);
  pendingVoiceURL_.reset();
  pendingVoiceIsRecording_ = false;
  saveVoiceName_.clear();
  if (QPointer<QDialog> sheet = saveVoiceSheet_) {
    saveVoiceSheet_ = nullptr;
    sheet->disconnect(this);
    sheet->accept();
  }
  refreshVoices();
}

void NarrationDialog::discardPendingVoice() {
  if (pendingVoiceIsRecording_ && pendingVoiceURL_) removeQuietly(*pendingVoiceURL_);
  pendingVoiceURL_.reset();
  pendingVoiceIsRecording_ = false;
  saveVoiceName_.clear();
  if (QPointer<QDialog> sheet = saveVoiceSheet_) {
    saveVoiceSheet_ = nullptr;
    sheet->disconnect(this);
    if (sheet->isVisible()) sheet->reject();
  }
}

void NarrationDialog::reencodeVoice(const std::string& id) {
  if (services_.voices) services_.voices->invalidateEncoding(id);
  ++libraryRevision_;
  refreshVoices();
}

void NarrationDialog::deleteVoice(const std::string& id) {
  if (!services_.voices) return;
  try {
    services_.voices->remove(id);
  } catch (const std::exception& error) {
    setErrorMessage(std::string("Couldn't delete voice: ") + error.what());
    return;
  }
  if (selectedVoiceID_ == id) selectedVoiceID_.reset();
  ++libraryRevision_;
  refreshVoices();
}

void NarrationDialog::recordVoice() {
  if (isGenerating_ || !services_.makeRecorder) return;
  std::shared_ptr<VoiceSampleRecorder> recorder = services_.makeRecorder();
  if (!recorder) return;
  auto* sheet = new QDialog(this);
  sheet->setObjectName("recordVoiceSheet");
  sheet->setWindowTitle("Record voice sample");
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setFixedWidth(420);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(label("Record a voice sample", TextStyle::headline, Tone::primary, sheet));
  QLabel* text = label(
      "Read a few sentences aloud at your normal pace and volume. 10–20 s of clean speech "
      "works best.",
      TextStyle::caption, Tone::secondary, sheet);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* micRow = new QHBoxLayout();
  micRow->addWidget(label("Microphone", TextStyle::caption, Tone::primary, sheet));
  auto* microphones = new QComboBox(sheet);
  microphones->setObjectName("microphonePicker");
  micRow->addWidget(microphones, 1);
  column->addLayout(micRow);
  auto* recordRow = new QHBoxLayout();
  auto* record = new QPushButton("Record", sheet);
  record->setObjectName("recordButton");
  record->setAutoDefault(false);
  record->setIcon(QIcon(iconPixmap("media-record", 14, toneColor(Tone::red))));
  recordRow->addWidget(record);
  QLabel* elapsed = label("0.0 s", TextStyle::caption, Tone::secondary, sheet, "recordedSeconds");
  elapsed->setFont(ui::palette::monospaced(elapsed->font().pointSizeF()));
  recordRow->addWidget(elapsed);
  recordRow->addStretch(1);
  column->addLayout(recordRow);
  QLabel* problem = label(QString(), TextStyle::caption, Tone::red, sheet, "recordError");
  problem->setWordWrap(true);
  problem->hide();
  column->addWidget(problem);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = new QPushButton("Cancel", sheet);
  cancel->setObjectName("cancelRecordingButton");
  cancel->setAutoDefault(false);
  auto* use = new QPushButton("Use Recording", sheet);
  use->setObjectName("useRecordingButton");
  use->setDefault(true);
  use->setEnabled(false);
  row->addWidget(cancel);
  row->addWidget(use);
  column->addLayout(row);

  auto showProblem = [problem](const QString& message) {
    problem->setText(message);
    problem->setVisible(!message.isEmpty());
  };
  std::optional<std::string> preferred;
  try {
    preferred = recorder->defaultMicrophone();
    for (const AudioDeviceInfo& input : recorder->microphones()) {
      microphones->addItem(QString::fromStdString(input.name), QString::fromStdString(input.id));
      if (preferred && input.id == *preferred) microphones->setCurrentIndex(microphones->count() - 1);
    }
  } catch (const std::exception& error) {
    showProblem(QString("Couldn't list the microphones: ") + error.what());
  }
  if (microphones->count() == 0) {
    record->setEnabled(false);
    if (problem->isHidden()) showProblem("No microphone is connected.");
  }

  auto* timer = new QTimer(sheet);
  timer->setInterval(100);
  auto recording = std::make_shared<bool>(false);
  auto stopRecording = [recorder, recording, record, use, elapsed, timer] {
    if (!*recording) return;
    *recording = false;
    timer->stop();
    recorder->stop();
    record->setText("Record");
    elapsed->setText(QString::number(recorder->seconds(), 'f', 1) + " s");
    use->setEnabled(recorder->seconds() > 0);
  };
  connect(timer, &QTimer::timeout, sheet, [recorder, elapsed, stopRecording] {
    const double seconds = recorder->seconds();
    elapsed->setText(QString::number(seconds, 'f', 1) + " s");
    if (seconds >= 60.0) stopRecording();
  });
  connect(record, &QPushButton::clicked, sheet,
          [recorder, recording, record, use, microphones, showProblem, stopRecording, timer] {
            if (*recording) {
              stopRecording();
              return;
            }
            showProblem({});
            const QVariant id = microphones->currentData();
            try {
              recorder->start(id.isValid() ? std::optional<std::string>(id.toString().toStdString())
                                           : std::nullopt);
            } catch (const std::exception& error) {
              showProblem(QString("Couldn't record: ") + error.what());
              return;
            }
            *recording = true;
            use->setEnabled(false);
            record->setText("Stop");
            timer->start();
          });
  connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
  connect(sheet, &QDialog::finished, sheet, [recorder] { recorder->stop(); });
  connect(use, &QPushButton::clicked, this, [this, sheet, recorder, showProblem, stopRecording] {
    stopRecording();
    const fs::path file =
        fs::temp_directory_path() / ("korvane-voice-" + Uuid::generate().toString().substr(0, 8) + ".wav");
    try {
      recorder->write(file);
    } catch (const std::exception& error) {
      showProblem(QString("Couldn't keep the recording: ") + error.what());
      return;
    }
    sheet->accept();
    if (pendingVoiceIsRecording_ && pendingVoiceURL_) removeQuietly(*pendingVoiceURL_);
    pendingVoiceURL_ = file;
    pendingVoiceIsRecording_ = true;
    saveVoiceName_ = "Voice sample";
    openSaveVoiceSheet();
  });
  sheet->open();
}

// Sampling controls.

NarrationDialog::Knob* NarrationDialog::addKnob(QVBoxLayout* column, const QString& name, const QString& text,
                                                double* value, double minimum, double maximum,
                                                const QString& hint) {
  QWidget* parent = column->parentWidget();
  auto knob = std::make_unique<Knob>();
  knob->value = value;
  knob->minimum = minimum;
  knob->maximum = maximum;
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addWidget(rowLabel(text, parent));
  knob->slider = new QSlider(Qt::Horizontal, parent);
  knob->slider->setObjectName(name + "Slider");
  knob->slider->setRange(0, kSliderSteps);
  row->addWidget(knob->slider, 1);
  knob->text = label(QString(), TextStyle::caption, Tone::primary, parent, name + "Value");
  knob->text->setFont(ui::palette::monospaced(knob->text->font().pointSizeF()));
  knob->text->setFixedWidth(44);
  knob->text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(knob->text);
  column->addLayout(row);
  column->addLayout(indented(label(hint, TextStyle::caption2, Tone::tertiary, parent)));
  Knob* raw = knob.get();
  connect(knob->slider, &QSlider::valueChanged, this, [raw](int position) {
    *raw->value = raw->valueAt(position);
    raw->text->setText(QString::number(*raw->value, 'f', 2));
  });
  knobs_.push_back(std::move(knob));
  raw->show();
  return raw;
}

QLineEdit* NarrationDialog::addIntegerRow(QVBoxLayout* column, const QString& name, const QString& text,
                                          std::int64_t* value, const QString& hint) {
  QWidget* parent = column->parentWidget();
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addWidget(rowLabel(text, parent));
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setPlaceholderText("0");
  field->setFixedWidth(100);
  field->setText(QLocale().toString(static_cast<qlonglong>(*value)));
  // Text that does not read as an integer is not taken; the value stays.
  connect(field, &QLineEdit::textEdited, this, [value](const QString& typed) {
    bool ok = false;
    const qlonglong parsed = QLocale().toLongLong(typed.trimmed(), &ok);
    if (ok) *value = parsed;
  });
  connect(field, &QLineEdit::editingFinished, this,
          [field, value] { field->setText(QLocale().toString(static_cast<qlonglong>(*value))); });
  row->addWidget(field);
  row->addWidget(label(hint, TextStyle::caption2, Tone::tertiary, parent));
  row->addStretch(1);
  column->addLayout(row);
  return field;
}

QWidget* NarrationDialog::buildKnobsSection() {
  auto* section = new QWidget(formContent_);
  section->setObjectName("knobsSection");
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  addKnob(column, "exaggeration", "Exaggeration", &exaggeration_, 0.25, 2.0, "Neutral 0.5; >1 destabilizes");
  addKnob(column, "cfg", "CFG / Pace", &cfg_, 0.2, 2.0,
          "Lower = looser, faster; higher = stiffer, more on-script");
  addKnob(column, "temperature", "Temperature", &temperature_, 0.05, 5.0,
          "Sampling spread; higher = more varied");
  seedField_ = addIntegerRow(column, "seedField", "Seed", &seed_, "0 = random each run");
  return section;
}

QWidget* NarrationDialog::buildAdvancedGroup() {
  auto* group = new QWidget(formContent_);
  group->setObjectName("advancedGroup");
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  advancedToggle_ = new QToolButton(group);
  advancedToggle_->setObjectName("advancedToggle");
  advancedToggle_->setText("Advanced");
  advancedToggle_->setCheckable(true);
  advancedToggle_->setAutoRaise(true);
  advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  advancedToggle_->setArrowType(Qt::RightArrow);
  applyStyle(advancedToggle_, TextStyle::subheadline, Tone::secondary);
  QPalette colours = advancedToggle_->palette();
  colours.setColor(QPalette::ButtonText, toneColor(Tone::secondary));
  advancedToggle_->setPalette(colours);
  column->addWidget(advancedToggle_, 0, Qt::AlignLeft);

  advancedContent_ = new QWidget(group);
  advancedContent_->setObjectName("advancedContent");
  auto* content = new QVBoxLayout(advancedContent_);
  content->setContentsMargins(0, 4, 0, 0);
  content->setSpacing(6);
  addKnob(content, "topP", "Top-P", &topP_, 0.0, 1.0,
          "Nucleus sampling cutoff; 1.0 = disabled (chatterbox default)");
  topKField_ = addIntegerRow(content, "topKField", "Top-K", &topK_, "0 = disabled (chatterbox default)");
  addKnob(content, "minP", "Min-P", &minP_, 0.0, 0.5,
          "Floor on token probability; 0.05 is chatterbox python default");
  addKnob(content, "repetition", "Repetition", &repetitionPenalty_, 1.0, 2.0,
          "1.0 = no penalty; 1.2 default; >1.5 sounds robotic");
  normalizeBox_ = new QCheckBox("Normalize loudness (~-27 LUFS)", advancedContent_);
  normalizeBox_->setObjectName("normalizeLoudness");
  applyStyle(normalizeBox_, TextStyle::caption, Tone::primary);
  connect(normalizeBox_, &QCheckBox::toggled, this, [this](bool on) { normalizeLoudness_ = on; });
  content->addLayout(indented(normalizeBox_));
  content->addSpacing(4);
  auto* reset = smallButton("Reset to defaults", "resetDefaultsButton", advancedContent_);
  connect(reset, &QPushButton::clicked, this, &NarrationDialog::resetAdvancedDefaults);
  auto* resetRow = new QHBoxLayout();
  resetRow->setContentsMargins(kIndent, 0, 0, 0);
  resetRow->addWidget(reset);
  resetRow->addStretch(1);
  content->addLayout(resetRow);
  column->addWidget(advancedContent_);

  connect(advancedToggle_, &QToolButton::toggled, this, [this](bool open) {
    advancedExpanded_ = open;
    advancedToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    advancedContent_->setVisible(open);
  });
  advancedContent_->setVisible(advancedExpanded_);
  return group;
}

void NarrationDialog::refreshKnobs() {
  for (const auto& knob : knobs_) knob->show();
  if (seedField_ && !seedField_->hasFocus())
    seedField_->setText(QLocale().toString(static_cast<qlonglong>(seed_)));
  if (topKField_ && !topKField_->hasFocus())
    topKField_->setText(QLocale().toString(static_cast<qlonglong>(topK_)));
  if (normalizeBox_) {
    const QSignalBlocker blocker(normalizeBox_);
    normalizeBox_->setChecked(normalizeLoudness_);
  }
}

void NarrationDialog::resetAdvancedDefaults() {
  topP_ = 1.0;
  topK_ = 0;
  minP_ = 0.05;
  repetitionPenalty_ = 1.2;
  normalizeLoudness_ = true;
  if (topKField_) topKField_->setText(QLocale().toString(static_cast<qlonglong>(topK_)));
  refreshKnobs();
}

void NarrationDialog::setErrorMessage(std::optional<std::string> message) {
  errorMessage_ = std::move(message);
  refreshForm();
}

void NarrationDialog::refreshForm() {
  if (!generateButton_) return;
  errorBanner_->setVisible(errorMessage_.has_value());
  errorBanner_->setText(QString::fromStdString(errorMessage_.value_or("")));
  const bool hasWords = !scriptEditor_->toPlainText().trimmed().isEmpty();
  generateButton_->setEnabled(hasWords && !isGenerating_);
  // Nothing of the form can change a running job.
  scriptEditor_->setReadOnly(isGenerating_);
  formContent_->setEnabled(!isGenerating_);
  for (QWidget* control : {static_cast<QWidget*>(voicePicker_), static_cast<QWidget*>(uploadButton_),
                           static_cast<QWidget*>(recordButton_), static_cast<QWidget*>(reencodeButton_),
                           static_cast<QWidget*>(deleteButton_), static_cast<QWidget*>(advancedToggle_)})
    control->setEnabled(!isGenerating_);
}

}  // namespace korvane::ui
