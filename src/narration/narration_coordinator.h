#pragma once

// Turns one narration request into one audio file: cuts the script into chunks, has the speech
// engine speak them one after another into chunk files of their own, joins those into the
// narration file and removes the chunk files, reporting every step as an event.
//
// run() is the work itself, for a worker thread; start() runs it as a job and hands every event,
// in order and none dropped, to the main thread, then the end.

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "tts/speech_job.h"

namespace korvane::narration {

// The speech engine as the coordinator uses it: speaks job.text into `output`, reporting its
// statuses in order, and returns when it is done. It throws its own errors, unchanged; when
// `stop` is requested it ends early (returning or throwing).
class NarrationSpeechEngine {
 public:
  virtual ~NarrationSpeechEngine() = default;
  virtual void generate(const tts::Job& job, const std::filesystem::path& output,
                        const std::function<void(const tts::Status&)>& onStatus, std::stop_token stop) = 0;
};

struct ChunkInfo {
  std::int64_t id = 0;  // position in the chunk list, from 0
  std::string text;
  friend bool operator==(const ChunkInfo&, const ChunkInfo&) = default;
};

struct NarrationEvent {
  enum class Kind {
    planned,
    chunkStarted,
    chunkInfo,
    chunkProgress,
    chunkFinished,
    chunkCut,
    overallProgress,
    finished
  };
  Kind kind = Kind::planned;
  std::vector<ChunkInfo> chunks;  // planned
  std::int64_t id = 0;            // every chunk… kind
  std::string message;            // chunkInfo
  double fraction = 0.0;          // chunkProgress, overallProgress
  std::filesystem::path url;      // chunkFinished, finished
  double seconds = 0.0;           // chunkCut: the speech made before the token limit cut it

  static NarrationEvent planned(std::vector<ChunkInfo> chunks) {
    return {Kind::planned, std::move(chunks), 0, {}, 0.0, {}, 0.0};
  }
  static NarrationEvent chunkStarted(std::int64_t id) {
    return {Kind::chunkStarted, {}, id, {}, 0.0, {}, 0.0};
  }
  static NarrationEvent chunkInfo(std::int64_t id, std::string message) {
    return {Kind::chunkInfo, {}, id, std::move(message), 0.0, {}, 0.0};
  }
  static NarrationEvent chunkProgress(std::int64_t id, double fraction) {
    return {Kind::chunkProgress, {}, id, {}, fraction, {}, 0.0};
  }
  static NarrationEvent chunkFinished(std::int64_t id, std::filesystem::path url) {
    return {Kind::chunkFinished, {}, id, {}, 0.0, std::move(url), 0.0};
  }
  static NarrationEvent chunkCut(std::int64_t id, double seconds) {
    return {Kind::chunkCut, {}, id, {}, 0.0, {}, seconds};
  }
  static NarrationEvent overallProgress(double fraction) {
    return {Kind::overallProgress, {}, 0, {}, fraction, {}, 0.0};
  }
  static NarrationEvent finished(std::filesystem::path url) {
    return {Kind::finished, {}, 0, {}, 0.0, std::move(url), 0.0};
  }

  friend bool operator==(const NarrationEvent&, const NarrationEvent&) = default;
};

// The run was stopped by its caller.
class NarrationCancelled : public std::runtime_error {
 public:
  NarrationCancelled() : std::runtime_error("Cancelled") {}
};

struct NarrationCoordinator {
  static constexpr int kMaxWords = 22;
  static constexpr int kGapMS = 50;
  static constexpr int kCrossfadeMS = 25;

  // The chunk files are "narration-" + P + "-chunk" + id + ".wav" in `workingDirectory`, P being
  // 8 characters drawn once per run. Throws tts::GeneratorError::inferenceFailed("no chunks to
  // generate (script is empty)") before any event when the script has no chunk; the engine's
  // error, unchanged, when a chunk fails (later chunks are not attempted); NarrationCancelled
  // when `stop` is requested; ConcatenationError when the join fails; and an inferenceFailed
  // error when the engine ends a chunk without writing it. Chunk files are removed on every
  // way out, the one the engine was writing included.
  static void run(const tts::Job& job, const std::filesystem::path& output,
                  const std::filesystem::path& workingDirectory, NarrationSpeechEngine& engine,
                  const std::function<void(const NarrationEvent&)>& report, std::stop_token stop);

  // How a started run ended: succeeded (after the `finished` event), cancelled, or failed with
  // the error's text.
  struct Outcome {
    JobState state = JobState::cancelled;
    std::string error;
  };

  // Runs run() as a job owned by `context` (main thread). onEvent receives the events on the
  // main thread in order; onEnd follows the last event, once. Cancelling the handle stops the
  // run; neither callback is called after `context` is gone.
  static JobHandle start(QObject* context, tts::Job job, std::filesystem::path output,
                         std::filesystem::path workingDirectory,
                         std::shared_ptr<NarrationSpeechEngine> engine,
                         std::function<void(const NarrationEvent&)> onEvent,
                         std::function<void(Outcome)> onEnd);
};

}  // namespace korvane::narration
