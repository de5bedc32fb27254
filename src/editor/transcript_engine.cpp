#include "editor/transcript_engine.h"

#include <utility>

namespace korvane {

namespace {

constexpr double kLongestSegmentMs = 5000.0;

bool endsWith(const std::string& text, char c) {
  return !text.empty() && text.back() == c;
}

}  // namespace

std::vector<TranscriptSegment> segmentWords(const std::vector<TranscriptWord>& words) {
  std::vector<TranscriptSegment> segments;
  std::vector<std::int64_t> current;
  double start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const TranscriptWord& word = words[i];
    if (current.empty()) start = word.startMs;
    current.push_back(static_cast<std::int64_t>(i));
    const bool close = endsWith(word.word, '.') || endsWith(word.word, '?') ||
                       word.endMs - start > kLongestSegmentMs || endsWith(word.word, '!') ||
                       i + 1 == words.size();
    if (!close) continue;
    TranscriptSegment segment;
    for (std::int64_t index : current) {
      if (!segment.text.empty()) segment.text += ' ';
      segment.text += words[static_cast<std::size_t>(index)].word;
    }
    segment.startMs = start;
    segment.endMs = word.endMs;
    segment.wordIndices = std::move(current);
    segments.push_back(std::move(segment));
    current.clear();
  }
  return segments;
}

TranscriptEngine::~TranscriptEngine() {
  job_.cancel();
}

void TranscriptEngine::setTranscript(std::optional<TranscriptData> transcript) {
  transcript_ = std::move(transcript);
  // The count a transcription ended with follows the corrections of the texts.
  if (countsWords_ && transcript_)
    statusMessage_ = std::to_string(transcript_->wordCount()) +
                     (transcript_->wordCount() == 1 ? " word transcribed" : " words transcribed");
  else if (countsWords_)
    statusMessage_.clear();
  countsWords_ = countsWords_ && transcript_.has_value();
  emit changed();
  emit transcriptChanged();
}

void TranscriptEngine::reportError(std::string message) {
  store(error_, std::optional<std::string>(std::move(message)));
}

void TranscriptEngine::transcribe(const std::filesystem::path& audioFile,
                                  const std::string& localeIdentifier) {
  if (isTranscribing_) return;
  if (!recognizer_ || !recognizer_->isAvailable(localeIdentifier)) {
    store(error_, std::optional<std::string>("Speech recognition not available for " + localeIdentifier));
    return;
  }
  const std::uint64_t run = ++run_;
  countsWords_ = false;
  store(isTranscribing_, true);
  store(progress_, 0.0);
  store(fractionDone_, 0.0);
  store(error_, std::optional<std::string>());
  store(statusMessage_, std::string("Transcribing audio..."));
  std::shared_ptr<recognition::SpeechRecognizer> recognizer = recognizer_;
  job_ = runJob(
      this, "Transcription",
      [recognizer, audioFile, localeIdentifier](std::stop_token stop, const JobProgress& progress) {
        return recognizer->recognize(audioFile, localeIdentifier, progress, stop);
      },
      [this, run, recognizer, audioFile, localeIdentifier](JobOutcome<recognition::Recognition> outcome) {
        finish(run, *recognizer, audioFile, localeIdentifier, std::move(outcome));
      },
      [this, run](double fraction) {
        if (run != run_ || !isTranscribing_) return;
        store(fractionDone_, fraction);
        store(progress_, 0.5);
        store(statusMessage_, std::string("Transcribing..."));
      });
}

void TranscriptEngine::finish(std::uint64_t run, const recognition::SpeechRecognizer& recognizer,
                              const std::filesystem::path& audioFile, const std::string& localeIdentifier,
                              JobOutcome<recognition::Recognition> outcome) {
  if (run != run_ || !isTranscribing_ || outcome.cancelled()) return;
  if (outcome.failed()) {
    store(error_, std::optional<std::string>(outcome.error));
    store(isTranscribing_, false);
    return;
  }
  recognition::Recognition& result = *outcome.value;
  if (result.noSpeech) {
    store(statusMessage_, std::string("No speech detected"));
    store(isTranscribing_, false);
    return;
  }
  TranscriptData data;
  data.engine = recognizer.engineName();
  data.model = recognizer.modelName();
  data.language = localeIdentifier;
  data.audioSource = "microphone";
  data.audioFile = audioFile.filename().string();
  data.duration = TranscriptData::durationOf(result.words);
  data.confidence = TranscriptData::meanConfidence(result.words);
  data.segments = segmentWords(result.words);
  data.words = std::move(result.words);
  store(progress_, 1.0);
  store(fractionDone_, 1.0);
  countsWords_ = true;
  setTranscript(std::move(data));
  store(isTranscribing_, false);
}

void TranscriptEngine::cancel() {
  job_.cancel();
  job_ = JobHandle();
  ++run_;
  countsWords_ = false;
  store(isTranscribing_, false);
  store(statusMessage_, std::string("Cancelled"));
}

}  // namespace korvane
