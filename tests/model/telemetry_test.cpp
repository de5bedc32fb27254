#include "model/telemetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "support/temp_dir.h"

namespace korvane {
namespace {

using Click = MouseClickEvent::ClickType;
using Key = KeystrokeEvent::KeyEventType;

std::vector<MouseMoveEvent> moves() {
  return {{1000.125, 1712345678901.234, 512, 384.5},
          {1016.5, 1712345678917.6, -20.25, 1e-3},
          {1033, 1712345678934, 4096.75, 0.1}};
}

// Numbers at the edges of the decimal and exponent forms and of the double range.
std::vector<MouseMoveEvent> edgeMoves() {
  return {{0.1, -0.0, 5e-324, std::numeric_limits<double>::max()},
          {1e21, 123456789012345680000.0, 1e-5, 0.0001},
          {1e15, 1e16, 2.5e-308, -1.7976931348623157e308},
          {999999999999999.9, 0.00012345, 1234567.0, -1e-7}};
}

std::vector<MouseClickEvent> clicks() {
  return {{{"command", "shift"}, "left", "arrow", 1200.5, Click::mouseDown, 1712345679101.5, 640, 360},
          {{"command", "shift"}, "left", "arrow", 1290.25, Click::mouseUp, 1712345679191.25, 640, 360},
          {{}, "right", "arrow", 1500, Click::mouseDown, 1712345679401, -5, 2000.5},
          {{}, "right", "arrow", 1600, Click::mouseUp, 1712345679501, -5, 2000.5}};
}

std::vector<KeystrokeEvent> keystrokes() {
  return {
      {{}, "a", false, 2000.5, Key::keyDown, 1712345679901.5},
      {{}, "a", true, 2500.5, Key::keyDown, 1712345680401.5},
      {{}, "a", false, 2600, Key::keyUp, 1712345680501},
      {{"control"}, "", false, 2700, Key::keyDown, 1712345680601},
      {{"option"}, "\"\\\t\n\x01\x1f/\xc3\xa9\xf0\x9f\x98\x80", false, 2800, Key::keyDown, 1712345680701}};
}

template <class Event>
void expectRoundTrip(const std::vector<Event>& events) {
  test::TempDir dir;
  const auto file = dir / Event::fileName;
  writeTelemetryFile(file, events);
  EXPECT_EQ(readTelemetryFile<Event>(file), events);

  // Compact, sorted keys: the same bytes as the document writer produces.
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), json::dump(json::arrayOf(events)));
  EXPECT_EQ(encodeTelemetry(events), bytes.str());
}

TEST(Telemetry, EveryFileRoundTripsAndMatchesTheDocumentWriter) {
  expectRoundTrip(moves());
  expectRoundTrip(edgeMoves());
  expectRoundTrip(clicks());
  expectRoundTrip(keystrokes());
  expectRoundTrip(std::vector<MouseMoveEvent>{});
  EXPECT_EQ(encodeTelemetry(std::vector<KeystrokeEvent>{}), "[]");
  // Whole numbers without a fraction part, and no "-0".
  EXPECT_EQ(encodeTelemetry(std::vector<MouseMoveEvent>{{1, 1712345678901, 982, -0.0}, {2.5, -4, 1e15, 0.1}}),
            R"([{"processTimeMs":1,"unixTimeMs":1712345678901,"x":982,"y":0},)"
            R"({"processTimeMs":2.5,"unixTimeMs":-4,"x":1e+15,"y":0.1}])");
  EXPECT_EQ(encodeTelemetry(std::vector<MouseClickEvent>{clicks()[2]}),
            R"([{"activeModifiers":[],"button":"right","cursorId":"arrow","processTimeMs":1500,)"
            R"("type":"mouseDown","unixTimeMs":1712345679401,"x":-5,"y":2000.5}])");
}

TEST(Telemetry, NumbersReadBackToTheSameDouble) {
  std::vector<MouseMoveEvent> events = edgeMoves();
  std::mt19937_64 random(7);
  while (events.size() < 5000) {
    double v[4];
    for (double& d : v) {
      do {
        const std::uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
    }
    events.push_back({v[0], v[1], v[2], v[3]});
  }
  const auto back = decodeTelemetry<MouseMoveEvent>(encodeTelemetry(events));
  ASSERT_EQ(back.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    for (auto member : {&MouseMoveEvent::processTimeMs, &MouseMoveEvent::unixTimeMs, &MouseMoveEvent::x,
                        &MouseMoveEvent::y}) {
      // Bit for bit, but that -0 is written as 0.
      const double a = events[i].*member == 0 ? 0.0 : events[i].*member, b = back[i].*member;
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i << ": " << a << " read back as " << b;
    }
  }
  // Whole numbers and exponents in a file read as doubles; keys not ours are passed over.
  const auto read = decodeTelemetry<KeystrokeEvent>(
      R"([{"unixTimeMs":17E2,"processTimeMs":3,"type":"keyUp","isARepeat":false,"character":"x",)"
      R"("extra":{"a":[1,{"b":[]}],"c":null},"activeModifiers":["shift"],"more":[[]],"activeModifiers":[]}])");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (KeystrokeEvent{{}, "x", false, 3, Key::keyUp, 1700}));
}

