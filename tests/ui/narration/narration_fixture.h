#pragma once

// The narration sheet over a small opened project: a speech engine that writes a tone for each
// chunk (and can hold a chunk until released, or fail one), and stand-ins for the model store,
// the voice library and the microphone that the tests drive.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "tts/errors.h"
#include "tts/waveform_output.h"
#include "ui/narration/narration_dialog.h"
#include "ui/narration/narration_widgets.h"

namespace korvane::test {

namespace fs = std::filesystem;
using ui::NarrationDialog;

class ToneEngine : public narration::NarrationSpeechEngine {
 public:
  static constexpr int kRate = 24000;
  // The chunk (by call, from 0) that waits after its first progress until release().
  std::atomic<int> holdAt{-1};
  // The chunk that fails after its first progress.
  std::atomic<int> failAt{-1};
  // The chunk whose speech the token limit cuts at 9.6 s (the tone is written all the same).
  std::atomic<int> cutAt{-1};

  void generate(const tts::Job& job, const fs::path& output,
                const std::function<void(const tts::Status&)>& onStatus, std::stop_token stop) override {
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(jobs_.size());
      jobs_.push_back(job);
    }
    onStatus(tts::Status::info("Tokenizing…"));
    onStatus(tts::Status::info("[diag] sampled 12 speech tokens"));
    onStatus(tts::Status::progress(0.5));
    if (index == failAt) throw tts::GeneratorError::inferenceFailed("the vocoder gave no samples");
    if (index == holdAt) {
      std::stop_callback wake(stop, [this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
      });
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.wait(lock, [&] { return released_ || stop.stop_requested(); });
      held_ = false;
      if (stop.stop_requested()) {
        stopped_ = true;
        return;
      }
    }
    std::vector<float> tone(kRate / 5);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate));
    if (index == cutAt) onStatus(tts::Status::cut(9.6));
    tts::writeWav(tone, kRate, output);
    onStatus(tts::Status::progress(1.0));
    onStatus(tts::Status::finished(output));
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool isHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // A held chunk saw the stop.
  bool stoppedWhileHeld() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::vector<tts::Job> jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<tts::Job> jobs_;
  bool held_ = false;
  bool released_ = false;
  bool stopped_ = false;
};

class FakeModels : public ui::SpeechModels {
 public:
  struct Run {
    tts::ModelStore::ProgressCallback progress;
    tts::ModelStore::DoneCallback done;
    bool cancelled = false;
  };
  bool installed = true;
  std::optional<tts::Manifest> manifestValue;
  std::optional<std::string> refusal;  // install() throws this
  std::vector<std::shared_ptr<Run>> runs;

  bool isInstalled() const override { return installed; }
  std::optional<tts::Manifest> manifest() const override { return manifestValue; }
  Cancel install(QObject*, tts::ModelStore::ProgressCallback onProgress,
                 tts::ModelStore::DoneCallback onDone) override {
    if (refusal) throw tts::InstallError::underlying(*refusal);
    auto run = std::make_shared<Run>(Run{std::move(onProgress), std::move(onDone)});
    runs.push_back(run);
    return [run] { run->cancelled = true; };
  }
};

class FakeVoices : public ui::VoiceShelf {
 public:
  std::vector<Voice> list;
  std::set<std::string> encoded;
  std::optional<std::string> addFailure;
  std::optional<std::string> removeFailure;
  struct Added {
    std::string name;
    fs::path source;
    bool sourceExisted = false;
  };
  std::vector<Added> added;
  std::vector<std::string> invalidated;

  Voice make(const std::string& id, const std::string& name, bool isEncoded) {
    Voice voice;
    voice.id = id;
    voice.name = name;
    list.push_back(voice);
    if (isEncoded) encoded.insert(id);
    return voice;
  }
  std::vector<Voice> voices() const override { return list; }
  bool isEncoded(const Voice& voice) const override { return encoded.contains(voice.id); }
  Voice add(const std::string& name, const fs::path& source) override {
    if (addFailure) throw std::runtime_error(*addFailure);
    added.push_back({name, source, fs::exists(source)});
    Voice voice;
    voice.id = "VOICE-" + std::to_string(list.size() + 1);
    voice.name = name;
    voice.sourceFileName = source.filename().string();
    list.push_back(voice);
    return voice;
  }
  void remove(const std::string& id) override {
    if (removeFailure) throw std::runtime_error(*removeFailure);
    std::erase_if(list, [&](const Voice& v) { return v.id == id; });
  }
  void invalidateEncoding(const std::string& id) override {
    encoded.erase(id);
    invalidated.push_back(id);
  }
};

