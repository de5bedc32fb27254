#pragma once

// The speech engine's one entry point: speak one text into one WAV file, as a job.
//
// generate() starts the synthesis on the job pool and returns its handle at once. The statuses
// (texts, progress, finished) reach `onStatus` on the main thread, every one and in order, then
// `onDone` gets the outcome: succeeded with the output file, failed with the error's text (the
// engine's or a layer's, unchanged), or cancelled. After a cancel (or once the context is
// destroyed) no further status is delivered; the run stops at its next check, and a stage that
// has begun is finished first.
//
// The engine (the loaded model set) is made by the first generation that can make it and then
// kept for the generator's life: models installed, replaced or deleted afterwards are not seen. A
// generation whose engine cannot be made fails before any status, and the next one tries again.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

#include "jobs/job.h"
#include "tts/model_set.h"
#include "tts/speech_job.h"

namespace korvane::tts {

class VoiceLibrary;

class SpeechGenerator {
 public:
  using StatusHandler = std::function<void(const Status&)>;
  using DoneHandler = std::function<void(JobOutcome<std::filesystem::path>)>;

  // Models found through `lookup`, voices in `library` (which must outlive the generator).
  SpeechGenerator(ModelLookup lookup, VoiceLibrary& library);

  // The application's: the models of ModelStore::shared(), the voices of VoiceLibrary::shared().
  // Main thread.
  static SpeechGenerator& shared();

  // Main thread. `context` owns the job (may be null).
  JobHandle generate(QObject* context, Job job, std::filesystem::path output, StatusHandler onStatus,
                     DoneHandler onDone = {});

  // The same synthesis on the caller's thread (a job's worker), with the same engine: made here
  // when it has not been made yet (failing as generate() does), then kept. `onStatus` is called
  // on this thread as each status happens; returns once the file is written, or throws.
  void speak(const Job& job, const std::filesystem::path& output, const StatusHandler& onStatus,
             std::stop_token stop);

  // Whether the engine has been made.
  bool hasEngine() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::tts
