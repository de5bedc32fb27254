// The transcript of the microphone recording: starting a transcription,
// saving the result, and the caption segment at a time.

#include <exception>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"

namespace korvane {

namespace {

constexpr const char* kTranscriptionLanguage = "en-US";

}  // namespace

void EditorState::startTranscription() {
  if (!micAudioURL_) return;
  TranscriptEngine& engine = *transcriptEngine_;
  if (engine.isTranscribing()) return;
  // The finished transcript is written to disk as soon as it arrives, so that
  // closing the project does not lose it.
  transcriptBeforeRecognition_ = engine.transcript();
  awaitingTranscript_ = true;
  connect(&engine, &TranscriptEngine::changed, this, &EditorState::handleTranscriptEngineChange,
          Qt::UniqueConnection);
  engine.transcribe(*micAudioURL_, kTranscriptionLanguage);
  // A recogniser that could not start has already ended the wait.
  handleTranscriptEngineChange();
}

void EditorState::handleTranscriptEngineChange() {
  if (!awaitingTranscript_ || transcriptEngine_->isTranscribing()) return;
  awaitingTranscript_ = false;
  const bool changed = transcriptEngine_->transcript() != transcriptBeforeRecognition_;
  transcriptBeforeRecognition_.reset();
  if (!changed || !transcriptEngine_->transcript()) return;
  if (std::optional<std::string> error = writeTranscript(*transcriptEngine_->transcript()))
    transcriptEngine_->reportError(*error);
}

std::optional<std::string> EditorState::writeTranscript(const TranscriptData& transcript) {
  try {
    writeTranscriptFile(sessionDirectory_ / kTranscriptFileName, transcript);
  } catch (const std::exception& error) {
    editorLog(std::string("EditorState: failed to save transcript: ") + error.what());
    return std::string("The transcript could not be saved: ") + error.what();
  }
  return std::nullopt;
}

bool EditorState::saveTranscript() {
  const std::optional<TranscriptData>& transcript = transcriptEngine_->transcript();
  return !transcript || !writeTranscript(*transcript);
}

std::optional<std::string> EditorState::applyTranscriptSegments(std::vector<TranscriptSegment> segments) {
  if (!transcriptEngine_->transcript()) return std::nullopt;
  TranscriptData edited = *transcriptEngine_->transcript();
  edited.segments = std::move(segments);
  if (std::optional<std::string> error = writeTranscript(edited)) return error;
  transcriptEngine_->setTranscript(std::move(edited));
  setHasUnsavedChanges(true);
  return std::nullopt;
}

std::optional<TranscriptSegment> EditorState::currentTranscriptSegment() const {
  const std::shared_ptr<const render::RenderState> state = makeRenderState();
  const TranscriptSegment* segment = render::transcriptSegmentAt(*state, clock_.currentTime());
  if (!segment) return std::nullopt;
  return *segment;
}

std::optional<std::string> EditorState::currentTranscriptText(double time) const {
  return render::transcriptTextAt(*makeRenderState(), time);
}

}  // namespace korvane
