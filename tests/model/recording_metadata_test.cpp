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
  const std::string screen = encodeRecordingSession(screenRecording());
  struct Case {
    const char* name;
    std::string text;
    Summary expected;
  } cases[] = {
      {"screen recording",
       screen,
       {1.7e12, Summary::UptimeSpan{1000, 6000.25}, Bounds{10, 20.5, 1920, 1080}, std::nullopt}},
      {"room recording: no recorders",
       R"({"logFilename":"","recorderVersion":"1.0.0","recorders":[],"state":"stopped",)"
       R"("sessions":[{"durationMs":900,"processTimeStartMs":0,"processTimeEndMs":900,"unixStartMs":5,"unixEndMs":905}]})",
       {5, Summary::UptimeSpan{0, 900}, std::nullopt, std::nullopt}},
      {"unknown recorder type is passed over; the first display entry decides",
       R"({"recorders":[{"type":"hologram"},{"type":"display","sessions":[{"bounds":{"x":1,"y":2,"width":3,"height":4}}]},)"
       R"({"type":"display","sessions":[{"bounds":{"x":9,"y":9,"width":9,"height":9}}]}]})",
       {std::nullopt, std::nullopt, Bounds{1, 2, 3, 4}, std::nullopt}},
      {"display without sessions gives no bounds",
       R"({"recorders":[{"type":"display","sessions":[]},{"type":"display","sessions":[{"bounds":{"x":1}}]}]})",
       {}},
      {"bounds key by key",
       R"({"recorders":[{"type":"display","sessions":[{"bounds":{"x":"1","y":null,"width":640}}]}]})",
       {std::nullopt, std::nullopt, Bounds{std::nullopt, std::nullopt, 640, std::nullopt}, std::nullopt}},
      {"a webcam movie that ended early: the first session of the webcam recorder, found by its id",
       R"({"recorders":[{"id":"participant-camera","type":"camera","sessions":[{"processTimeStartMs":5}]},)"
       R"({"id":"channel-4-webcam","type":"camera","sessions":[{"processTimeStartMs":1750,"processTimeEndMs":3150}]}]})",
       {std::nullopt, std::nullopt, std::nullopt, 1750}},
      {"a webcam recorder without a session, or with a start that is no number, gives none",
       R"({"recorders":[{"id":"channel-4-webcam","type":"camera","sessions":[{"processTimeStartMs":"1"}]}]})",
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

}  // namespace
}  // namespace korvane
