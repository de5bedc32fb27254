#pragma once

// Stored form of track references and ducking settings:
//   AudioTrackRef: {"kind": "mic" | "systemAudio" | "music", "id": "<UUID>" (music only)}
//   AutoDuck:      {"parent": <AudioTrackRef>, "threshold", "duckAmount", "attack", "release"}

#include <optional>
#include <string>
#include <string_view>

#include "model/auto_duck.h"
#include "model/json_io.h"

namespace korvane {

json::Json toJson(const AudioTrackRef& ref);
json::Json toJson(const AutoDuck& duck);

// Both throw json::DecodeError naming the key path. A music reference needs "id";
// an "id" next to another kind is ignored.
AudioTrackRef audioTrackRefFromJson(const json::Json& value, const std::string& path);
AutoDuck autoDuckFromJson(const json::Json& value, const std::string& path);

// Reads an optional ducking member of `reader`'s object: nothing when the key is
// absent or null, else a setting that must read fully.
std::optional<AutoDuck> optionalAutoDuck(const json::ObjectReader& reader, std::string_view key);

}  // namespace korvane
