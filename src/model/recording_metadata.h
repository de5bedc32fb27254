#pragma once

// recording/metadata.json: which recorders took part in a recording, what each produced,
// and when the recording started and ended on the uptime and wall clocks (all times in
// milliseconds).
//
// Writers encode the typed RecordingSession. Readers of this system never decode it: they
// use readRecordingMetadata(), which looks at the few keys they rely on and never fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/enum_names.h"
#include "model/json_io.h"
#include "model/left_out_pictures.h"

namespace korvane {

inline constexpr std::string_view kRecordingMetadataFileName = "metadata.json";

// A free-form JSON value of a recorder's configuration. Objects keep their key order and
// numbers keep their kind: a number written without fraction or exponent is an integer,
// any other number a double, so a value reads back exactly as it was written.
class AnyCodableValue {
 public:
  enum class Kind { string, int_, double_, bool_, array, dictionary, null };
  using Array = std::vector<AnyCodableValue>;
  using Dictionary = std::vector<std::pair<std::string, AnyCodableValue>>;  // in key order

  // Arrays and objects nested deeper than this are refused when reading and when writing.
  static constexpr int kMaxNesting = 64;

  AnyCodableValue() = default;  // null
  static AnyCodableValue ofString(std::string value) { return AnyCodableValue(Storage(std::move(value))); }
  static AnyCodableValue ofInt(std::int64_t value) { return AnyCodableValue(Storage(value)); }
  static AnyCodableValue ofDouble(double value) { return AnyCodableValue(Storage(value)); }
  static AnyCodableValue ofBool(bool value) { return AnyCodableValue(Storage(value)); }
  static AnyCodableValue ofArray(Array items) { return AnyCodableValue(Storage(std::move(items))); }
  static AnyCodableValue ofDictionary(Dictionary entries) {
    return AnyCodableValue(Storage(std::move(entries)));
  }
  static AnyCodableValue null() { return AnyCodableValue(); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  // The payload; each throws std::bad_variant_access for another kind.
  const std::string& asString() const { return std::get<std::string>(value_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(value_); }
  double asDouble() const { return std::get<double>(value_); }
  bool asBool() const { return std::get<bool>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  const Dictionary& asDictionary() const { return std::get<Dictionary>(value_); }

  // The first entry under `key` of a dictionary; null for a missing key or another kind.
  const AnyCodableValue* find(std::string_view key) const;

  // Throws json::EncodeError when nested deeper than kMaxNesting.
  json::OrderedJson toJson() const;
  // Throws json::DecodeError ("Unable to decode AnyCodableValue", or the nesting limit).
  static AnyCodableValue fromJson(const json::OrderedJson& value, const std::string& path);

  friend bool operator==(const AnyCodableValue&, const AnyCodableValue&) = default;

 private:
  // Alternatives in the order of Kind.
  using Storage = std::variant<std::string, std::int64_t, double, bool, Array, Dictionary, std::monostate>;
  explicit AnyCodableValue(Storage value) : value_(std::move(value)) {}

  Storage value_{std::monostate{}};
};

// The captured rectangle of a display recorder, in the points of the pointer positions.
struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  json::OrderedJson toJson() const;
  static DisplayBounds fromJson(const json::OrderedJson& value, const std::string& path);
  friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// What one recorder produced in one recorded period.
struct ChannelSession {
  double durationMs = 0;
  std::string outputFilename;  // inside recording/; empty when the writer names none
  double processTimeStartMs = 0;
  double processTimeEndMs = 0;
  double unixStartMs = 0;
  double unixEndMs = 0;
  std::optional<DisplayBounds> bounds;
  std::optional<double> displayRefreshRate;
  std::optional<double> recordingScale;

  json::OrderedJson toJson() const;
  static ChannelSession fromJson(const json::OrderedJson& value, const std::string& path);
  friend bool operator==(const ChannelSession&, const ChannelSession&) = default;
};

// One recorder (channel) of a recording, identified by `id`.
struct RecorderChannel {
  enum class ChannelType { cursor, input, systemAudio, display, microphone, camera };

  std::string id;
  ChannelType type = ChannelType::cursor;
  AnyCodableValue::Dictionary configuration;
  std::vector<ChannelSession> sessions;

  json::OrderedJson toJson() const;
  static RecorderChannel fromJson(const json::OrderedJson& value, const std::string& path);
  friend bool operator==(const RecorderChannel&, const RecorderChannel&) = default;
};

inline constexpr auto kChannelTypeNames = enumNames<RecorderChannel::ChannelType>({
    {RecorderChannel::ChannelType::cursor, "cursor"},
    {RecorderChannel::ChannelType::input, "input"},
    {RecorderChannel::ChannelType::systemAudio, "systemAudio"},
    {RecorderChannel::ChannelType::display, "display"},
    {RecorderChannel::ChannelType::microphone, "microphone"},
    {RecorderChannel::ChannelType::camera, "camera"},
});

inline std::string_view rawValue(RecorderChannel::ChannelType type) {
  return kChannelTypeNames.rawValue(type);
}
inline std::optional<RecorderChannel::ChannelType> parseChannelType(std::string_view raw) {
  return kChannelTypeNames.fromRawValue(raw);
}

// One recorded period.
struct SessionInfo {
  double durationMs = 0;  // pauses included
  double processTimeStartMs = 0;
  double processTimeEndMs = 0;
  double unixStartMs = 0;
  double unixEndMs = 0;

  json::OrderedJson toJson() const;
  static SessionInfo fromJson(const json::OrderedJson& value, const std::string& path);
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// The root object of metadata.json.
struct RecordingSession {
  std::string logFilename;
  std::string recorderVersion;
  std::vector<RecorderChannel> recorders;
  std::vector<SessionInfo> sessions;
  std::string state;

  // Keys of the records are written in ascending order; configuration objects keep theirs.
  json::OrderedJson toJson() const;
  static RecordingSession fromJson(const json::OrderedJson& value, const std::string& path);
  friend bool operator==(const RecordingSession&, const RecordingSession&) = default;
};

// Identifiers of the recorder entries and the fixed texts of the files this system writes.
namespace recorder_ids {
inline constexpr std::string_view cursor = "channel-0-cursor";
inline constexpr std::string_view input = "channel-0-input";
inline constexpr std::string_view systemAudio = "channel-1-system-audio";
inline constexpr std::string_view display = "channel-2-display";
inline constexpr std::string_view microphone = "channel-3-microphone";
// Written only for a webcam movie that ended before the recording did (its camera was lost):
// its session holds when the movie's first and last pictures came.
inline constexpr std::string_view webcam = "channel-4-webcam";
}  // namespace recorder_ids

// The input recorder's one configuration key (a bool, true).
inline constexpr std::string_view kCaptureKeyStrokesKey = "captureKeyStrokes";

// The display recorder's configuration keys (ints) that tell how many pictures its movie holds,
// and how many it left out while the machine was busy: ticks its source missed (not read in
// time) and pictures its encoder's queue refused (the encoder stayed behind longer than the
// source could wait). Each is absent when not known (a recording recovered after a crash, or
// written before it was counted).
inline constexpr std::string_view kRecordedFramesKey = "recordedFrames";
inline constexpr std::string_view kMissedFramesKey = "missedFrames";
inline constexpr std::string_view kDroppedFramesKey = "droppedFrames";

inline constexpr std::string_view kScreenRecordingLogFilename = "recording.log";
inline constexpr std::string_view kScreenRecordingRecorderVersion = "0.1.0";
inline constexpr std::string_view kScreenRecordingState = "complete";
inline constexpr std::string_view kRoomRecordingRecorderVersion = "1.0.0";
inline constexpr std::string_view kRoomRecordingState = "stopped";

// Files larger than this are not metadata of ours: the typed reader refuses them and the
// generic reader treats them as absent.
inline constexpr std::uintmax_t kMaxRecordingMetadataBytes = 16u << 20;

// Typed reading and writing. Decoding throws json::DecodeError naming the key path;
// encoding throws json::EncodeError (a non-finite number, too deep a configuration).
// `indent` < 0 writes compactly (the capture engine), 2 pretty-printed (the room recorder).
// Whole numbers are written without a fraction part ("height":982).
RecordingSession decodeRecordingSession(std::string_view text);
std::string encodeRecordingSession(const RecordingSession& session, int indent = -1);
RecordingSession readRecordingSessionFile(const std::filesystem::path& file);
void writeRecordingSessionFile(const std::filesystem::path& file, const RecordingSession& session,
                               int indent = -1);

// What readers take from metadata.json. Each member is absent when the file, the key or a
// number in it is missing or of another type.
struct RecordingMetadataSummary {
  struct UptimeSpan {
    double startMs = 0;
    double endMs = 0;  // always greater than startMs
    double durationMs() const { return endMs - startMs; }
    friend bool operator==(const UptimeSpan&, const UptimeSpan&) = default;
  };
  // The bounds object of the first "display" recorder's first session, key by key.
  struct Bounds {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };

  std::optional<double> unixStartMs;  // sessions[0].unixStartMs: the recording's date
  std::optional<UptimeSpan> uptime;   // sessions[0] process times, when end > start
  std::optional<Bounds> displayBounds;
  // processTimeStartMs of the first session of the recorder recorder_ids::webcam: when the
  // first picture of a webcam movie that ended early came.
  std::optional<double> webcamStartMs;
  // The captured area as the editor takes it, from every "display" recorder whose first session
  // has a bounds object: the last one's origin (a coordinate that is no number counts as 0),
  // and the last size whose width and height are both positive.
  struct CaptureArea {
    double x = 0;
    double y = 0;
    std::optional<std::pair<double, double>> size;  // width, height
    friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
  };
  std::optional<CaptureArea> captureArea;
  // What the first "display" recorder's configuration tells of the pictures left out (the sum
  // of kMissedFramesKey and kDroppedFramesKey, of them and kRecordedFramesKey); absent when it
  // tells neither count.
  std::optional<LeftOutPictures> leftOutPictures;

  friend bool operator==(const RecordingMetadataSummary&, const RecordingMetadataSummary&) = default;
};

// Never fail: anything unusable counts as absent. The text is read once, keeping only the few
// values above (the recorders are looked at one at a time), so a file as large as the limit
// costs little more memory than its text.
RecordingMetadataSummary summarizeRecordingMetadata(std::string_view text);
RecordingMetadataSummary readRecordingMetadata(const std::filesystem::path& file);

}  // namespace korvane
