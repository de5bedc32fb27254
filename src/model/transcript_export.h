#pragma once

// The transcript as a file for others: plain text, SubRip (SRT) or WebVTT. Each renders the
// transcript's captions (its segments with text, TranscriptSegment::isCaption), in order, from
// their text, start and end only; lines end with a single line feed. Texts are trimmed of white
// space (Unicode's spaces, tabs, line and paragraph separators) at both ends; inner line breaks
// stay.
//
// Plain text: the texts, one a line, no line feed after the last.
// SRT: per caption its number from 1, "start --> end" (00:00:00,000), the text and a blank line.
// WebVTT: "WEBVTT" and a blank line, then per caption "start --> end" (00:00:00.000), the text
// and a blank line. In both, a blank line inside a text would end its cue early, so blank
// lines inside a text are left out; WebVTT writes "&", "<" and ">" as "&amp;", "&lt;" and
// "&gt;" (cue text is markup there). Carriage returns inside a text become line feeds.

#include <filesystem>
#include <string>

#include "model/transcript.h"

namespace korvane::transcript_export {

enum class Format { text, srt, vtt };

std::string renderTXT(const TranscriptData& transcript);
std::string renderSRT(const TranscriptData& transcript);
std::string renderVTT(const TranscriptData& transcript);

// `ms` as hours:minutes:seconds,milliseconds; at least two digits of hours (100 hours has
// three), milliseconds cut (not rounded). Negative and not-a-number times are 0; times beyond
// 10^18 ms (and infinity) are written as 10^18 ms.
std::string srtTimestamp(double ms);

// Where an export chosen as `chosen` goes and in which format, by its extension (any letter
// case): ".srt" SRT, ".vtt" WebVTT, anything else plain text with its extension replaced by
// ".txt".
struct Target {
  std::filesystem::path file;
  Format format = Format::text;
};
Target targetFor(const std::filesystem::path& chosen);

std::string render(const TranscriptData& transcript, Format format);
// Writes the rendering in UTF-8 to `file`, replacing it as a whole (atomically). Throws
// std::runtime_error naming the file when it cannot be written.
void writeExport(const std::filesystem::path& file, const TranscriptData& transcript, Format format);

}  // namespace korvane::transcript_export
