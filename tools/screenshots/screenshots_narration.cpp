#include "screenshots/screenshots_narration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "editor/editor_state.h"
#include "tts/waveform_output.h"
#include "ui/narration/narration_dialog.h"

namespace korvane::screenshots {

namespace {

namespace fs = std::filesystem;

class SampleModels : public ui::SpeechModels {
 public:
  bool installed = false;
  bool listed = true;  // the set's manifest is there, so it can be downloaded
  tts::ModelStore::ProgressCallback report;
  bool isInstalled() const override { return installed; }
  std::optional<tts::Manifest> manifest() const override {
    if (!listed) return std::nullopt;
    tts::Manifest manifest;
    manifest.repo = "velmora/chatterbox-torchscript";
    manifest.revision = "main";
    manifest.totalBytes = 1'612'377'088;
    return manifest;
  }
  Cancel install(QObject*, tts::ModelStore::ProgressCallback onProgress,
                 tts::ModelStore::DoneCallback) override {
    report = std::move(onProgress);
    return [] {};
  }
};

class SampleVoices : public ui::VoiceShelf {
 public:
  std::vector<Voice> voices() const override {
    Voice studio;
    studio.id = "2F1C6B0E-8A43-4E59-9D31-6C1B2A7F4E10";
    studio.name = "Studio mic";
    Voice kitchen;
    kitchen.id = "7D9E2A51-3B84-4C07-A6F2-91E05C3D8B24";
    kitchen.name = "Kitchen take";
    return {studio, kitchen};
  }
  bool isEncoded(const Voice& voice) const override { return voice.name == "Studio mic"; }
  Voice add(const std::string&, const fs::path&) override { throw std::runtime_error("not in the sample"); }
  void remove(const std::string&) override {}
  void invalidateEncoding(const std::string&) override {}
};

// Speaks the first chunks as short tones, then stays on the next one until stopped.
class SampleEngine : public narration::NarrationSpeechEngine {
 public:
  std::atomic<int> calls{0};
  void generate(const tts::Job&, const fs::path& output,
                const std::function<void(const tts::Status&)>& onStatus, std::stop_token stop) override {
    const int index = calls++;
    onStatus(tts::Status::info("Sampling speech tokens…"));
    onStatus(tts::Status::progress(0.4));
    if (index >= 2) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.2f * static_cast<float>(std::sin(0.06 * double(i)));
    tts::writeWav(tone, 24000, output);
    onStatus(tts::Status::finished(output));
  }
};

void settle(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 30000) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace

void shootNarrationSheet(EditorState& state, QWidget* window,
                         const std::function<void(QWidget*, const char*)>& shoot) {
  auto models = std::make_shared<SampleModels>();
  auto engine = std::make_shared<SampleEngine>();
  auto services = [&] {
    ui::NarrationServices services;
    services.models = models;
    services.voices = std::make_shared<SampleVoices>();
    services.engine = engine;
    services.chooseVoiceFile = [](QWidget*) { return std::optional<fs::path>(); };
    services.makeRecorder = [] { return std::unique_ptr<ui::VoiceSampleRecorder>(); };
    return services;
  };
  auto present = [&] {
    auto* sheet = new ui::NarrationDialog(state, services(), window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    settle([&] { return sheet->gateState() != ui::NarrationDialog::GateState::checking; });
    return sheet;
  };

  // As Korvane ships: no model set is included, so there is none to download.
  models->listed = false;
  ui::NarrationDialog* none = present();
  shoot(window, "narration-gate-no-models");
  none->closeSheet();
  models->listed = true;

  ui::NarrationDialog* gate = present();
  shoot(window, "narration-gate");
  gate->startModelDownload();
  if (models->report) models->report({734'003'200, 1'612'377'088, "s3gen.mlpackage/Data/weights/weight.bin"});
  shoot(window, "narration-download");
  gate->closeSheet();

  models->installed = true;
  ui::NarrationDialog* form = present();
  form->selectVoice("7D9E2A51-3B84-4C07-A6F2-91E05C3D8B24");
  shoot(window, "narration-form");

  form->findChild<QPlainTextEdit*>("scriptEditor")
      ->setPlainText(
          "Welcome to the quarterly update. We shipped the new editor, with a timeline that keeps up with "
          "you. Exports are twice as fast. Narration now runs on your own computer using downloaded speech "
          "synthesis models so recordings with confidential presentations never leave your workstation "
          "whatsoever. Thanks for watching.");
  form->startGeneration();
  settle([&] {
    return engine->calls >= 3 && form->chunkState(2).kind == ui::NarrationDialog::ChunkStateKind::generating;
  });
  shoot(window, "narration-progress");
  form->closeSheet();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace korvane::screenshots
