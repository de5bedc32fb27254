#pragma once

// recording/livekit-room.json as the editor reads it: the tracks of a room
// recording, which become music regions. The room recorder writes more keys;
// they are ignored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_io.h"

namespace korvane {

struct RoomManifest {
  struct Track {
    std::string kind;  // "audio" or "video"
    std::string filename;
    std::string participantName;
    std::string source;
    std::optional<double> startedAtMs;  // absent or null: not known
    std::optional<double> endedAtMs;

    static Track fromJson(const json::Json& value, const std::string& path);
    friend bool operator==(const Track&, const Track&) = default;
  };

  std::vector<Track> tracks;

  // The whole document or nothing: a missing "tracks", a track without one
  // of its four texts or any key of the wrong type throws json::DecodeError.
  static RoomManifest decode(std::string_view text);
  static RoomManifest readFile(const std::filesystem::path& file);

  friend bool operator==(const RoomManifest&, const RoomManifest&) = default;
};

}  // namespace korvane
