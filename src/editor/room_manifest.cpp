#include "editor/room_manifest.h"

namespace korvane {

RoomManifest::Track RoomManifest::Track::fromJson(const json::Json& value, const std::string& path) {
  const json::ObjectReader r(value, path);
  return {r.required<std::string>("kind"),
          r.required<std::string>("filename"),
          r.required<std::string>("participantName"),
          r.required<std::string>("source"),
          r.optional<double>("startedAtMs"),
          r.optional<double>("endedAtMs")};
}

namespace {

RoomManifest fromRoot(const json::Json& root) {
  const json::ObjectReader r(root, "");
  return {r.required<std::vector<RoomManifest::Track>>("tracks")};
}

}  // namespace

RoomManifest RoomManifest::decode(std::string_view text) {
  return fromRoot(json::parse(text));
}

RoomManifest RoomManifest::readFile(const std::filesystem::path& file) {
  return fromRoot(json::readFile(file));
}

}  // namespace korvane
