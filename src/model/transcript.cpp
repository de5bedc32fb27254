#include "model/transcript.h"

#include <system_error>

namespace korvane {

using json::Json;
using json::ObjectReader;
using json::OrderedJson;

OrderedJson TranscriptWord::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["word"] = word;
  out["startMs"] = startMs;
  out["endMs"] = endMs;
  out["confidence"] = confidence;
  return out;
}

TranscriptWord TranscriptWord::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  TranscriptWord w;
  w.word = r.required<std::string>("word");
  w.startMs = r.required<double>("startMs");
  w.endMs = r.required<double>("endMs");
  w.confidence = r.required<double>("confidence");
  return w;
}

OrderedJson TranscriptSegment::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["text"] = text;
  out["startMs"] = startMs;
  out["endMs"] = endMs;
  out["wordIndices"] = wordIndices;
  json::putOptional(out, "speaker", speaker);
  return out;
}

TranscriptSegment TranscriptSegment::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  TranscriptSegment s;
  s.text = r.required<std::string>("text");
  s.startMs = r.required<double>("startMs");
  s.endMs = r.required<double>("endMs");
  s.wordIndices = r.required<std::vector<std::int64_t>>("wordIndices");
  s.speaker = r.optional<std::string>("speaker");
  return s;
}

OrderedJson Speaker::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["id"] = id;
  out["label"] = label;
  return out;
}

Speaker Speaker::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  return {r.required<std::string>("id"), r.required<std::string>("label")};
}

namespace transcript_text {

std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || i + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return {c, length};
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = codePointAt(text, i);
    if (!isWhiteSpace(c)) return false;
    i += length;
  }
  return true;
}

}  // namespace transcript_text

bool TranscriptSegment::isCaption() const {
  return !transcript_text::isBlank(text);
}

const TranscriptSegment* TranscriptData::segmentAt(double ms) const {
  for (const auto& segment : segments)
    if (segment.contains(ms) && segment.isCaption()) return &segment;
  return nullptr;
}

std::size_t TranscriptData::captionCount() const {
  std::size_t count = 0;
  for (const auto& segment : segments)
    if (segment.isCaption()) ++count;
  return count;
}

std::size_t TranscriptData::wordCount() const {
  std::size_t count = 0;
  for (const auto& segment : segments) {
    bool inWord = false;
    for (std::size_t i = 0; i < segment.text.size();) {
      const auto [c, length] = transcript_text::codePointAt(segment.text, i);
      const bool space = transcript_text::isWhiteSpace(c);
      if (!space && !inWord) ++count;
      inWord = !space;
      i += length;
    }
  }
  return count;
}

double TranscriptData::durationOf(const std::vector<TranscriptWord>& words) {
  return words.empty() ? 0.0 : words.back().endMs / 1000.0;
}

double TranscriptData::meanConfidence(const std::vector<TranscriptWord>& words) {
  if (words.empty()) return 0.0;
  double sum = 0;
  for (const auto& w : words) sum += w.confidence;
  return sum / static_cast<double>(words.size());
}

OrderedJson TranscriptData::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["engine"] = engine;
  out["model"] = model;
  out["language"] = language;
  out["audioSource"] = audioSource;
  out["audioFile"] = audioFile;
  out["duration"] = duration;
  out["confidence"] = confidence;
  out["words"] = json::arrayOf(words);
  out["segments"] = json::arrayOf(segments);
  out["speakers"] = json::arrayOf(speakers);
  return out;
}

TranscriptData TranscriptData::fromJson(const Json& value, const std::string& path) {
  ObjectReader r(value, path);
  TranscriptData t;
  t.engine = r.required<std::string>("engine");
  t.model = r.required<std::string>("model");
  t.language = r.required<std::string>("language");
  t.audioSource = r.required<std::string>("audioSource");
  t.audioFile = r.required<std::string>("audioFile");
  t.duration = r.required<double>("duration");
  t.confidence = r.required<double>("confidence");
  t.words = r.required<std::vector<TranscriptWord>>("words");
  t.segments = r.required<std::vector<TranscriptSegment>>("segments");
  t.speakers = r.required<std::vector<Speaker>>("speakers");
  return t;
}

TranscriptData decodeTranscript(std::string_view text) {
  return TranscriptData::fromJson(json::parse(text), "");
}

std::string encodeTranscript(const TranscriptData& transcript) {
  return json::dump(transcript.toJson(), 2);
}

std::optional<TranscriptData> readTranscriptFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return std::nullopt;
  return TranscriptData::fromJson(json::readFile(file), "");
}

void writeTranscriptFile(const std::filesystem::path& file, const TranscriptData& transcript) {
  json::writeFileAtomically(file, encodeTranscript(transcript));
}

}  // namespace korvane
