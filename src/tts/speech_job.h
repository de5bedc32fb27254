#pragma once

// What crosses the speech engine's boundary: the job that asks for one text to be spoken, and the
// statuses that come back while it is spoken.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::tts {

// One text to speak. Every field is the caller's to set; the zeros below only keep an unset
// field defined.
struct Job {
  std::string text;
  // A reference recording whose voice replaces the token model's speaker embedding for this job
  // (when present and not empty).
  std::optional<std::string> referencePath;
  // A voice of the voice library; absent = the default voice.
  std::optional<std::string> voiceID;
  double exaggeration = 0.0;
  double cfg = 0.0;
  double temperature = 0.0;
  double topP = 0.0;
  std::int64_t topK = 0;
  double repetitionPenalty = 0.0;
  double minP = 0.0;
  // The sampler draws a fresh random seed when this is below 1.
  std::int64_t seed = 0;
  bool normalizeLoudness = false;
};

// One item of a job's status stream.
struct Status {
  enum class Kind {
    info,      // a status text for the user, or a diagnostic line ("[diag] …")
    progress,  // overall progress 0…1
    finished,  // the WAV file has been written completely
    cut,       // the speech-token limit ended the speech before the text did
  };
  Kind kind = Kind::info;
  std::string text;              // info
  double fraction = 0.0;         // progress
  std::filesystem::path output;  // finished: the job's output file
  double seconds = 0.0;          // cut: the length of the speech made, where the rest is left out

  static Status info(std::string text) { return {Kind::info, std::move(text), 0.0, {}, 0.0}; }
  static Status progress(double fraction) { return {Kind::progress, {}, fraction, {}, 0.0}; }
  static Status finished(std::filesystem::path output) {
    return {Kind::finished, {}, 1.0, std::move(output), 0.0};
  }
  static Status cut(double seconds) { return {Kind::cut, {}, 0.0, {}, seconds}; }

  friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace korvane::tts
