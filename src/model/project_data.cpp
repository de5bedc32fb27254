#include "model/project_data.h"

#include <system_error>
#include <type_traits>

#include "model/auto_duck_json.h"

namespace korvane {

using json::Json;

namespace {

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

// One member into the object: optional members only when they hold
// something, records through their own toJson().
template <class T>
void put(Json& out, const char* key, const T& value) {
  if constexpr (requires { value.has_value(); }) {
    if (value) put(out, key, *value);
  } else if constexpr (std::is_same_v<T, CameraFilter>) {
    out[key] = rawValue(value);
  } else if constexpr (std::is_same_v<T, AutoDuck>) {
    out[key] = korvane::toJson(value);
  } else if constexpr (IsVector<T>::value && requires { value.front().toJson(); }) {
    out[key] = json::arrayOf(value);
  } else {
    out[key] = value;
  }
}

// One member from the object; an absent or null key keeps the default.
template <class T>
void take(const json::ObjectReader& r, const char* key, T& member) {
  if constexpr (std::is_same_v<T, CameraFilter>) {
    r.readOrKeep(key, member, json::EnumParser<CameraFilter>{cameraFilterFromRawValue});
  } else if constexpr (std::is_same_v<T, std::optional<AutoDuck>>) {
    if (r.find(key)) member = optionalAutoDuck(r, key);
  } else {
    r.readOrKeep(key, member);
  }
}

}  // namespace

Json ProjectData::toJson() const {
  Json out = Json::object();
#define KORVANE_PROJECT_PUT(Stored, key, fileDefault, ...) put(out, #key, key);
  KORVANE_PROJECT_SETTINGS(KORVANE_PROJECT_PUT)
  KORVANE_PROJECT_RECORDS(KORVANE_PROJECT_PUT)
#undef KORVANE_PROJECT_PUT
  return out;
}

ProjectData ProjectData::fromJson(const Json& value, const std::string& path) {
  json::ObjectReader r(value, path);
  ProjectData d;
#define KORVANE_PROJECT_TAKE(Stored, key, fileDefault, ...) take(r, #key, d.key);
  KORVANE_PROJECT_SETTINGS(KORVANE_PROJECT_TAKE)
  KORVANE_PROJECT_RECORDS(KORVANE_PROJECT_TAKE)
#undef KORVANE_PROJECT_TAKE
  return d;
}

std::string ProjectData::encode() const {
  std::string text = json::dump(toJson(), 2);
  text.push_back('\n');
  return text;
}

ProjectData ProjectData::decode(std::string_view text) {
  return fromJson(json::parse(text));
}

ProjectData readProjectFile(const std::filesystem::path& file) {
  return ProjectData::fromJson(json::readFile(file));
}

void writeProjectFile(const std::filesystem::path& file, const ProjectData& data) {
  json::writeFileAtomically(file, data.encode());
}

}  // namespace korvane
