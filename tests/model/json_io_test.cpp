#include "model/json_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "support/temp_dir.h"

namespace korvane::json {
namespace {

struct Inner {
  double value = 0;
  static Inner fromJson(const Json& j, const std::string& path) {
    ObjectReader r(j, path);
    return {r.required<double>("value")};
  }
};

enum class Kind { a, b };
std::optional<Kind> parseKind(std::string_view s) {
  if (s == "a") return Kind::a;
  if (s == "b") return Kind::b;
  return std::nullopt;
}

void readSample(const std::string& text) {
  const Json document = parse(text);
  ObjectReader r(document, "");
  r.required<std::int64_t>("count");
  r.required<std::vector<Inner>>("items");
  r.required("kind", EnumParser<Kind>{parseKind});
  r.optional<std::string>("note");
}

TEST(JsonRead, FailuresNameTheKeyPath) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"items":[],"kind":"a"})", "count: required key is missing"},
      {R"({"count":null,"items":[],"kind":"a"})", "count: required key is null"},
      {R"({"count":1.5,"items":[],"kind":"a"})", "count: expected an integer, found a fraction"},
      {R"({"count":"1","items":[],"kind":"a"})", "count: expected integer, found string"},
      {R"({"count":1,"items":[{"value":1},{}],"kind":"a"})", "items[1].value: required key is missing"},
      {R"({"count":1,"items":[{"value":true}],"kind":"a"})",
       "items[0].value: expected number, found boolean"},
      {R"({"count":1,"items":{},"kind":"a"})", "items: expected array, found object"},
      {R"({"count":1,"items":[],"kind":"c"})", "kind: unknown value \"c\""},
      {R"({"count":1,"items":[],"kind":"a","note":5})", "note: expected string, found integer"},
      {R"([1])", "document: expected object, found array"},
  };
  for (const auto& c : cases) {
    try {
      readSample(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_NO_THROW(readSample(R"({"count":3.0,"items":[{"value":2}],"kind":"b","note":null,"extra":1})"));
}

TEST(JsonRead, EveryLibraryErrorIsADecodeErrorSayingWhere) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"1e309", "at byte 5"},  // too large for a double: the library's out_of_range
      {R"({"a": [1, -1e400]})", "at byte 16"},
      {R"({"a": 1,})", "column 9"},  // syntax errors say where themselves
      {"", "column 1"},
  };
  for (const auto& c : cases) {
    for (const bool ordered : {false, true}) {
      try {
        if (ordered)
          parse<OrderedJson>(c.text);
        else
          parse(c.text);
        ADD_FAILURE() << "accepted " << c.text;
      } catch (const DecodeError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("document: not valid JSON (", 0), 0u) << message;
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
      }
    }
  }
}

TEST(JsonFiles, ReadsRegularFilesUpToTheLimitOnly) {
  test::TempDir dir;
  std::ofstream(dir / "ten.json") << "[1,2,3,45]";
  EXPECT_EQ(readRegularFile(dir / "ten.json", 10), "[1,2,3,45]");
  EXPECT_EQ(readFile(dir / "ten.json", 10).size(), 4u);
  try {
    readRegularFile(dir / "ten.json", 9);
    ADD_FAILURE() << "read past the limit";
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 9 bytes"), std::string::npos) << e.what();
  }
  std::ofstream(dir / "empty.json").flush();
  EXPECT_EQ(readRegularFile(dir / "empty.json").size(), 0u) << "an empty file is not missing";
}

TEST(JsonWrite, RefusesNonFiniteNumbersWithTheirPath) {
  Json j = {{"a", 1.0}, {"list", Json::array({1.0, std::nan("")})}};
  try {
    dump(j);
    ADD_FAILURE() << "wrote NaN";
  } catch (const EncodeError& e) {
    EXPECT_STREQ(e.what(), "cannot write a non-finite number at list[1]");
  }
  j["list"][1] = std::numeric_limits<double>::infinity();
  EXPECT_THROW(dump(j, 2), EncodeError);
  j["list"][1] = 0.1;
  EXPECT_EQ(dump(j), R"({"a":1.0,"list":[1.0,0.1]})");
}

TEST(JsonWrite, PlainNumbersWriteWholeValuesWithoutAFractionPart) {
  const auto n = [](double value) { return plainNumber<OrderedJson>(value); };
  const OrderedJson j = {{"b", n(982.0)},
                         {"a", n(-0.0)},
                         {"list", {n(-3.0), n(0.5), n(1e15 - 1), n(1e15), n(2.5e20), n(5e-324)}},
                         {"big", n(1712345678901.0)},
                         {"neg", n(-1712345678901.5)},
                         {"kept", 982.0}};
  EXPECT_EQ(dump(j), R"({"b":982,"a":0,"list":[-3,0.5,999999999999999,1e+15,2.5e+20,5e-324],)"
                     R"("big":1712345678901,"neg":-1712345678901.5,"kept":982.0})");
  EXPECT_THROW(dump(Json{{"x", plainNumber(std::nan(""))}}), EncodeError);
  EXPECT_THROW(dump(Json{{"x", plainNumber(-std::numeric_limits<double>::infinity())}}), EncodeError);
}

TEST(JsonFiles, AtomicWriteReplacesAndLeavesNoTemporaryFiles) {
  test::TempDir dir;
  const auto file = dir / "project.json";
  writeFileAtomically(file, "{\"a\":1}");
  writeFileAtomically(file, "{\"a\":2}");
  EXPECT_EQ(readFile(file)["a"], 2);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_THROW(writeFileAtomically(dir / "missing" / "x.json", "{}"), std::runtime_error);
  EXPECT_THROW(readFile(dir / "none.json"), DecodeError);
  std::ofstream(dir / "bad.json") << "{";
  EXPECT_THROW(readFile(dir / "bad.json"), DecodeError);
}

}  // namespace
}  // namespace korvane::json
