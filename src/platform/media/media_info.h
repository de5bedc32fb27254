#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_time.h"
#include "platform/media/result.h"

namespace korvane::media {

enum class TrackType { video, audio, other };

struct TrackInfo {
  int index = 0;  // stream index in the file
  TrackType type = TrackType::other;
  std::string codec;
  std::optional<MediaTime> duration;
  // Video: the coded picture size, the clockwise rotation (0, 90, 180, 270)
  // that shows it upright, and the average frame rate (0 when unknown).
  int width = 0;
  int height = 0;
  int rotation = 0;
  double frameRate = 0;
  // Video: the rate the stream's own headers declare (H.264's timing information, which the
  // recorder's writer sets to the rate it records at); 0 when they declare none, or only the
  // clock its times are counted in. A movie whose pictures came irregularly (a still screen
  // sends none) keeps it while its average is lower.
  double declaredFrameRate = 0;
  // Audio.
  int sampleRate = 0;
  int channels = 0;
};

// What a media file holds, read from its headers.
struct MediaInfo {
  std::string format;                 // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  std::optional<MediaTime> duration;  // absent when the file does not tell
  std::vector<TrackInfo> tracks;

  const TrackInfo* firstVideoTrack() const;
  const TrackInfo* firstAudioTrack() const;
  bool hasVideo() const { return firstVideoTrack() != nullptr; }
  bool hasAudio() const { return firstAudioTrack() != nullptr; }
};

// Reads the headers of a local media file (a regular file, not a link). The
// result is kept: asking again about the same unchanged file reads nothing.
Result<MediaInfo> probe(const std::filesystem::path& path);

// Whether a local media file holds at least one picture or piece of sound: its packets are
// looked at, nothing is decoded (a movie whose header came but no picture holds none).
Result<bool> holdsMedia(const std::filesystem::path& path);

}  // namespace korvane::media
