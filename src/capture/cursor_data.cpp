#include "capture/cursor_data.h"

namespace korvane {

json::Json CursorHotSpot::toJson() const {
  return json::Json{{"x", json::plainNumber(x)}, {"y", json::plainNumber(y)}};
}

CursorHotSpot CursorHotSpot::fromJson(const json::Json& value, const std::string& path) {
  const json::ObjectReader r(value, path);
  return {r.required<double>("x"), r.required<double>("y")};
}

json::Json CursorStandardSize::toJson() const {
  return json::Json{{"height", json::plainNumber(height)}, {"width", json::plainNumber(width)}};
}

CursorStandardSize CursorStandardSize::fromJson(const json::Json& value, const std::string& path) {
  const json::ObjectReader r(value, path);
  return {r.required<double>("width"), r.required<double>("height")};
}

json::Json CursorInfo::toJson() const {
  return json::Json{{"hotSpot", hotSpot.toJson()},
                    {"id", id},
                    {"standardSize", standardSize.toJson()},
                    {"systemCursor", systemCursor}};
}

CursorInfo CursorInfo::fromJson(const json::Json& value, const std::string& path) {
  const json::ObjectReader r(value, path);
  CursorInfo info;
  info.id = r.required<std::string>("id");
  info.hotSpot = r.required<CursorHotSpot>("hotSpot");
  info.standardSize = r.required<CursorStandardSize>("standardSize");
  info.systemCursor = r.required<bool>("systemCursor");
  return info;
}

std::string encodeCursorInfos(const std::vector<CursorInfo>& infos) {
  return json::dump(json::arrayOf(infos));
}

std::vector<CursorInfo> decodeCursorInfos(std::string_view text) {
  return json::read<std::vector<CursorInfo>>(json::parse(text), "");
}

bool isValidCursorId(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

}  // namespace korvane
