#include "model/transcript_export.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "model/json_io.h"

namespace korvane::transcript_export {

namespace {

constexpr double kLongestMs = 1e18;

using transcript_text::isWhiteSpace;

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = transcript_text::codePointAt(text, begin);
    if (!isWhiteSpace(c)) break;
    begin += length;
  }
  // The end: walk the code points from `begin`, remembering where the last non-space one ends.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const auto [c, length] = transcript_text::codePointAt(text, i);
    i += length;
    if (!isWhiteSpace(c)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

// The trimmed text of a segment, as a cue holds it: no blank lines inside.
std::string cueText(const std::string& text) {
  const std::string lines = trimmed(withoutCarriageReturns(text));
  std::string out;
  std::size_t start = 0;
  while (start <= lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    if (!trimmed(line).empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

std::string escapedForVTT(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string vttTimestamp(double ms) {
  std::string text = srtTimestamp(ms);
  text[text.rfind(',')] = '.';
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string srtTimestamp(double ms) {
  double t = std::isnan(ms) || ms < 0 ? 0.0 : std::min(ms, kLongestMs);
  const auto hours = static_cast<std::int64_t>(t / 3600000.0);
  const auto minutes = static_cast<std::int64_t>(std::fmod(t, 3600000.0) / 60000.0);
  const auto seconds = static_cast<std::int64_t>(std::fmod(t, 60000.0) / 1000.0);
  const auto millis = static_cast<std::int64_t>(std::fmod(t, 1000.0));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, hours, minutes,
                seconds, millis);
  return buffer;
}

std::string renderTXT(const TranscriptData& transcript) {
  std::string out;
  bool first = true;
  for (const TranscriptSegment& segment : transcript.segments) {
    if (!segment.isCaption()) continue;
    const std::string text = trimmed(withoutCarriageReturns(segment.text));
    if (!first) out += '\n';
    out += text;
    first = false;
  }
  return out;
}

std::string renderSRT(const TranscriptData& transcript) {
  std::string out;
  int number = 0;
  for (const TranscriptSegment& segment : transcript.segments) {
    if (!segment.isCaption()) continue;
    out += std::to_string(++number) + '\n';
    out += srtTimestamp(segment.startMs) + " --> " + srtTimestamp(segment.endMs) + '\n';
    out += cueText(segment.text) + "\n\n";
  }
  return out;
}

std::string renderVTT(const TranscriptData& transcript) {
  std::string out = "WEBVTT\n\n";
  for (const TranscriptSegment& segment : transcript.segments) {
    if (!segment.isCaption()) continue;
    out += vttTimestamp(segment.startMs) + " --> " + vttTimestamp(segment.endMs) + '\n';
    out += escapedForVTT(cueText(segment.text)) + "\n\n";
  }
  return out;
}

Target targetFor(const std::filesystem::path& chosen) {
  const std::string extension = lowerCase(chosen.extension().string());
  if (extension == ".srt") return {chosen, Format::srt};
  if (extension == ".vtt") return {chosen, Format::vtt};
  std::filesystem::path file = chosen;
  file.replace_extension(".txt");
  return {file, Format::text};
}

std::string render(const TranscriptData& transcript, Format format) {
  switch (format) {
    case Format::srt:
      return renderSRT(transcript);
    case Format::vtt:
      return renderVTT(transcript);
    case Format::text:
      break;
  }
  return renderTXT(transcript);
}

void writeExport(const std::filesystem::path& file, const TranscriptData& transcript, Format format) {
  json::writeFileAtomically(file, render(transcript, format));
}

}  // namespace korvane::transcript_export
