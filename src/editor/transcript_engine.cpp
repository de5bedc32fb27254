#include "editor/transcript_engine.h"

#include <QPointer>

namespace korvane {

void TranscriptEngine::setTranscript(std::optional<TranscriptData> transcript) {
  store(transcript_, std::move(transcript));
}

void TranscriptEngine::transcribe(const std::filesystem::path& audioFile,
                                  const std::string& localeIdentifier) {
  if (isTranscribing_) return;
  const std::string unavailable = "Speech recognition not available for " + localeIdentifier;
  if (!recognizer_) {
    store(error_, std::optional<std::string>(unavailable));
    return;
  }
  QPointer<TranscriptEngine> self(this);
  auto progress = [self](double p) {
    if (self) self->store(self->progress_, p);
  };
  auto done = [self](std::optional<TranscriptData> transcript, std::string error) {
    if (!self) return;
    if (transcript) self->setTranscript(std::move(transcript));
    if (!error.empty()) self->store(self->error_, std::optional<std::string>(std::move(error)));
    self->store(self->isTranscribing_, false);
  };
  store(isTranscribing_, true);
  store(progress_, 0.0);
  store(statusMessage_, std::string("Starting transcription..."));
  store(error_, std::optional<std::string>());
  if (!recognizer_(audioFile, localeIdentifier, progress, done)) {
    store(isTranscribing_, false);
    store(error_, std::optional<std::string>(unavailable));
  }
}

}  // namespace korvane
