#include "model/recording_metadata.h"

#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/json_outline.h"

namespace korvane {

using json::OrderedJson;

// ---- AnyCodableValue ----------------------------------------------------------------------

namespace {

std::string nestingMessage() {
  return "nested deeper than " + std::to_string(AnyCodableValue::kMaxNesting) + " levels";
}

// `depth` counts the arrays and objects that enclose `value`.
AnyCodableValue decodeAny(const OrderedJson& value, const std::string& path, int depth) {
  using T = OrderedJson::value_t;
  switch (value.type()) {
    case T::null:
      return AnyCodableValue::null();
    case T::boolean:
      return AnyCodableValue::ofBool(value.get<bool>());
    case T::number_integer:
      return AnyCodableValue::ofInt(value.get<std::int64_t>());
    case T::number_unsigned: {
      // Beyond the signed 64-bit range a whole number is no `int`; it becomes a double.
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return AnyCodableValue::ofInt(static_cast<std::int64_t>(u));
      return AnyCodableValue::ofDouble(static_cast<double>(u));
    }
    case T::number_float:
      return AnyCodableValue::ofDouble(value.get<double>());
    case T::string:
      return AnyCodableValue::ofString(value.get<std::string>());
    case T::array: {
      if (depth >= AnyCodableValue::kMaxNesting) throw json::DecodeError(path, nestingMessage());
      AnyCodableValue::Array items;
      items.reserve(value.size());
      std::size_t i = 0;
      for (const auto& item : value) items.push_back(decodeAny(item, json::indexPath(path, i++), depth + 1));
      return AnyCodableValue::ofArray(std::move(items));
    }
    case T::object: {
      if (depth >= AnyCodableValue::kMaxNesting) throw json::DecodeError(path, nestingMessage());
      AnyCodableValue::Dictionary entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it)
        entries.emplace_back(it.key(), decodeAny(it.value(), json::childPath(path, it.key()), depth + 1));
      return AnyCodableValue::ofDictionary(std::move(entries));
    }
    default:
      throw json::DecodeError(path, "Unable to decode AnyCodableValue");
  }
}

OrderedJson encodeAny(const AnyCodableValue& value, int depth) {
  using Kind = AnyCodableValue::Kind;
  switch (value.kind()) {
    case Kind::string:
      return value.asString();
    case Kind::int_:
      return value.asInt();
    case Kind::double_:
      return value.asDouble();
    case Kind::bool_:
      return value.asBool();
    case Kind::array: {
      if (depth >= AnyCodableValue::kMaxNesting)
        throw json::EncodeError("cannot write a value " + nestingMessage());
      OrderedJson out = OrderedJson::array();
      for (const auto& item : value.asArray()) out.push_back(encodeAny(item, depth + 1));
      return out;
    }
    case Kind::dictionary: {
      if (depth >= AnyCodableValue::kMaxNesting)
        throw json::EncodeError("cannot write a value " + nestingMessage());
      OrderedJson out = OrderedJson::object();
      // A repeated key would silently collapse into one entry; keep the first, as find() does.
      for (const auto& [key, item] : value.asDictionary())
        if (!out.contains(key)) out[key] = encodeAny(item, depth + 1);
      return out;
    }
    case Kind::null:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

const AnyCodableValue* AnyCodableValue::find(std::string_view key) const {
  if (kind() != Kind::dictionary) return nullptr;
  for (const auto& [k, v] : asDictionary())
    if (k == key) return &v;
  return nullptr;
}

OrderedJson AnyCodableValue::toJson() const {
  return encodeAny(*this, 0);
}

AnyCodableValue AnyCodableValue::fromJson(const OrderedJson& value, const std::string& path) {
  return decodeAny(value, path, 0);
}

// ---- Records --------------------------------------------------------------------------------
// Keys are put in ascending order by hand: OrderedJson writes them as they were inserted.

namespace {

AnyCodableValue::Dictionary readConfiguration(const json::OrderedObjectReader& r) {
  const std::string path = json::childPath(r.path(), "configuration");
  const auto& value = r.required<AnyCodableValue>("configuration");
  if (value.kind() != AnyCodableValue::Kind::dictionary) {
    // Report the JSON type that was found, as every other mismatch does.
    json::detail::typeMismatch(r.object().at("configuration"), path, "object");
  }
  return value.asDictionary();
}

}  // namespace

OrderedJson DisplayBounds::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["height"] = json::plainNumber<OrderedJson>(height);
  out["width"] = json::plainNumber<OrderedJson>(width);
  out["x"] = json::plainNumber<OrderedJson>(x);
  out["y"] = json::plainNumber<OrderedJson>(y);
  return out;
}

DisplayBounds DisplayBounds::fromJson(const OrderedJson& value, const std::string& path) {
  json::OrderedObjectReader r(value, path);
  DisplayBounds b;
  b.x = r.required<double>("x");
  b.y = r.required<double>("y");
  b.width = r.required<double>("width");
  b.height = r.required<double>("height");
  return b;
}

OrderedJson ChannelSession::toJson() const {
  OrderedJson out = OrderedJson::object();
  if (bounds) out["bounds"] = bounds->toJson();
  json::putOptional(out, "displayRefreshRate", displayRefreshRate, json::plainNumber<OrderedJson>);
  out["durationMs"] = json::plainNumber<OrderedJson>(durationMs);
  out["outputFilename"] = outputFilename;
  out["processTimeEndMs"] = json::plainNumber<OrderedJson>(processTimeEndMs);
  out["processTimeStartMs"] = json::plainNumber<OrderedJson>(processTimeStartMs);
  json::putOptional(out, "recordingScale", recordingScale, json::plainNumber<OrderedJson>);
  out["unixEndMs"] = json::plainNumber<OrderedJson>(unixEndMs);
  out["unixStartMs"] = json::plainNumber<OrderedJson>(unixStartMs);
  return out;
}

ChannelSession ChannelSession::fromJson(const OrderedJson& value, const std::string& path) {
  json::OrderedObjectReader r(value, path);
  ChannelSession s;
  s.durationMs = r.required<double>("durationMs");
  s.outputFilename = r.required<std::string>("outputFilename");
  s.processTimeStartMs = r.required<double>("processTimeStartMs");
  s.processTimeEndMs = r.required<double>("processTimeEndMs");
  s.unixStartMs = r.required<double>("unixStartMs");
  s.unixEndMs = r.required<double>("unixEndMs");
  s.bounds = r.optional<DisplayBounds>("bounds");
  s.displayRefreshRate = r.optional<double>("displayRefreshRate");
  s.recordingScale = r.optional<double>("recordingScale");
  return s;
}

OrderedJson RecorderChannel::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["configuration"] = AnyCodableValue::ofDictionary(configuration).toJson();
  out["id"] = id;
  out["sessions"] = json::arrayOf(sessions);
  out["type"] = std::string(rawValue(type));
  return out;
}

RecorderChannel RecorderChannel::fromJson(const OrderedJson& value, const std::string& path) {
  json::OrderedObjectReader r(value, path);
  RecorderChannel c;
  c.id = r.required<std::string>("id");
  c.type = r.required("type", json::EnumParser<ChannelType>{parseChannelType});
  c.configuration = readConfiguration(r);
  c.sessions = r.required<std::vector<ChannelSession>>("sessions");
  return c;
}

OrderedJson SessionInfo::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["durationMs"] = json::plainNumber<OrderedJson>(durationMs);
  out["processTimeEndMs"] = json::plainNumber<OrderedJson>(processTimeEndMs);
  out["processTimeStartMs"] = json::plainNumber<OrderedJson>(processTimeStartMs);
  out["unixEndMs"] = json::plainNumber<OrderedJson>(unixEndMs);
  out["unixStartMs"] = json::plainNumber<OrderedJson>(unixStartMs);
  return out;
}