class FakeRecorder : public ui::VoiceSampleRecorder {
 public:
  std::optional<std::string> startedWith;
  bool recording = false;
  std::vector<AudioDeviceInfo> microphones() override {
    return {{"alsa_input.desk", "Desk Microphone", 1, 48000, 1},
            {"alsa_input.headset", "Headset", 2, 16000, 1}};
  }
  std::optional<std::string> defaultMicrophone() override { return "alsa_input.headset"; }
  void start(const std::optional<std::string>& id) override {
    startedWith = id;
    recording = true;
  }
  double seconds() const override { return startedWith ? 12.5 : 0.0; }
  void stop() override { recording = false; }
  void write(const fs::path& file) override { writeText(file, "RIFF....WAVE"); }
};

template <class T = QWidget>
T* part(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

inline std::string text(QWidget& parent, const char* name) {
  if (auto* elided = parent.findChild<ui::narration_parts::ElidedLabel*>(name))
    return elided->fullText().toStdString();
  QLabel* label = part<QLabel>(parent, name);
  return label ? label->text().toStdString() : std::string();
}

// A project of a 4 s screen recording, the stand-ins, and the sheets opened over it.
struct NarrationProject {
  TempDir dir;
  std::unique_ptr<OpenedEditor> editor;
  std::shared_ptr<FakeModels> models = std::make_shared<FakeModels>();
  std::shared_ptr<FakeVoices> voices = std::make_shared<FakeVoices>();
  std::shared_ptr<narration::NarrationSpeechEngine> engine;
  std::shared_ptr<ToneEngine> tone = std::make_shared<ToneEngine>();
  std::optional<fs::path> chosenFile;  // what "Upload…" picks
  int chooserCalls = 0;
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();

  NarrationProject() {
    writeMovie(package() / "recording" / "channel-2-display-0.mp4", 4.0);
    editor = openEditor(package());
    engine = tone;
  }
  fs::path package() const { return dir / "Demo.take1"; }
  EditorState& state() { return *editor->state; }

  ui::NarrationServices services() {
    ui::NarrationServices services;
    services.models = models;
    services.voices = voices;
    services.engine = engine;
    services.chooseVoiceFile = [this](QWidget*) {
      ++chooserCalls;
      return chosenFile;
    };
    services.makeRecorder = [recorder = recorder]() -> std::unique_ptr<ui::VoiceSampleRecorder> {
      // The sheet owns its recorder; the test keeps looking at the same one.
      struct Shared : ui::VoiceSampleRecorder {
        std::shared_ptr<FakeRecorder> r;
        std::vector<AudioDeviceInfo> microphones() override { return r->microphones(); }
        std::optional<std::string> defaultMicrophone() override { return r->defaultMicrophone(); }
        void start(const std::optional<std::string>& id) override { r->start(id); }
        double seconds() const override { return r->seconds(); }
        void stop() override { r->stop(); }
        void write(const fs::path& file) override { r->write(file); }
      };
      auto shared = std::make_unique<Shared>();
      shared->r = recorder;
      return shared;
    };
    return services;
  }

  // A shown sheet; by default after its gate has decided.
  std::unique_ptr<NarrationDialog> open(bool decide = true) {
    auto dialog = std::make_unique<NarrationDialog>(state(), services());
    dialog->show();
    if (decide) {
      EXPECT_TRUE(pumpUntil([&] { return dialog->gateState() != NarrationDialog::GateState::checking; }));
    }
    return dialog;
  }

  // The files of the package whose names start with `prefix`.
  std::vector<std::string> filesStarting(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(package())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace korvane::test