TEST(Telemetry, OneBadElementFailsTheWholeFileNamingIt) {
  const std::string move = R"({"processTimeMs":1,"unixTimeMs":2,"x":3,"y":4})";
  const std::string key =
      R"({"activeModifiers":[],"character":"a","isARepeat":false,"processTimeMs":1,"type":"keyDown","unixTimeMs":2})";
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    std::function<void(const std::string&)> decode;
    std::string text;
    std::string message;
  } cases[] = {
      {decodeTelemetry<KeystrokeEvent>, "[" + key + "," + replaced(key, "keyDown", "keyPress") + "]",
       "[1].type: unknown value \"keyPress\""},
      {decodeTelemetry<KeystrokeEvent>, "[" + key + "," + key + "," + replaced(key, "false", "\"no\"") + "]",
       "[2].isARepeat: expected boolean, found string"},
      {decodeTelemetry<KeystrokeEvent>, "[" + replaced(key, "[]", R"(["shift",2])") + "]",
       "[0].activeModifiers[1]: expected string, found integer"},
      {decodeTelemetry<KeystrokeEvent>, "[" + replaced(key, "[]", R"("shift")") + "]",
       "[0].activeModifiers: expected array, found string"},
      {decodeTelemetry<KeystrokeEvent>, "[" + replaced(key, R"("keyDown")", "1") + "]",
       "[0].type: expected string, found integer"},
      {decodeTelemetry<MouseMoveEvent>, "[" + move + "," + replaced(move, R"(,"y":4)", "") + "]",
       "[1].y: required key is missing"},
      {decodeTelemetry<MouseMoveEvent>, "[" + replaced(move, "\"x\":3", "\"x\":null") + "]",
       "[0].x: required key is null"},
      {decodeTelemetry<MouseMoveEvent>, "[" + replaced(move, "\"x\":3", R"("x":{"v":3})") + "]",
       "[0].x: expected number, found object"},
      {decodeTelemetry<MouseMoveEvent>, "[" + move + ",7]", "[1]: expected object, found integer"},
      {decodeTelemetry<MouseMoveEvent>, "[[" + move + "]]", "[0]: expected object, found array"},
      {decodeTelemetry<MouseMoveEvent>, move, "document: expected array, found object"},
      {decodeTelemetry<MouseClickEvent>,
       R"([{"activeModifiers":[],"button":"left","cursorId":"arrow","processTimeMs":1,"type":"mouseDrag",)"
       R"("unixTimeMs":2,"x":3,"y":4}])",
       "[0].type: unknown value \"mouseDrag\""},
      {decodeTelemetry<MouseClickEvent>, R"([{"activeModifiers":[],"button":"left"}])",
       "[0].cursorId: required key is missing"},
  };
  for (const auto& c : cases) {
    try {
      c.decode(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  for (const char* broken : {"", "[", "[{\"x\":1,}]", "[] []"}) {
    try {
      decodeTelemetry<MouseMoveEvent>(broken);
      ADD_FAILURE() << "accepted " << broken;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("document: not valid JSON", 0), 0u) << e.what();
    }
  }
}

TEST(Telemetry, MissingFileIsNoEventsAndOtherReadProblemsFail) {
  test::TempDir dir;
  EXPECT_TRUE(readTelemetryFile<MouseClickEvent>(dir / MouseClickEvent::fileName).empty());
  EXPECT_THROW(readTelemetryFile<MouseClickEvent>(dir.path()), json::DecodeError);
  std::ofstream(dir / KeystrokeEvent::fileName) << "";
  EXPECT_THROW(readTelemetryFile<KeystrokeEvent>(dir / KeystrokeEvent::fileName), json::DecodeError);
}

TEST(Telemetry, WritingRefusesWhatCannotBeReadBackAndKeepsTheOldFile) {
  test::TempDir dir;
  const auto file = dir / MouseMoveEvent::fileName;
  // Large enough to be written in several pieces.
  std::vector<MouseMoveEvent> events(40000, MouseMoveEvent{1.5, 2.5, 3.5, 4.5});
  writeTelemetryFile(file, events);
  const auto size = std::filesystem::file_size(file);

  events[31234].y = std::nan("");
  try {
    writeTelemetryFile(file, events);
    ADD_FAILURE() << "wrote NaN";
  } catch (const json::EncodeError& e) {
    EXPECT_STREQ(e.what(), "cannot write a non-finite number at [31234].y");
  }
  events[31234].y = -INFINITY;
  EXPECT_THROW(writeTelemetryFile(file, events), json::EncodeError);

  auto keys = keystrokes();
  keys[4].activeModifiers = {"shift", "\xff"};
  try {
    encodeTelemetry(keys);
    ADD_FAILURE() << "wrote invalid UTF-8";
  } catch (const json::EncodeError& e) {
    EXPECT_STREQ(e.what(), "cannot write text that is not UTF-8 at [4].activeModifiers[1]");
  }
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    keys[4].activeModifiers = {};
    keys[4].character = bad;
    EXPECT_THROW(encodeTelemetry(keys), json::EncodeError) << bad;
  }

  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(readTelemetryFile<MouseMoveEvent>(file).size(), 40000u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace korvane