SessionInfo SessionInfo::fromJson(const OrderedJson& value, const std::string& path) {
  json::OrderedObjectReader r(value, path);
  SessionInfo s;
  s.durationMs = r.required<double>("durationMs");
  s.processTimeStartMs = r.required<double>("processTimeStartMs");
  s.processTimeEndMs = r.required<double>("processTimeEndMs");
  s.unixStartMs = r.required<double>("unixStartMs");
  s.unixEndMs = r.required<double>("unixEndMs");
  return s;
}

OrderedJson RecordingSession::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["logFilename"] = logFilename;
  out["recorderVersion"] = recorderVersion;
  out["recorders"] = json::arrayOf(recorders);
  out["sessions"] = json::arrayOf(sessions);
  out["state"] = state;
  return out;
}

RecordingSession RecordingSession::fromJson(const OrderedJson& value, const std::string& path) {
  json::OrderedObjectReader r(value, path);
  RecordingSession s;
  s.logFilename = r.required<std::string>("logFilename");
  s.recorderVersion = r.required<std::string>("recorderVersion");
  s.recorders = r.required<std::vector<RecorderChannel>>("recorders");
  s.sessions = r.required<std::vector<SessionInfo>>("sessions");
  s.state = r.required<std::string>("state");
  return s;
}

// ---- Files ----------------------------------------------------------------------------------

