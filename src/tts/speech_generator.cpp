#include "tts/speech_generator.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

#include "tts/model_store.h"
#include "tts/synthesis_run.h"
#include "tts/voice_library.h"

namespace korvane::tts {

struct SpeechGenerator::State {
  ModelLookup lookup;
  VoiceLibrary* library = nullptr;
  mutable std::mutex mutex;  // held while the engine is made, so it is made once
  std::shared_ptr<const ModelSet> engine;

  std::shared_ptr<const ModelSet> ensureEngine() {
    std::lock_guard lock(mutex);
    if (!engine) engine = std::make_shared<const ModelSet>(ModelSet::load(lookup));
    return engine;
  }
};

SpeechGenerator::SpeechGenerator(ModelLookup lookup, VoiceLibrary& library)
    : state_(std::make_shared<State>()) {
  state_->lookup = std::move(lookup);
  state_->library = &library;
}

SpeechGenerator& SpeechGenerator::shared() {
  static SpeechGenerator generator(storeLookup(ModelStore::shared()), VoiceLibrary::shared());
  return generator;
}

bool SpeechGenerator::hasEngine() const {
  std::lock_guard lock(state_->mutex);
  return state_->engine != nullptr;
}

void SpeechGenerator::speak(const Job& job, const std::filesystem::path& output,
                            const StatusHandler& onStatus, std::stop_token stop) {
  const std::shared_ptr<const ModelSet> engine = state_->ensureEngine();
  const StatusHandler ignore = [](const Status&) {};
  runSynthesis(*engine, *state_->library, job, output, onStatus ? onStatus : ignore, stop);
}

JobHandle SpeechGenerator::generate(QObject* context, Job job, std::filesystem::path output,
                                    StatusHandler onStatus, DoneHandler onDone) {
  const bool owned = context != nullptr;
  QPointer<QObject> owner(context);
  auto statusHandler = std::make_shared<StatusHandler>(std::move(onStatus));
  auto work = [state = state_, job = std::move(job), output, owned, owner, statusHandler](
                  std::stop_token stop, const JobProgress& reportProgress) {
    const std::shared_ptr<const ModelSet> engine = state->ensureEngine();
    // Each status is posted to the main thread's queue, behind the ones before it and ahead of
    // the job's outcome.
    auto post = [&](const Status& status) {
      if (status.kind == Status::Kind::progress && reportProgress) reportProgress(status.fraction);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [status, stop, owned, owner, statusHandler] {
            if (stop.stop_requested() || (owned && !owner) || !*statusHandler) return;
            (*statusHandler)(status);
          },
          Qt::QueuedConnection);
    };
    runSynthesis(*engine, *state->library, job, output, post, stop);
    return output;
  };
  return runJob(context, "speech", std::move(work), std::move(onDone));
}

}  // namespace korvane::tts
