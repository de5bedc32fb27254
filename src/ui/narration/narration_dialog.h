#pragma once

// NarrationDialog: the editor window's narration sheet, 580 × 680. Under its header ("Generate
// Narration", Close) it shows one page of a stack:
//
// - the speech model gate while the models are not known to be installed: "Checking voice
//   model…" when it opens, then the consent to download (size and source; without a model set to
//   download, that none is included and where Help tells more), the download's progress with
//   "Cancel Download", or the failure with "Retry";
// - the form: the script, the voice (the default or a saved one; "Upload…" and "Record…" add
//   one through the save-voice sheet; re-encode and delete the selected one), the sampling
//   controls with their "Advanced" group, the error banner and "Generate";
// - the progress of a generation: chunk counter, progress bar, the engine's status line and
//   percentage, and one row per chunk with its state; "Cancel" stops it and marks the chunk
//   being spoken "Cancelled".
//
// A finished narration ("narration-XXXXXXXX.wav" in the project package) is placed on the
// music track at the playhead as it is when synthesis ends, then the sheet closes. Closing the
// sheet cancels a running generation or download. Every opening starts from the defaults: the
// demo script, the default voice and the sampling defaults.
//
// Escape acts on the page shown: it cancels a download or a generation there, and closes the
// sheet elsewhere. Return presses the page's main button (Generate, Download Model, Retry).

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "narration/narration_coordinator.h"
#include "tts/model_store.h"
#include "tts/speech_job.h"
#include "ui/narration/narration_services.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class NarrationDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 580;
  static constexpr int kHeight = 680;
  static const char* const kDemoScript;
  static const char* const kTagTip;

  enum class GateState { checking, ready, needsDownload, downloading, failed };
  enum class ChunkStateKind { pending, generating, done, failed };
  struct ChunkState {
    ChunkStateKind kind = ChunkStateKind::pending;
    double fraction = 0.0;  // generating
    std::string message;    // failed
    friend bool operator==(const ChunkState&, const ChunkState&) = default;
  };
  // The pages of the stack, in order.
  enum class Page { checking, consent, downloading, failed, form, progress };

  NarrationDialog(EditorState& state, NarrationServices services, QWidget* parent = nullptr);
  ~NarrationDialog() override;

  // The closing steps: cancels a generation and a download, then closes the sheet.
  void closeSheet();

  // What the sheet holds.
  Page page() const;
  GateState gateState() const { return gateState_; }
  const tts::InstallProgress& downloadProgress() const { return downloadProgress_; }
  const std::string& failureText() const { return failureText_; }
  bool isGenerating() const { return isGenerating_; }
  double overallProgress() const { return overallProgress_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& selectedVoiceID() const { return selectedVoiceID_; }
  std::int64_t libraryRevision() const { return libraryRevision_; }
  const std::vector<narration::ChunkInfo>& chunks() const { return chunks_; }
  ChunkState chunkState(std::int64_t id) const;
  // Where the speech-token limit cut a chunk's speech (seconds into it), for a chunk it cut.
  std::optional<double> chunkCutAt(std::int64_t id) const;
  // The run has ended with chunks cut short: the progress panel stays, naming them, until Done.
  bool isShowingCuts() const { return showingCuts_; }
  int completedCount() const;
  // The job a generation started now would run (its text the script as typed).
  tts::Job job() const;

  // The generation flow.
  void startGeneration();
  void cancelGeneration();
  // Applies one event of the running generation.
  void handle(const narration::NarrationEvent& event);

  // The gate.
  void startModelDownload();
  void cancelModelDownload();

  // The voices.
  void uploadVoice();
  void recordVoice();
  void confirmSaveVoice();
  void discardPendingVoice();
  void reencodeVoice(const std::string& id);
  void deleteVoice(const std::string& id);
  void selectVoice(const std::optional<std::string>& id);
  // The save-voice sheet, while shown.
  QDialog* saveVoiceSheet() const { return saveVoiceSheet_; }
  const std::optional<std::filesystem::path>& pendingVoiceFile() const { return pendingVoiceURL_; }

  // The sampling controls.
  void resetAdvancedDefaults();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape.
  void reject() override;

 private:
  // A slider with its value text, bound to one of the values.
  struct Knob {
    double* value = nullptr;
    double minimum = 0.0;
    double maximum = 1.0;
    QSlider* slider = nullptr;
    QLabel* text = nullptr;
    int position(double v) const;
    double valueAt(int position) const;
    void show() const;
  };

  QWidget* buildHeader();
  QWidget* buildCheckingView();
  QWidget* buildConsentView();
  QWidget* buildDownloadingView();
  QWidget* buildFailedView();
  QWidget* buildForm();
  QWidget* buildScriptEditor();
  QWidget* buildVoiceSection();
  QWidget* buildKnobsSection();
  QWidget* buildAdvancedGroup();
  QWidget* buildProgressPanel();
  Knob* addKnob(QVBoxLayout* column, const QString& name, const QString& label, double* value, double minimum,
                double maximum, const QString& hint);
  QLineEdit* addIntegerRow(QVBoxLayout* column, const QString& name, const QString& label,
                           std::int64_t* value, const QString& hint);

  void decideGate();
  void setGateState(GateState state);
  void showPage();
  void refreshGate();
  void refreshForm();
  void refreshVoices();
  void refreshKnobs();
  void refreshProgress();
  void rebuildChunkRows();
  void refreshChunkRow(const narration::ChunkInfo& chunk);
  void placeNarration(const std::filesystem::path& file);
  void openSaveVoiceSheet();
  void setErrorMessage(std::optional<std::string> message);

  EditorState& state_;
  NarrationServices services_;
  bool decided_ = false;

  // Form values.
  double exaggeration_ = 0.5;
  double cfg_ = 1.61;
  double temperature_ = 0.8;
  std::int64_t seed_ = 0;
  double topP_ = 1.0;
  std::int64_t topK_ = 0;
  double minP_ = 0.05;
  double repetitionPenalty_ = 1.2;
  bool normalizeLoudness_ = true;
  bool advancedExpanded_ = false;
  std::optional<std::string> selectedVoiceID_;
  std::int64_t libraryRevision_ = 0;
  std::optional<std::filesystem::path> pendingVoiceURL_;
  bool pendingVoiceIsRecording_ = false;  // a temporary file of ours, removed once used
  std::string saveVoiceName_;
  std::optional<std::string> errorMessage_;

  // Generation.
  bool isGenerating_ = false;
  double overallProgress_ = 0.0;
  JobHandle generationTask_;
  std::shared_ptr<bool> generationCancelled_;
  std::optional<std::string> lastEngineMessage_;
  std::vector<narration::ChunkInfo> chunks_;
  std::map<std::int64_t, ChunkState> chunkStates_;
  std::map<std::int64_t, double> chunkCuts_;
  bool showingCuts_ = false;

  // Gate.
  GateState gateState_ = GateState::checking;
  tts::InstallProgress downloadProgress_;
  std::string failureText_;
  SpeechModels::Cancel modelInstallTask_;
  std::shared_ptr<bool> installCancelled_;

  // Views.
  QStackedWidget* pages_ = nullptr;
  QPushButton* cancelGenerationButton_ = nullptr;
  QLabel* consentIcon_ = nullptr;
  QLabel* consentHeadline_ = nullptr;
  QLabel* consentText_ = nullptr;
  QLabel* notIncluded_ = nullptr;
  QWidget* downloadFacts_ = nullptr;
  QLabel* downloadSize_ = nullptr;
  QLabel* downloadSource_ = nullptr;
  QPushButton* downloadButton_ = nullptr;
  QProgressBar* downloadBar_ = nullptr;
  QLabel* downloadBytes_ = nullptr;
  QLabel* downloadPercent_ = nullptr;
  QLabel* downloadFile_ = nullptr;
  QLabel* failureMessage_ = nullptr;
  QPlainTextEdit* scriptEditor_ = nullptr;
  QWidget* formContent_ = nullptr;
  QComboBox* voicePicker_ = nullptr;
  QPushButton* uploadButton_ = nullptr;
  QPushButton* recordButton_ = nullptr;
  QToolButton* reencodeButton_ = nullptr;
  QToolButton* deleteButton_ = nullptr;
  QLabel* encodingNote_ = nullptr;
  std::vector<std::unique_ptr<Knob>> knobs_;
  QLineEdit* seedField_ = nullptr;
  QLineEdit* topKField_ = nullptr;
  QToolButton* advancedToggle_ = nullptr;
  QWidget* advancedContent_ = nullptr;
  QCheckBox* normalizeBox_ = nullptr;
  QLabel* errorBanner_ = nullptr;
  QPushButton* generateButton_ = nullptr;
  QLabel* chunkCounter_ = nullptr;
  QProgressBar* overallBar_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* percentLabel_ = nullptr;
  QWidget* chunkListContent_ = nullptr;
  QVBoxLayout* chunkListLayout_ = nullptr;
  QWidget* splittingPlaceholder_ = nullptr;
  std::map<std::int64_t, QWidget*> chunkRows_;
  QPointer<QDialog> saveVoiceSheet_;
  QLineEdit* saveVoiceNameField_ = nullptr;
};

}  // namespace korvane::ui
