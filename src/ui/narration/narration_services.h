#pragma once

// What the narration sheet works with besides the editor: the speech models (installed or not,
// and their install), the voice library, the speech engine that speaks the chunks, the file
// chooser of "Upload…" and the microphone of "Record…". standard() gives the application's;
// tests give their own.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_devices.h"
#include "narration/narration_coordinator.h"
#include "tts/model_store.h"
#include "tts/voice_library.h"

class QFileDialog;
class QWidget;

namespace korvane::ui {

// The speech models as the sheet's gate sees them.
class SpeechModels {
 public:
  virtual ~SpeechModels() = default;
  virtual bool isInstalled() const = 0;
  virtual std::optional<tts::Manifest> manifest() const = 0;
  // Starts installing: every report reaches `onProgress` on the main thread, in order, then the
  // outcome reaches `onDone`; neither after `context` is gone. Returns what cancels the install
  // (reports already on their way may still arrive). Throws tts::InstallError when refused.
  using Cancel = std::function<void()>;
  virtual Cancel install(QObject* context, tts::ModelStore::ProgressCallback onProgress,
                         tts::ModelStore::DoneCallback onDone) = 0;
};

// The model store's models from its configured source. An install asked for while an earlier
// one is still ending (a cancelled one finishes its file first) starts once that one has ended.
class StoreSpeechModels final : public SpeechModels {
 public:
  // `source`: where the files come from; none: the configured source, read at each install.
  explicit StoreSpeechModels(tts::ModelStore& store, std::optional<tts::ModelSource> source = std::nullopt)
      : store_(store), source_(std::move(source)) {}
  bool isInstalled() const override { return store_.isInstalled(); }
  std::optional<tts::Manifest> manifest() const override { return store_.manifest(); }
  Cancel install(QObject* context, tts::ModelStore::ProgressCallback onProgress,
                 tts::ModelStore::DoneCallback onDone) override;

 private:
  tts::ModelStore& store_;
  std::optional<tts::ModelSource> source_;
};

// The voice library as the sheet uses it.
class VoiceShelf {
 public:
  using Voice = tts::VoiceLibrary::Voice;
  virtual ~VoiceShelf() = default;
  virtual std::vector<Voice> voices() const = 0;
  virtual bool isEncoded(const Voice& voice) const = 0;
  // Both throw std::exception with the text the user sees.
  virtual Voice add(const std::string& name, const std::filesystem::path& source) = 0;
  virtual void remove(const std::string& id) = 0;
  virtual void invalidateEncoding(const std::string& id) = 0;
  // A shelf whose voices are still being read lists none until then; `onReady` is called on the
  // main thread once they are (not after `context` is gone). A shelf that is ready from the start
  // never calls it.
  virtual void whenReady(QObject* context, std::function<void()> onReady) {
    (void)context;
    (void)onReady;
  }
};

// A library that may still be opening (VoiceLibrary's background opening): its voices show once
// it is open, and nothing waits for it on the main thread but a change asked for before then.
class LibraryVoiceShelf final : public VoiceShelf {
 public:
  explicit LibraryVoiceShelf(tts::VoiceLibrary& library) : library_(library) {}
  std::vector<Voice> voices() const override {
    return library_.isOpen() ? library_.voices() : std::vector<Voice>{};
  }
  void whenReady(QObject* context, std::function<void()> onReady) override;
  bool isEncoded(const Voice& voice) const override { return library_.isEncoded(voice); }
  Voice add(const std::string& name, const std::filesystem::path& source) override {
    return library_.add(name, source);
  }
  void remove(const std::string& id) override { library_.remove(id); }
  void invalidateEncoding(const std::string& id) override { library_.invalidateEncoding(id); }

 private:
  tts::VoiceLibrary& library_;
};

// Records a voice sample from a microphone.
class VoiceSampleRecorder {
 public:
  virtual ~VoiceSampleRecorder() = default;
  // The microphones, and the one the system records from by default.
  virtual std::vector<AudioDeviceInfo> microphones() = 0;
  virtual std::optional<std::string> defaultMicrophone() = 0;
  // Starts recording from the microphone `id` (none: the default one); throws std::exception
  // with the text the user sees.
  virtual void start(const std::optional<std::string>& id) = 0;
  // Seconds recorded so far.
  virtual double seconds() const = 0;
  // Stops recording (safe when not recording).
  virtual void stop() = 0;
  // Writes what was recorded as a WAV file; throws std::exception when nothing was recorded or
  // the file cannot be written.
  virtual void write(const std::filesystem::path& file) = 0;
};

struct NarrationServices {
  std::shared_ptr<SpeechModels> models;
  std::shared_ptr<VoiceShelf> voices;
  std::shared_ptr<narration::NarrationSpeechEngine> engine;
  // "Upload…": the chosen audio file, or nothing when the user cancelled.
  std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseVoiceFile;
  // "Record…": a recorder for one sample; none hides the button.
  std::function<std::unique_ptr<VoiceSampleRecorder>()> makeRecorder;

  // The model store, the voice library and the speech generator of the application, the
  // desktop's file dialog and PulseAudio's microphones.
  static NarrationServices standard();
};

// The file dialog of "Upload…": one existing audio file.
QFileDialog* makeVoiceFileDialog(QWidget* parent);
// Runs it modally: the chosen file, or nothing.
std::optional<std::filesystem::path> chooseVoiceFileWithDialog(QWidget* parent);

}  // namespace korvane::ui
