#include "ui/narration/narration_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include "narration/speech_engine_adapter.h"
#include "tts/speech_generator.h"
#include "ui/narration/voice_sample_recorder.h"

namespace korvane::ui {

namespace fs = std::filesystem;

SpeechModels::Cancel StoreSpeechModels::install(QObject* context,
                                                tts::ModelStore::ProgressCallback onProgress,
                                                tts::ModelStore::DoneCallback onDone) {
  struct Run {
    bool cancelled = false;
    JobHandle job;
    QMetaObject::Connection waiting;
  };
  auto run = std::make_shared<Run>();
  tts::ModelStore* store = &store_;
  const std::optional<tts::ModelSource> fixed = source_;
  auto begin = [run, store, fixed, context, onProgress, onDone] {
    run->job =
        store->install(fixed ? *fixed : tts::ModelStore::configuredSource(), onProgress, onDone, context);
  };
  if (!store_.isInstalling()) {
    begin();
  } else {
    // A cancelled install ends its current file first; the new one starts after it and goes on
    // from the files that one verified.
    run->waiting = QObject::connect(
        &store_, &tts::ModelStore::isInstallingChanged, context ? context : &store_,
        [run, begin, onDone](bool installing) {
          if (installing || run->cancelled) return;
          QObject::disconnect(run->waiting);
          try {
            begin();
          } catch (const tts::InstallError& refused) {
            if (onDone) onDone(JobOutcome<void>{JobState::failed, refused.what()});
          }
        },
        Qt::QueuedConnection);
  }
  return [run] {
    run->cancelled = true;
    QObject::disconnect(run->waiting);
    run->job.cancel();
  };
}

void LibraryVoiceShelf::whenReady(QObject* context, std::function<void()> onReady) {
  if (library_.isOpen()) return;
  library_.whenOpen([owner = QPointer<QObject>(context), onReady = std::move(onReady)] {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;  // the program is ending
    QMetaObject::invokeMethod(
        application,
        [owner, onReady] {
          if (owner) onReady();
        },
        Qt::QueuedConnection);
  });
}

QFileDialog* makeVoiceFileDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName("voiceFileDialog");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilters(
      {"Audio files (*.wav *.mp3 *.m4a *.aac *.aif *.aiff *.aifc *.flac *.ogg *.opus *.caf)",
       "WAV audio (*.wav)", "MP3 audio (*.mp3)", "MPEG-4 audio (*.m4a *.aac)",
       "AIFF audio (*.aif *.aiff *.aifc)"});
  dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
  return dialog;
}

std::optional<fs::path> chooseVoiceFileWithDialog(QWidget* parent) {
  std::unique_ptr<QFileDialog> dialog(makeVoiceFileDialog(parent));
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return fs::path(files.first().toStdString());
}

NarrationServices NarrationServices::standard() {
  NarrationServices services;
  services.models = std::make_shared<StoreSpeechModels>(tts::ModelStore::shared());
  services.voices = std::make_shared<LibraryVoiceShelf>(tts::VoiceLibrary::shared());
  services.engine = std::make_shared<narration::GeneratorSpeechEngine>(tts::SpeechGenerator::shared());
  services.chooseVoiceFile = chooseVoiceFileWithDialog;
  services.makeRecorder = [] { return std::make_unique<PulseVoiceSampleRecorder>(); };
  return services;
}

}  // namespace korvane::ui
