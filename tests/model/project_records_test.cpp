#include "model/project_records.h"

#include <gtest/gtest.h>

#include <string>

#include "model/auto_duck_json.h"

namespace korvane {
namespace {

using json::DecodeError;
using json::Json;

// Reads `input` as record T and writes it back.
template <class T>
Json rewrite(const char* input) {
  return T::fromJson(json::parse(input), "r").toJson();
}

TEST(ProjectRecords, OptionalMembersTakeDefaultsAndAreAlwaysWritten) {
  EXPECT_EQ(rewrite<ZoomRegionData>(
                R"({"id":"x","startTime":1,"endTime":2,"zoomScale":2,"focusX":0.25,"focusY":0.75})"),
            json::parse(R"({"id":"x","startTime":1.0,"endTime":2.0,"zoomScale":2.0,"focusX":0.25,
                            "focusY":0.75,"instantTransition":false})"));
  EXPECT_EQ(rewrite<CameraPositionData>(R"({"startTime":0,"endTime":3,"positionX":0.1,"positionY":0.9})"),
            json::parse(R"({"startTime":0.0,"endTime":3.0,"positionX":0.1,"positionY":0.9,
                            "opacity":1.0,"size":1.0,"shape":"square"})"));
  // A null optional counts as absent; an absent ducking setting is left out, never written as null.
  EXPECT_EQ(rewrite<CameraPositionData>(
                R"({"startTime":0,"endTime":3,"positionX":0,"positionY":0,"opacity":null,"shape":null})"),
            json::parse(R"({"startTime":0,"endTime":3,"positionX":0,"positionY":0,
                            "opacity":1.0,"size":1.0,"shape":"square"})"));
  const Json music = rewrite<MusicRegionData>(
      R"({"startTime":0,"endTime":3,"clipStartTime":0.5,"fileName":"bgmusic-1.m4a","fileBaseName":"Song",
          "volume":0.8,"fadeInDuration":0,"fadeOutDuration":1,"fileDuration":60,"autoDuck":null})");
  EXPECT_FALSE(music.contains("autoDuck"));
  EXPECT_EQ(music.size(), 9u);
}

TEST(ProjectRecords, AMusicRegionKeepsItsIdentifierWhenItHasOne) {
  const char* const members = R"("startTime":0,"endTime":3,"clipStartTime":0,"fileName":"a.m4a",
      "fileBaseName":"a","volume":1,"fadeInDuration":0,"fadeOutDuration":0,"fileDuration":3})";
  EXPECT_EQ(rewrite<MusicRegionData>(
                (std::string(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)") + members).c_str())["id"],
            "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  // Older files have none and other programs may put anything there: neither fails the record.
  for (const char* id : {"", R"("id":7,)", R"("id":null,)"}) {
    const Json music = rewrite<MusicRegionData>((std::string("{") + id + members).c_str());
    EXPECT_FALSE(music.contains("id")) << id;
  }
}

TEST(ProjectRecords, ValuesAreNotChecked) {
  // A zero speed, an end before its start and an unknown shape read unchanged.
  EXPECT_EQ(rewrite<SpeedRegionData>(R"({"startTime":5,"endTime":2,"speed":0})"),
            json::parse(R"({"startTime":5.0,"endTime":2.0,"speed":0.0})"));
  EXPECT_EQ(rewrite<CameraPositionData>(
                R"({"startTime":0,"endTime":1,"positionX":-4,"positionY":7,"shape":"hexagon"})")["shape"],
            "hexagon");
  // A zoom region's id is any text; what it means is the loader's business.
  EXPECT_EQ(rewrite<ZoomRegionData>(
                R"({"id":"not a uuid","startTime":0,"endTime":1,"zoomScale":1,"focusX":0,"focusY":0})")["id"],
            "not a uuid");
}

TEST(ProjectRecords, FailuresNameTheKey) {
  struct Case {
    Json (*read)(const char*);
    const char* input;
    const char* message;
  } cases[] = {
      {rewrite<TrimRegionData>, R"({"startTime":0})", "r.endTime: required key is missing"},
      {rewrite<ZoomRegionData>, R"({"id":7,"startTime":0,"endTime":1,"zoomScale":1,"focusX":0,"focusY":0})",
       "r.id: expected string, found integer"},
      {rewrite<ZoomRegionData>,
       R"({"id":"a","startTime":0,"endTime":1,"zoomScale":1,"focusX":0,"focusY":0,"instantTransition":1})",
       "r.instantTransition: expected boolean, found integer"},
      {rewrite<CameraPositionData>, R"({"startTime":0,"endTime":1,"positionX":0,"positionY":0,"size":"1"})",
       "r.size: expected number, found string"},
      {rewrite<AudioGainRegionData>, R"({"startTime":0,"endTime":1,"gain":null})",
       "r.gain: required key is null"},
      {rewrite<MusicRegionData>,
       R"({"startTime":0,"endTime":3,"clipStartTime":0,"fileName":"a","fileBaseName":"a","volume":1,
           "fadeInDuration":0,"fadeOutDuration":0,"fileDuration":3,"autoDuck":{"parent":{"kind":"music"},
           "threshold":0.05,"duckAmount":0.2,"attack":0.05,"release":0.3}})",
       "r.autoDuck.parent.id: required key is missing"},
      {rewrite<CodeTypingRegionData>,
       R"({"id":"a","startTime":0,"endTime":1,"parent":"canvas","sourceCode":"","language":"swift",
           "theme":"dark","x":0,"y":0,"width":1,"height":1,"typingSpeed":1,"burstVariance":0,"typoChance":0,
           "soundEnabled":true,"soundVolume":1,"showLineNumbers":true,"showTitleBar":true,"fontSize":14,
           "cornerRadius":8,"holdDuration":1,"fadeInDuration":0,"fadeOutDuration":0})",
       "r.titleText: required key is missing"},
      {rewrite<SpeedRegionData>, R"([])", "r: expected object, found array"},
  };
  for (const auto& c : cases) {
    try {
      c.read(c.input);
      ADD_FAILURE() << "accepted " << c.input;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DuckingJson, TrackReferencesAndSettings) {
  const Uuid regionId = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(toJson(AudioTrackRef::mic()), json::parse(R"({"kind":"mic"})"));
  EXPECT_EQ(toJson(AudioTrackRef::systemAudio()), json::parse(R"({"kind":"systemAudio"})"));
  EXPECT_EQ(toJson(AudioTrackRef::music(regionId)),
            json::parse(R"({"kind":"music","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"));

  for (const auto& ref :
       {AudioTrackRef::mic(), AudioTrackRef::systemAudio(), AudioTrackRef::music(regionId)}) {
    const AutoDuck duck{ref, 0.125, 0.3, 0.01, 1.5};
    EXPECT_EQ(autoDuckFromJson(json::parse(json::dump(toJson(duck))), "d"), duck);
  }

  // An id next to another kind is ignored; a lower-case id reads.
  EXPECT_EQ(audioTrackRefFromJson(json::parse(R"({"kind":"mic","id":"nonsense"})"), "p"),
            AudioTrackRef::mic());
  EXPECT_EQ(audioTrackRefFromJson(
                json::parse(R"({"kind":"music","id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})"), "p"),
            AudioTrackRef::music(regionId));

  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {R"({"kind":"music"})", "p.id: required key is missing"},
      {R"({"kind":"music","id":"12"})", "p.id: not a UUID: \"12\""},
      {R"({"kind":"Mic"})", "p.kind: unknown value \"Mic\""},
      {R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})", "p.kind: required key is missing"},
  };
  for (const auto& c : cases) {
    try {
      audioTrackRefFromJson(json::parse(c.input), "p");
      ADD_FAILURE() << "accepted " << c.input;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  try {
    autoDuckFromJson(
        json::parse(R"({"parent":{"kind":"mic"},"threshold":0.05,"duckAmount":0.2,"attack":0.05})"), "d");
    ADD_FAILURE() << "accepted a setting without release";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "d.release: required key is missing");
  }
}

}  // namespace
}  // namespace korvane
