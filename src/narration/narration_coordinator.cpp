#include "narration/narration_coordinator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <system_error>
#include <utility>

#include "model/uuid.h"
#include "narration/narration_chunker.h"
#include "narration/narration_concatenator.h"
#include "tts/errors.h"

namespace korvane::narration {

namespace fs = std::filesystem;

namespace {

// Removes the chunk files of a run however it ends: those the engine finished and the one it
// may have left half-written.
class ChunkFiles {
 public:
  ~ChunkFiles() {
    for (const fs::path& file : files_) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
  void add(const fs::path& file) { files_.push_back(file); }

 private:
  std::vector<fs::path> files_;
};

void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw NarrationCancelled();
}

}  // namespace

void NarrationCoordinator::run(const tts::Job& job, const fs::path& output, const fs::path& workingDirectory,
                               NarrationSpeechEngine& engine,
                               const std::function<void(const NarrationEvent&)>& report,
                               std::stop_token stop) {
  const std::vector<std::string> texts = NarrationChunker::chunk(job.text, kMaxWords);
  if (texts.empty()) throw tts::GeneratorError::inferenceFailed("no chunks to generate (script is empty)");

  std::vector<ChunkInfo> chunks;
  for (std::size_t i = 0; i < texts.size(); ++i) chunks.push_back({static_cast<std::int64_t>(i), texts[i]});
  report(NarrationEvent::planned(chunks));

  const std::string run = Uuid::generate().toString().substr(0, 8);
  const auto count = static_cast<double>(texts.size());
  ChunkFiles cleanup;
  std::vector<fs::path> finished;
  for (const ChunkInfo& chunk : chunks) {
    throwIfStopped(stop);
    report(NarrationEvent::chunkStarted(chunk.id));
    const fs::path location =
        workingDirectory / ("narration-" + run + "-chunk" + std::to_string(chunk.id) + ".wav");
    cleanup.add(location);
    tts::Job chunkJob = job;
    chunkJob.text = chunk.text;
    std::optional<fs::path> written;
    engine.generate(
        chunkJob, location,
        [&](const tts::Status& status) {
          throwIfStopped(stop);
          switch (status.kind) {
            case tts::Status::Kind::info:
              report(NarrationEvent::chunkInfo(chunk.id, status.text));
              break;
            case tts::Status::Kind::progress:
              report(NarrationEvent::chunkProgress(chunk.id, status.fraction));
              report(
                  NarrationEvent::overallProgress((static_cast<double>(chunk.id) + status.fraction) / count));
              break;
            case tts::Status::Kind::cut:
              report(NarrationEvent::chunkCut(chunk.id, status.seconds));
              break;
            case tts::Status::Kind::finished:
              cleanup.add(status.output);
              written = status.output;
              report(NarrationEvent::chunkFinished(chunk.id, status.output));
              break;
          }
        },
        stop);
    throwIfStopped(stop);
    // A chunk the engine did not write would leave a hole in the narration.
    if (!written)
      throw tts::GeneratorError::inferenceFailed("chunk " + std::to_string(chunk.id) + " was not written");
    finished.push_back(*written);
  }
  throwIfStopped(stop);
  NarrationConcatenator::concatenate(finished, output, kGapMS, kCrossfadeMS);
  report(NarrationEvent::overallProgress(1.0));
  report(NarrationEvent::finished(output));
}

JobHandle NarrationCoordinator::start(QObject* context, tts::Job job, fs::path output,
                                      fs::path workingDirectory,
                                      std::shared_ptr<NarrationSpeechEngine> engine,
                                      std::function<void(const NarrationEvent&)> onEvent,
                                      std::function<void(Outcome)> onEnd) {
  // Events travel the same queue as the job's end, so they arrive in order and before it.
  auto deliver = [guard = QPointer<QObject>(context),
                  onEvent = std::move(onEvent)](const NarrationEvent& event) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, onEvent, event] {
          if (guard && onEvent) onEvent(event);
        },
        Qt::QueuedConnection);
  };
  return runJob(
      context, "narration",
      [job = std::move(job), output = std::move(output), workingDirectory = std::move(workingDirectory),
       engine = std::move(engine), deliver = std::move(deliver)](std::stop_token stop) {
        run(job, output, workingDirectory, *engine, deliver, stop);
      },
      std::function<void(JobOutcome<void>)>([onEnd = std::move(onEnd)](JobOutcome<void> outcome) {
        if (onEnd) onEnd({outcome.state, outcome.error});
      }));
}

}  // namespace korvane::narration
