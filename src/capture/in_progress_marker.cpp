#include "capture/in_progress_marker.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "model/json_io.h"

namespace korvane {

namespace {

void putNumber(json::Json& object, const char* key, const std::optional<double>& value) {
  if (value && std::isfinite(*value)) object[key] = *value;
}

std::optional<double> number(const json::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

std::string InProgressMarker::encode() const {
  json::Json out = json::Json::object();
  putNumber(out, "createdUptimeMs", createdUptimeMs);
  putNumber(out, "createdUnixMs", createdUnixMs);
  putNumber(out, "processTimeStartMs", processTimeStartMs);
  putNumber(out, "unixStartMs", unixStartMs);
  if (bounds && std::isfinite(bounds->x) && std::isfinite(bounds->y) && std::isfinite(bounds->width) &&
      std::isfinite(bounds->height))
    out["bounds"] =
        json::Json{{"x", bounds->x}, {"y", bounds->y}, {"width", bounds->width}, {"height", bounds->height}};
  putNumber(out, "videoStartUptimeMs", videoStartUptimeMs);
  putNumber(out, "systemAudioStartUptimeMs", systemAudioStartUptimeMs);
  putNumber(out, "microphoneStartUptimeMs", microphoneStartUptimeMs);
  putNumber(out, "lostCameraFirstPictureMs", lostCameraFirstPictureMs);
  putNumber(out, "lostCameraLastPictureMs", lostCameraLastPictureMs);
  return json::dump(out);
}

InProgressMarker InProgressMarker::read(const std::filesystem::path& file) {
  InProgressMarker marker;
  std::string text;
  try {
    text = json::readRegularFile(file);
  } catch (const json::DecodeError&) {
    return marker;
  }
  const json::Json value = json::Json::parse(text, nullptr, false);
  if (!value.is_object()) return marker;
  marker.createdUptimeMs = number(value, "createdUptimeMs").value_or(0);
  marker.createdUnixMs = number(value, "createdUnixMs").value_or(0);
  marker.processTimeStartMs = number(value, "processTimeStartMs");
  marker.unixStartMs = number(value, "unixStartMs");
  if (const auto it = value.find("bounds"); it != value.end() && it->is_object()) {
    const auto x = number(*it, "x"), y = number(*it, "y"), w = number(*it, "width"),
               h = number(*it, "height");
    if (x && y && w && h) marker.bounds = RectD{*x, *y, *w, *h};
  }
  marker.videoStartUptimeMs = number(value, "videoStartUptimeMs");
  marker.systemAudioStartUptimeMs = number(value, "systemAudioStartUptimeMs");
  marker.microphoneStartUptimeMs = number(value, "microphoneStartUptimeMs");
  marker.lostCameraFirstPictureMs = number(value, "lostCameraFirstPictureMs");
  marker.lostCameraLastPictureMs = number(value, "lostCameraLastPictureMs");
  return marker;
}

}  // namespace korvane
