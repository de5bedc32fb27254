#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/transcript.h"

namespace korvane {

// Holds the transcript of the open recording and runs transcriptions; one per
// editor state. Every setter notifies changed() only on a real change.
//
// Recognition itself is done by a recogniser that the speech layer installs
// with setRecognizer(); without one, transcribe() reports that recognition is
// not available.
class TranscriptEngine : public QObject {
  Q_OBJECT

 public:
  // Recognises `audioFile` in the language `localeIdentifier` and hands the
  // result to `done` on the calling thread's event loop: the transcript, or
  // the failure's description. Gives false when no recogniser exists for the
  // language (nothing is started then).
  using Recognizer =
      std::function<bool(const std::filesystem::path& audioFile, const std::string& localeIdentifier,
                         std::function<void(double progress)> progress,
                         std::function<void(std::optional<TranscriptData>, std::string error)> done)>;

  explicit TranscriptEngine(QObject* parent = nullptr) : QObject(parent) {}

  const std::optional<TranscriptData>& transcript() const { return transcript_; }
  bool isTranscribing() const { return isTranscribing_; }
  double progress() const { return progress_; }
  const std::string& statusMessage() const { return statusMessage_; }
  const std::optional<std::string>& error() const { return error_; }

  void setTranscript(std::optional<TranscriptData> transcript);
  void setRecognizer(Recognizer recognizer) { recognizer_ = std::move(recognizer); }

  // Does nothing while a transcription runs.
  void transcribe(const std::filesystem::path& audioFile, const std::string& localeIdentifier);

 signals:
  void changed();

 private:
  template <class T>
  void store(T& member, T value) {
    if (member == value) return;
    member = std::move(value);
    emit changed();
  }

  std::optional<TranscriptData> transcript_;
  bool isTranscribing_ = false;
  double progress_ = 0.0;
  std::string statusMessage_;
  std::optional<std::string> error_;
  Recognizer recognizer_;
};

}  // namespace korvane
