#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "model/transcript.h"
#include "platform/recognition/speech_recognizer.h"

namespace korvane {

// Cuts timed words into caption segments, walking them once in order: a segment ends after a
// word that ends with "." or "?", after the word that takes it more than 5000 ms past its
// start, after a word that ends with "!", and at the last word. Its text is its words joined
// by single spaces. Every word lies in exactly one segment.
std::vector<TranscriptSegment> segmentWords(const std::vector<TranscriptWord>& words);

// Holds the transcript of the open recording and runs transcriptions of the microphone file;
// one per editor state, on the main thread. Every setter notifies changed() only on a real
// change; transcriptChanged() follows a new transcript.
//
// A transcription runs as a job: the recogniser (set with setRecognizer) reads the file off
// the main thread, and its words become the transcript when it ends. Results of a run that
// was cancelled, or that a newer run replaced, are dropped.
class TranscriptEngine : public QObject {
  Q_OBJECT

 public:
  explicit TranscriptEngine(QObject* parent = nullptr) : QObject(parent) {}
  ~TranscriptEngine() override;

  const std::optional<TranscriptData>& transcript() const { return transcript_; }
  bool isTranscribing() const { return isTranscribing_; }
  // 0 at the start, 0.5 once the recogniser has heard part of the file, 1 at the end.
  double progress() const { return progress_; }
  // The share of the file the running recognition has worked through, 0…1.
  double fractionDone() const { return fractionDone_; }
  // "Transcribing audio...", "Transcribing...", "<n> words transcribed" (the words of the
  // transcript's texts, following later corrections), "No speech detected", "Cancelled", or
  // empty before the first run.
  const std::string& statusMessage() const { return statusMessage_; }
  // The latest failure's text; cleared when a transcription starts.
  const std::optional<std::string>& error() const { return error_; }

  void setTranscript(std::optional<TranscriptData> transcript);
  void setRecognizer(std::shared_ptr<recognition::SpeechRecognizer> recognizer) {
    recognizer_ = std::move(recognizer);
  }
  // Shows `message` as the latest failure (a transcript that could not be saved).
  void reportError(std::string message);

  // Transcribes `audioFile` in the language `localeIdentifier`. Does nothing while a
  // transcription runs; without a recogniser for the language only sets error() to "Speech
  // recognition not available for <identifier>".
  void transcribe(const std::filesystem::path& audioFile, const std::string& localeIdentifier);
  // Stops the running transcription, if any; its results never arrive. The status becomes
  // "Cancelled" (also when nothing ran).
  void cancel();

 signals:
  void changed();
  void transcriptChanged();

 private:
  template <class T>
  void store(T& member, T value) {
    if (member == value) return;
    member = std::move(value);
    emit changed();
  }
  void finish(std::uint64_t run, const recognition::SpeechRecognizer& recognizer,
              const std::filesystem::path& audioFile, const std::string& localeIdentifier,
              JobOutcome<recognition::Recognition> outcome);

  std::optional<TranscriptData> transcript_;
  bool isTranscribing_ = false;
  double progress_ = 0.0;
  double fractionDone_ = 0.0;
  std::string statusMessage_;
  // The status is the transcript's word count ("<n> words transcribed"), kept up to date.
  bool countsWords_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<recognition::SpeechRecognizer> recognizer_;
  JobHandle job_;
  // Counts the runs: a job's reports count only while it is the latest run.
  std::uint64_t run_ = 0;
};

}  // namespace korvane
