#include "model/auto_duck_json.h"

#include "model/enum_names.h"

namespace korvane {

namespace {

constexpr auto kTrackKindNames = enumNames<AudioTrackRef::Kind>({
    {AudioTrackRef::Kind::music, "music"},
    {AudioTrackRef::Kind::mic, "mic"},
    {AudioTrackRef::Kind::systemAudio, "systemAudio"},
});

std::optional<AudioTrackRef::Kind> parseKind(std::string_view text) {
  return kTrackKindNames.fromRawValue(text);
}

// Adapters that let the generic reader take the two value types, which carry no JSON code of their own.
struct StoredTrackRef {
  AudioTrackRef value;
  static StoredTrackRef fromJson(const json::Json& j, const std::string& path) {
    return {audioTrackRefFromJson(j, path)};
  }
};

struct StoredAutoDuck {
  AutoDuck value;
  static StoredAutoDuck fromJson(const json::Json& j, const std::string& path) {
    return {autoDuckFromJson(j, path)};
  }
};

}  // namespace

json::Json toJson(const AudioTrackRef& ref) {
  json::Json out = json::Json::object();
  out["kind"] = kTrackKindNames.rawValue(ref.kind);
  if (ref.isMusic()) out["id"] = ref.id.toString();
  return out;
}

json::Json toJson(const AutoDuck& duck) {
  return json::Json{
      {"parent", toJson(duck.parent)}, {"threshold", duck.threshold}, {"duckAmount", duck.duckAmount},
      {"attack", duck.attack},         {"release", duck.release},
  };
}

AudioTrackRef audioTrackRefFromJson(const json::Json& value, const std::string& path) {
  json::ObjectReader r(value, path);
  const auto kind = r.required("kind", json::EnumParser<AudioTrackRef::Kind>{parseKind});
  if (kind == AudioTrackRef::Kind::music) return AudioTrackRef::music(r.required<Uuid>("id"));
  return {kind, Uuid()};
}

AutoDuck autoDuckFromJson(const json::Json& value, const std::string& path) {
  json::ObjectReader r(value, path);
  AutoDuck duck;
  duck.parent = r.required<StoredTrackRef>("parent").value;
  duck.threshold = r.required<double>("threshold");
  duck.duckAmount = r.required<double>("duckAmount");
  duck.attack = r.required<double>("attack");
  duck.release = r.required<double>("release");
  return duck;
}

std::optional<AutoDuck> optionalAutoDuck(const json::ObjectReader& reader, std::string_view key) {
  if (auto stored = reader.optional<StoredAutoDuck>(key)) return stored->value;
  return std::nullopt;
}

}  // namespace korvane