namespace {

// The file's bytes, or nothing when it is missing, not a regular file or larger than the limit.
std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  try {
    return json::readRegularFile(file, kMaxRecordingMetadataBytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

RecordingSession decodeRecordingSession(std::string_view text) {
  return RecordingSession::fromJson(json::parse<OrderedJson>(text), "");
}

std::string encodeRecordingSession(const RecordingSession& session, int indent) {
  return json::dump(session.toJson(), indent);
}

RecordingSession readRecordingSessionFile(const std::filesystem::path& file) {
  return decodeRecordingSession(json::readRegularFile(file, kMaxRecordingMetadataBytes));
}

void writeRecordingSessionFile(const std::filesystem::path& file, const RecordingSession& session,
                               int indent) {
  json::writeFileAtomically(file, encodeRecordingSession(session, indent));
}

// ---- Generic reading --------------------------------------------------------------------------

namespace {

const json::Json* member(const json::Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const json::Json* firstElement(const json::Json* array) {
  if (!array || !array->is_array() || array->empty()) return nullptr;
  return &array->front();
}

std::optional<double> number(const json::Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool isText(const json::Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

// What a display recorder's configuration tells of the pictures its movie left out.
std::optional<LeftOutPictures> leftOutIn(const json::Json* configuration) {
  // A count beyond what any recording reaches (2^40 pictures) is not one of ours.
  const auto count = [&](std::string_view key) -> std::optional<std::int64_t> {
    const json::Json* value = member(configuration, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    const std::int64_t n = value->get<std::int64_t>();
    if (n < 0 || n > (std::int64_t{1} << 40)) return std::nullopt;
    return n;
  };
  const auto missed = count(kMissedFramesKey);
  const auto dropped = count(kDroppedFramesKey);
  if (!missed && !dropped) return std::nullopt;
  LeftOutPictures left{missed.value_or(0) + dropped.value_or(0), std::nullopt};
  if (const auto recorded = count(kRecordedFramesKey)) left.of = *recorded + left.count;
  return left;
}

// What the recorders say, gathered as each is read: the list is never kept whole.
struct RecorderFacts {
  bool webcamSeen = false;
  bool displaySeen = false;
  RecordingMetadataSummary facts;

  void add(const json::Json& recorder) {
    const json::Json* session = firstElement(member(&recorder, "sessions"));
    if (!webcamSeen && isText(member(&recorder, "id"), recorder_ids::webcam)) {
      webcamSeen = true;
      facts.webcamStartMs = number(member(session, "processTimeStartMs"));
    }
    if (!isText(member(&recorder, "type"), "display")) return;
    if (!displaySeen) facts.leftOutPictures = leftOutIn(member(&recorder, "configuration"));
    const json::Json* bounds = member(session, "bounds");
    if (!bounds || !bounds->is_object()) {
      displaySeen = true;
      return;
    }
    const std::optional<double> x = number(member(bounds, "x"));
    const std::optional<double> y = number(member(bounds, "y"));
    const std::optional<double> width = number(member(bounds, "width"));
    const std::optional<double> height = number(member(bounds, "height"));
    // The first display recorder decides, whether or not it holds bounds.
    if (!displaySeen) facts.displayBounds = RecordingMetadataSummary::Bounds{x, y, width, height};
    displaySeen = true;
    if (!facts.captureArea) facts.captureArea.emplace();
    RecordingMetadataSummary::CaptureArea& area = *facts.captureArea;
    area.x = x.value_or(0.0);
    area.y = y.value_or(0.0);
    if (width.value_or(0.0) > 0 && height.value_or(0.0) > 0) area.size = {*width, *height};
  }
};

}  // namespace

RecordingMetadataSummary summarizeRecordingMetadata(std::string_view text) {
  using json::Outline;
  RecorderFacts recorders;
  const auto first = [](json::Json&, std::size_t index, const std::string&) { return index == 0; };
  const Outline bounds = Outline::object({{"x", {}}, {"y", {}}, {"width", {}}, {"height", {}}});
  const Outline recorder = Outline::object(
      {{"id", {}},
       {"type", {}},
       {"configuration",
        Outline::object({{kRecordedFramesKey, {}}, {kMissedFramesKey, {}}, {kDroppedFramesKey, {}}})},
       {"sessions",
        Outline::array(Outline::object({{"processTimeStartMs", {}}, {"bounds", bounds}}), first)}});
  const Outline root = Outline::object(
      {{"sessions",
        Outline::array(
            Outline::object({{"unixStartMs", {}}, {"processTimeStartMs", {}}, {"processTimeEndMs", {}}}),
            first)},
       {"recorders", Outline::array(
                         recorder,
                         [&](json::Json& item, std::size_t, const std::string&) {
                           recorders.add(item);
                           return false;
                         },
                         [&] { recorders = {}; })}});
  RecordingMetadataSummary summary;
  json::Json tree;
  try {
    tree = json::parseOutlined(text, root);
  } catch (const json::DecodeError&) {
    return summary;
  }
  if (!tree.is_object()) return summary;

  const json::Json* session = firstElement(member(&tree, "sessions"));
  summary.unixStartMs = number(member(session, "unixStartMs"));
  auto start = number(member(session, "processTimeStartMs"));
  auto end = number(member(session, "processTimeEndMs"));
  if (start && end && *end > *start) summary.uptime = RecordingMetadataSummary::UptimeSpan{*start, *end};

  // The facts are those of the list the key holds last, when it holds one.
  const json::Json* list = member(&tree, "recorders");
  if (list && list->is_array()) {
    summary.displayBounds = recorders.facts.displayBounds;
    summary.webcamStartMs = recorders.facts.webcamStartMs;
    summary.captureArea = recorders.facts.captureArea;
    summary.leftOutPictures = recorders.facts.leftOutPictures;
  }
  return summary;
}

RecordingMetadataSummary readRecordingMetadata(const std::filesystem::path& file) {
  auto text = readSmallFile(file);
  if (!text) return {};
  return summarizeRecordingMetadata(*text);
}

}  // namespace korvane
