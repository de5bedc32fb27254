#pragma once

// transcript.json at the root of a project package: the recognised words of the microphone
// recording with their times (milliseconds from the start of the audio file) and
// confidences, grouped into caption segments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json_io.h"

namespace korvane {

inline constexpr std::string_view kTranscriptFileName = "transcript.json";

struct TranscriptWord {
  std::string word;  // as the recogniser spells it, punctuation attached
  double startMs = 0;
  double endMs = 0;
  double confidence = 0;  // 0…1

  json::OrderedJson toJson() const;
  static TranscriptWord fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const TranscriptWord&, const TranscriptWord&) = default;
};

struct TranscriptSegment {
  std::string text;
  double startMs = 0;
  double endMs = 0;
  std::vector<std::int64_t> wordIndices;  // positions in TranscriptData::words, ascending
  std::optional<std::string> speaker;

  // startMs ≤ ms < endMs
  bool contains(double ms) const { return startMs <= ms && ms < endMs; }
  // A segment whose text is blank (empty, or white space only) is no caption: it is not drawn,
  // exported or counted. It keeps its place and times, so its text can be written again.
  bool isCaption() const;

  json::OrderedJson toJson() const;
  static TranscriptSegment fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// Identified by `id`.
struct Speaker {
  std::string id;
  std::string label;

  json::OrderedJson toJson() const;
  static Speaker fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const Speaker&, const Speaker&) = default;
};

struct TranscriptData {
  std::string engine;
  std::string model;
  std::string language;
  std::string audioSource;
  std::string audioFile;  // last path component only
  double duration = 0;    // seconds (not milliseconds): the end of the last word
  double confidence = 0;  // mean of the words' confidences
  std::vector<TranscriptWord> words;
  std::vector<TranscriptSegment> segments;
  std::vector<Speaker> speakers;

  // The first caption, in order, that contains `ms`; segments may overlap or be unsorted.
  const TranscriptSegment* segmentAt(double ms) const;
  // The segments that are captions.
  std::size_t captionCount() const;
  // The words of the segments' texts as they stand (corrections included): runs of
  // characters between white space.
  std::size_t wordCount() const;

  // `duration` and `confidence` for a list of words: 0 when there are none.
  static double durationOf(const std::vector<TranscriptWord>& words);
  static double meanConfidence(const std::vector<TranscriptWord>& words);

  // Members in declaration order.
  json::OrderedJson toJson() const;
  static TranscriptData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const TranscriptData&, const TranscriptData&) = default;
};

// The text of captions is UTF-8; white space is Unicode's (spaces, tabs, line breaks, line and
// paragraph separators, no-break and ideographic spaces).
namespace transcript_text {
// The code point that starts at byte `i` and its length in bytes; a malformed byte is U+FFFD,
// one byte long.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t i);
bool isWhiteSpace(char32_t c);
// Empty, or white space only.
bool isBlank(std::string_view text);
}  // namespace transcript_text

// Decoding throws json::DecodeError naming the key path; encoding (pretty-printed) throws
// json::EncodeError for a non-finite number; writing replaces the file atomically.
TranscriptData decodeTranscript(std::string_view text);
std::string encodeTranscript(const TranscriptData& transcript);
// Nothing when the file does not exist.
std::optional<TranscriptData> readTranscriptFile(const std::filesystem::path& file);
void writeTranscriptFile(const std::filesystem::path& file, const TranscriptData& transcript);

}  // namespace korvane
