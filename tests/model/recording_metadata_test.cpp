#include "model/recording_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace korvane {
namespace {

using Any = AnyCodableValue;

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" +
         std::string(static_cast<std::size_t>(depth), ']');
}

// A screen recording's file as the capture engine writes it, with a configuration that holds
// every kind of value in an order that is not sorted.
RecordingSession screenRecording() {
  RecordingSession s;
  s.logFilename = std::string(kScreenRecordingLogFilename);
  s.recorderVersion = std::string(kScreenRecordingRecorderVersion);
  s.state = std::string(kScreenRecordingState);
  s.sessions.push_back({5000.25, 1000, 6000.25, 1.7e12, 1.7e12 + 5000.25});

  RecorderChannel input{std::string(recorder_ids::input), RecorderChannel::ChannelType::input, {}, {}};
  input.configuration = {
      {"zeta", Any::ofInt(-3)},
      {"alpha", Any::ofArray({Any::ofInt(1), Any::ofString("two"), Any::ofDouble(2.5), Any::null(),
                              Any::ofBool(true), Any::ofDictionary({{"k", Any::ofBool(false)}})})},
      {std::string(kCaptureKeyStrokesKey), Any::ofBool(true)},
      {"whole", Any::ofDouble(3.0)},
      {"big", Any::ofInt(9223372036854775807)},
      {"text", Any::ofString("é \"quoted\"")},
  };
  ChannelSession display;
  display.bounds = DisplayBounds{10, 20.5, 1920, 1080};
  display.recordingScale = 2;
  display.displayRefreshRate = 59.94;
  s.recorders = {
      {std::string(recorder_ids::cursor), RecorderChannel::ChannelType::cursor, {}, {}},
      input,
      {std::string(recorder_ids::systemAudio), RecorderChannel::ChannelType::systemAudio, {}, {}},
      {std::string(recorder_ids::display),
       RecorderChannel::ChannelType::display,
       {},
       {display, ChannelSession{}}},
      {std::string(recorder_ids::microphone), RecorderChannel::ChannelType::microphone, {}, {}},
      {"channel-4-webcam", RecorderChannel::ChannelType::camera, {}, {}},
  };
  return s;
}

TEST(RecordingMetadata, RoundTripKeepsEveryValueItsKindAndItsKeyOrder) {
  const RecordingSession original = screenRecording();
  for (int indent : {-1, 2}) {
    const std::string text = encodeRecordingSession(original, indent);
    const RecordingSession back = decodeRecordingSession(text);
    EXPECT_EQ(back, original) << text;
    EXPECT_EQ(encodeRecordingSession(back, indent), text);
  }

  const auto config = decodeRecordingSession(encodeRecordingSession(original)).recorders[1].configuration;
  std::vector<std::string> keys;
  for (const auto& [key, value] : config) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "captureKeyStrokes", "whole", "big", "text"}));
  // A double with a whole value stays a double; the largest int stays an int.
  EXPECT_EQ(config[3].second.kind(), Any::Kind::double_);
  EXPECT_EQ(config[4].second.asInt(), 9223372036854775807);

  test::TempDir dir;
  const auto file = dir / kRecordingMetadataFileName;
  writeRecordingSessionFile(file, original);
  EXPECT_EQ(readRecordingSessionFile(file), original);
}

TEST(RecordingMetadata, RecordKeysAreWrittenSortedAndAbsentOptionalsLeftOut) {
  RecordingSession s = screenRecording();
  s.recorders[1].configuration = {{std::string(kCaptureKeyStrokesKey), Any::ofBool(true)}};
  const std::string text = encodeRecordingSession(s);
  // Re-serialising through the sorted document type changes nothing: every key is in order.
  EXPECT_EQ(json::dump(json::parse(text)), text);

  EXPECT_EQ(json::dump(ChannelSession{}.toJson()),
            R"({"durationMs":0,"outputFilename":"","processTimeEndMs":0,"processTimeStartMs":0,)"
            R"("unixEndMs":0,"unixStartMs":0})");
  EXPECT_EQ(
      json::dump(s.recorders[1].toJson()),
      R"({"configuration":{"captureKeyStrokes":true},"id":"channel-0-input","sessions":[],"type":"input"})");

  // Null optionals read as absent; numbers without a fraction read as doubles.
  const auto session = ChannelSession::fromJson(
      json::parse<json::OrderedJson>(
          R"({"durationMs":0,"outputFilename":"","processTimeEndMs":1,)"
          R"("processTimeStartMs":0,"unixEndMs":2e3,"unixStartMs":1E3,)"
          R"("bounds":null,"displayRefreshRate":null,"recordingScale":null,"extra":[]})"),
      "");
  EXPECT_FALSE(session.bounds || session.displayRefreshRate || session.recordingScale);
  EXPECT_EQ(session.unixEndMs, 2000.0);
}

TEST(RecordingMetadata, ConfigurationValuesDecodeToTheirKinds) {
  const auto config =
      json::parse<json::OrderedJson>(R"({"a":7,"b":0.25,"c":"s","d":null,"e":[1,"x"],"f":{"g":false},)"
                                     R"("h":-0.0,"i":1e2,"j":18446744073709551615,"k":true})");
  const Any value = Any::fromJson(config, "configuration");
  const auto& d = value.asDictionary();
  const std::vector<Any::Kind> kinds = {
      Any::Kind::int_,       Any::Kind::double_, Any::Kind::string,  Any::Kind::null,    Any::Kind::array,
      Any::Kind::dictionary, Any::Kind::double_, Any::Kind::double_, Any::Kind::double_, Any::Kind::bool_};
  ASSERT_EQ(d.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(d[i].second.kind(), kinds[i]) << d[i].first;
  EXPECT_EQ(d[4].second.asArray()[0].asInt(), 1);
  EXPECT_EQ(value.find("f")->find("g")->asBool(), false);
  EXPECT_EQ(value.find("missing"), nullptr);
  // Every value but the integer beyond the signed range writes back as it was read.
  EXPECT_EQ(json::dump(value.toJson()),
            R"({"a":7,"b":0.25,"c":"s","d":null,"e":[1,"x"],"f":{"g":false},"h":-0.0,"i":100.0,)"
            R"("j":1.8446744073709552e+19,"k":true})");
}

TEST(RecordingMetadata, FailuresNameTheKeyPath) {
  const std::string good = encodeRecordingSession(screenRecording());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {replaced(R"("type":"systemAudio")", R"("type":"webcam")"),
       "recorders[2].type: unknown value \"webcam\""},
      {replaced(R"(,{"durationMs":0,"outputFilename":"")", R"(,{"outputFilename":"")"),
       "recorders[3].sessions[1].durationMs: required key is missing"},
      {replaced(R"("bounds":{"height":1080)", R"("bounds":{"height":"1080")"),
       "recorders[3].sessions[0].bounds.height: expected number, found string"},
      {replaced(R"({"configuration":{},"id":"channel-0-cursor")",
                R"({"configuration":[],"id":"channel-0-cursor")"),
       "recorders[0].configuration: expected object, found array"},
      {replaced(R"("state":"complete")", R"("state":null)"), "state: required key is null"},
      {replaced(R"("sessions":[{"durationMs":5000.25)", R"("sessions":[{"durationMs":true)"),
       "sessions[0].durationMs: expected number, found boolean"},
      {"[]", "document: expected object, found array"},
  };
  for (const auto& c : cases) {
    try {
      decodeRecordingSession(c.text);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(RecordingMetadata, NestingDeeperThanTheLimitIsRefused) {
  const auto parse = [](const std::string& text) {
    return Any::fromJson(json::parse<json::OrderedJson>(text), "configuration.x");
  };
  Any deepest = parse(nested(Any::kMaxNesting));
  EXPECT_NO_THROW(json::dump(deepest.toJson()));
  try {
    parse(nested(Any::kMaxNesting + 1));
    ADD_FAILURE() << "accepted";
  } catch (const json::DecodeError& e) {
    std::string path = "configuration.x";
    for (int i = 0; i < Any::kMaxNesting; ++i) path += "[0]";
    EXPECT_EQ(e.what(), path + ": nested deeper than 64 levels");
  }
  // Far too deep for a recursive reader: still a clean error, not a crash.
  EXPECT_THROW(parse(nested(200000)), json::DecodeError);

  EXPECT_THROW(Any::ofArray({deepest}).toJson(), json::EncodeError);
}

TEST(RecordingMetadata, NonFiniteNumbersAreNotWritten) {
  test::TempDir dir;
  const auto file = dir / kRecordingMetadataFileName;
  RecordingSession s = screenRecording();
  s.recorders[1].configuration.emplace_back("rate", Any::ofDouble(std::nan("")));
  try {
    writeRecordingSessionFile(file, s);
    ADD_FAILURE() << "wrote NaN";
  } catch (const json::EncodeError& e) {
    EXPECT_STREQ(e.what(), "cannot write a non-finite number at recorders[1].configuration.rate");
  }
  s = screenRecording();
  s.recorders[3].sessions[0].bounds->width = INFINITY;
  EXPECT_THROW(writeRecordingSessionFile(file, s), json::EncodeError);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RecordingMetadata, GenericReaderTakesWhatItCanAndNeverFails) {
  using Summary = RecordingMetadataSummary;
  using Bounds = Summary::Bounds;
  using Area = Summary::CaptureArea;
  const std::string screen = encodeRecordingSession(screenRecording());
  struct Case {
    const char* name;
    std::string text;
    Summary expected;
  } cases[] = {
      {"screen recording",
       screen,
       {1.7e12, Summary::UptimeSpan{1000, 6000.25}, Bounds{10, 20.5, 1920, 1080}, std::nullopt,
        Area{10, 20.5, std::pair(1920.0, 1080.0)}, std::nullopt}},
      {"room recording: no recorders",
       R"({"logFilename":"","recorderVersion":"1.0.0","recorders":[],"state":"stopped",)"
       R"("sessions":[{"durationMs":900,"processTimeStartMs":0,"processTimeEndMs":900,"unixStartMs":5,"unixEndMs":905}]})",
       {5, Summary::UptimeSpan{0, 900}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"unknown recorder type is passed over; the first display entry decides the bounds, the last the area",
       R"({"recorders":[{"type":"hologram"},{"type":"display","sessions":[{"bounds":{"x":1,"y":2,"width":3,"height":4}}]},)"
       R"({"type":"display","sessions":[{"bounds":{"x":9,"y":9,"width":9,"height":9}}]}]})",
       {std::nullopt, std::nullopt, Bounds{1, 2, 3, 4}, std::nullopt, Area{9, 9, std::pair(9.0, 9.0)},
        std::nullopt}},
      {"display without sessions gives no bounds; a later one's bounds place the area",
       R"({"recorders":[{"type":"display","sessions":[]},{"type":"display","sessions":[{"bounds":{"x":1}}]}]})",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, Area{1, 0, std::nullopt}, std::nullopt}},
      {"an area keeps the last positive size",
       R"({"recorders":[{"type":"display","sessions":[{"bounds":{"x":1,"y":2,"width":3,"height":4}}]},)"
       R"({"type":"display","sessions":[{"bounds":{"x":5,"y":6,"width":0,"height":8}}]}]})",
       {std::nullopt, std::nullopt, Bounds{1, 2, 3, 4}, std::nullopt, Area{5, 6, std::pair(3.0, 4.0)},
        std::nullopt}},
      {"bounds key by key",
       R"({"recorders":[{"type":"display","sessions":[{"bounds":{"x":"1","y":null,"width":640}}]}]})",
       {std::nullopt, std::nullopt, Bounds{std::nullopt, std::nullopt, 640, std::nullopt}, std::nullopt,
        Area{0, 0, std::nullopt}, std::nullopt}},
      {"a webcam movie that ended early: the first session of the webcam recorder, found by its id",
       R"({"recorders":[{"id":"participant-camera","type":"camera","sessions":[{"processTimeStartMs":5}]},)"
       R"({"id":"channel-4-webcam","type":"camera","sessions":[{"processTimeStartMs":1750,"processTimeEndMs":3150}]}]})",
       {std::nullopt, std::nullopt, std::nullopt, 1750, std::nullopt, std::nullopt}},
      {"a webcam recorder without a session, or with a start that is no number, gives none",
       R"({"recorders":[{"id":"channel-4-webcam","type":"camera","sessions":[{"processTimeStartMs":"1"}]}]})",
       {}},
      {"the pictures left out: those the source missed and those the queue refused, of them and those kept",
       R"({"recorders":[{"type":"display","configuration":{"recordedFrames":543,"missedFrames":50,"droppedFrames":7}}]})",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, LeftOutPictures{57, 600}}},
      {"an older recording tells only those refused, of a number not told; no count of another type or "
       "out of range",
       R"({"recorders":[{"type":"display","configuration":{"droppedFrames":12,"missedFrames":"3",)"
       R"("recordedFrames":-1}},{"type":"display","configuration":{"missedFrames":9}}]})",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        LeftOutPictures{12, std::nullopt}}},
      {"no count of the pictures left out: none",
       R"({"recorders":[{"type":"display","configuration":{"recordedFrames":600,"droppedFrames":1e30}}]})",
       {}},
      {"equal uptimes give no span; a string start is no date",
       R"({"sessions":[{"unixStartMs":"1","processTimeStartMs":7,"processTimeEndMs":7}]})",
       {}},
      {"sessions of the wrong type", R"({"sessions":{"unixStartMs":1},"recorders":7})", {}},
      {"not an object", "[1,2]", {}},
      {"not JSON", "{\"sessions\":", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(summarizeRecordingMetadata(c.text), c.expected) << c.name;

  // The typed reader refuses the unknown recorder type that the generic reader passes over.
  EXPECT_THROW(decodeRecordingSession(
                   R"({"logFilename":"","recorderVersion":"","state":"","sessions":[],)"
                   R"("recorders":[{"id":"x","type":"hologram","configuration":{},"sessions":[]}]})"),
               json::DecodeError);

  test::TempDir dir;
  EXPECT_EQ(readRecordingMetadata(dir / "none.json"), Summary{});
  EXPECT_EQ(readRecordingMetadata(dir.path()), Summary{});
  std::ofstream(dir / kRecordingMetadataFileName) << screen;
  EXPECT_EQ(readRecordingMetadata(dir / kRecordingMetadataFileName), cases[0].expected);
}

// The summary as it was taken from the file's whole tree: what the reader that keeps only the
// few values it needs must give for every file.
RecordingMetadataSummary summaryOfTheWholeTree(const std::string& text) {
  using json::Json;
  RecordingMetadataSummary summary;
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return summary;
  auto member = [](const Json* object, const char* key) -> const Json* {
    if (!object || !object->is_object() || !object->contains(key)) return nullptr;
    return &object->at(key);
  };
  auto first = [](const Json* array) -> const Json* {
    return array && array->is_array() && !array->empty() ? &array->front() : nullptr;
  };
  auto number = [](const Json* value) -> std::optional<double> {
    if (!value || !value->is_number() || !std::isfinite(value->get<double>())) return std::nullopt;
    return value->get<double>();
  };
  auto is = [](const Json* value, const char* text) { return value && value->is_string() && *value == text; };
  const Json* session = first(member(&root, "sessions"));
  summary.unixStartMs = number(member(session, "unixStartMs"));
  const auto start = number(member(session, "processTimeStartMs"));
  const auto end = number(member(session, "processTimeEndMs"));
  if (start && end && *end > *start) summary.uptime = RecordingMetadataSummary::UptimeSpan{*start, *end};
  const Json* recorders = member(&root, "recorders");
  if (!recorders || !recorders->is_array()) return summary;
  for (const Json& recorder : *recorders) {
    if (!is(member(&recorder, "id"), "channel-4-webcam")) continue;
    summary.webcamStartMs = number(member(first(member(&recorder, "sessions")), "processTimeStartMs"));
    break;
  }
  // A picture count: a whole number from 0 to 2^40.
  auto count = [&](const Json* configuration, const char* key) -> std::optional<std::int64_t> {
    const Json* value = member(configuration, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    const auto n = value->get<std::int64_t>();
    return n >= 0 && n <= (std::int64_t{1} << 40) ? std::optional(n) : std::nullopt;
  };
  bool firstDisplay = true;
  for (const Json& recorder : *recorders) {
    if (!is(member(&recorder, "type"), "display")) continue;
    const Json* configuration = member(&recorder, "configuration");
    const auto missed = count(configuration, "missedFrames");
    const auto dropped = count(configuration, "droppedFrames");
    const auto recorded = count(configuration, "recordedFrames");
    if (firstDisplay && (missed || dropped)) {
      const std::int64_t left = missed.value_or(0) + dropped.value_or(0);
      summary.leftOutPictures =
          LeftOutPictures{left, recorded ? std::optional(*recorded + left) : std::nullopt};
    }
    const Json* bounds = member(first(member(&recorder, "sessions")), "bounds");
    if (bounds && bounds->is_object()) {
      const RecordingMetadataSummary::Bounds b{number(member(bounds, "x")), number(member(bounds, "y")),
                                               number(member(bounds, "width")),
                                               number(member(bounds, "height"))};
      if (firstDisplay) summary.displayBounds = b;
      auto& area = summary.captureArea ? *summary.captureArea : summary.captureArea.emplace();
      area.x = b.x.value_or(0);
      area.y = b.y.value_or(0);
      if (b.width.value_or(0) > 0 && b.height.value_or(0) > 0) area.size = std::pair(*b.width, *b.height);
    }
    firstDisplay = false;
  }
  return summary;
}

TEST(RecordingMetadata, TheSummaryIsWhatTheWholeTreeGives) {
  RecordingSession withWebcam = screenRecording();
  ChannelSession webcam;
  webcam.processTimeStartMs = 1750;
  webcam.processTimeEndMs = 3150;
  withWebcam.recorders.back().sessions = {webcam};
  const std::string display =
      R"({"type":"display","sessions":[{"bounds":{"x":3,"y":4,"width":5,"height":6}}]})";
  const std::string texts[] = {
      encodeRecordingSession(screenRecording()),
      encodeRecordingSession(withWebcam, 2),
      // A key given twice: the last one counts, whatever it holds.
      R"({"recorders":[)" + display + R"(],"recorders":[]})",
      R"({"recorders":[)" + display + R"(],"recorders":5})",
      R"({"recorders":[{"type":"camera"}],"recorders":[)" + display + "]}",
      R"({"sessions":[{"unixStartMs":1}],"sessions":[{"unixStartMs":2,"unixStartMs":3}]})",
      R"({"recorders":[{"type":"display","type":"camera","sessions":[{"bounds":{"x":1},"bounds":{"y":2}}]}]})",
      R"({"recorders":[{"id":"channel-4-webcam"},{"id":"channel-4-webcam","sessions":[{"processTimeStartMs":9}]}]})",
      // Elements and members of other kinds than the reader wants.
      R"({"sessions":[5,{"unixStartMs":1}],"recorders":[1,"display",null,[],)" + display + "]}",
      R"({"sessions":[{"unixStartMs":[1]}],"recorders":[{"type":"display","sessions":{"bounds":{}}}]})",
      R"({"recorders":[{"type":"display","sessions":[{"bounds":[1,2,3,4]}]},)" + display + "]}",
      R"({"recorders":[{"type":"display","sessions":[{"bounds":{"x":{"y":1},"width":[5],"height":6}}]}]})",
      R"({"recorders":[{"type":"display","configuration":{"missedFrames":4,"droppedFrames":2,"recordedFrames":10,)"
      R"("droppedFrames":3,"other":[1]}},{"type":"display","configuration":{"missedFrames":9}}]})",
      R"({"recorders":[{"type":"display","configuration":{"missedFrames":1.5,"droppedFrames":-2}},)" +
          display + "]}",
      // Numbers at the ends of their ranges; one past a double's range makes the text unreadable.
      R"({"sessions":[{"unixStartMs":18446744073709551615,"processTimeStartMs":-1e308,"processTimeEndMs":0}]})",
      R"({"sessions":[{"unixStartMs":1}],"x":1e400})",
      // Text around the document, and values nested deep where nothing is read and where it is.
      R"({"sessions":[{"unixStartMs":1}]} x)",
      R"( {"sessions":[{"unixStartMs":1}]} )",
      R"({"more":)" + nested(100000) + R"(,"sessions":[{"unixStartMs":1}]})",
      R"({"recorders":[{"type":"display","sessions":[{"bounds":{"x":)" + nested(100000) + "}}]}]}",
      R"({"sessions":[{"unixStartMs":1}],"recorders":[)" + display + "," + nested(100),
      "\"text\"",
      "",
  };
  for (const std::string& text : texts)
    EXPECT_EQ(summarizeRecordingMetadata(text), summaryOfTheWholeTree(text)) << text.substr(0, 300);
}

}  // namespace
}  // namespace korvane
