// Switching recorded clicks on and off, the captured area, transcribing and
// saving the transcript, and the room manifest record. What the markers and
// captions show at a time is tested with the render queries (tests/render)
// and, through the editor, in render_queries_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/room_manifest.h"
#include "editor_fixture.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "support/fake_recognizer.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

MouseClickEvent clickAt(double ms, double x, double y) {
  MouseClickEvent e;
  e.processTimeMs = ms;
  e.x = x;
  e.y = y;
  return e;
}

class ClickMarkersTest : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = test::openEditor(dir_.path()); }
  EditorState& state() { return *opened_->state; }

  // 2 s of recorded input from 5000 ms stretched over 10 s of video, captured
  // at (100, 50) with a size of 1000 × 500.
  void useGeometry() {
    EditorState& s = state();
    s.clock().setDuration(10);
    s.setTelemetryStart(5000);
    s.setTelemetryDuration(2000);
    s.setCaptureOriginX(100);
    s.setCaptureOriginY(50);
    s.setRecordingWidth(1000);
    s.setRecordingHeight(500);
  }

  TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(ClickMarkersTest, SwitchingClicksAndPositionsInARange) {
  EditorState& s = state();
  useGeometry();
  s.setMouseClicks({clickAt(5400, 600, 300), clickAt(5400, 200, 100), clickAt(5500, 1100, 50)});
  s.setHasUnsavedChanges(false);

  s.setClickEnabled(5400, false);
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_FALSE(s.clickMarkers()[0].isEnabled);
  EXPECT_FALSE(s.clickMarkers()[1].isEnabled) << "clicks at the same moment switch together";
  EXPECT_TRUE(s.clickPositions(0, 10) == (std::vector<PointD>{{1.0, 0.0}}));

  s.setHasUnsavedChanges(false);
  s.setClickEnabled(5400, true);
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_TRUE(s.clickMarkers()[0].isEnabled);
  s.setHasUnsavedChanges(false);
  s.setClickEnabled(5400, true);
  EXPECT_FALSE(s.hasUnsavedChanges()) << "switching on a click that is on changes nothing";

  // Both ends of the range count; the one outside the frame too.
  EXPECT_TRUE(s.clickPositions(2.0, 2.0) == (std::vector<PointD>{{0.5, 0.5}, {0.1, 0.1}}));
  EXPECT_TRUE(s.clickPositions(2.0, 2.5).size() == 3u);
  EXPECT_TRUE(s.clickPositions(2.01, 2.49).empty());

  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.clickMarkers()[0].isEnabled) << "each switch is an undo step";
}

TEST_F(ClickMarkersTest, TheLastDisplayRecorderGivesTheCapturedArea) {
  EditorState& s = state();
  const fs::path metadata = s.recordingDirectory() / "metadata.json";
  const struct {
    const char* name;
    const char* json;
    double x, y, width, height;  // after reading, from 0, 0, 1920 × 1080
  } cases[] = {
      {"two display recorders",
       R"({"recorders": [
            {"type": "display", "sessions": [{"bounds": {"x": 10, "y": 20, "width": 800, "height": 600}}]},
            {"type": "display", "sessions": [{"bounds": {"x": 1920, "y": 0, "width": 2560, "height": 1440}},
                                             {"bounds": {"x": 5, "y": 5, "width": 5, "height": 5}}]}]})",
       1920, 0, 2560, 1440},
      {"origin without a size",
       R"({"recorders": [{"type": "display", "sessions": [{"bounds": {"x": 100, "y": 50}}]}]})", 100, 50,
       1920, 1080},
      {"a later recorder of another type",
       R"({"recorders": [
            {"type": "display", "sessions": [{"bounds": {"x": 10, "y": 20, "width": 800, "height": 600}}]},
            {"type": "microphone", "sessions": [{"bounds": {"x": 1, "y": 2, "width": 3, "height": 4}}]}]})",
       10, 20, 800, 600},
      {"later display recorders without bounds or sessions",
       R"({"recorders": [
            {"type": "display", "sessions": [{"bounds": {"x": 10, "y": 20, "width": 800, "height": 600}}]},
            {"type": "display", "sessions": []},
            {"type": "display", "sessions": [{"bounds": "wide"}]},
            {"type": "display"}]})",
       10, 20, 800, 600},
      {"non-numbers and a zero size",
       R"({"recorders": [{"type": "display", "sessions": [{"bounds": {"x": "10", "y": null, "width": 0, "height": 600}}]}]})",
       0, 0, 1920, 1080},
      {"not JSON", "{\"recorders\": [", 0, 0, 1920, 1080},
      {"no recorders", R"({"sessions": []})", 0, 0, 1920, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.setCaptureOriginX(0);
    s.setCaptureOriginY(0);
    s.setRecordingWidth(1920);
    s.setRecordingHeight(1080);
    writeText(metadata, c.json);
    s.loadRecordingBounds();
    EXPECT_EQ(s.captureOriginX(), c.x);
    EXPECT_EQ(s.captureOriginY(), c.y);
    EXPECT_EQ(s.recordingWidth(), c.width);
    EXPECT_EQ(s.recordingHeight(), c.height);
  }
  fs::remove(metadata);
  s.setCaptureOriginX(7);
  s.loadRecordingBounds();
  EXPECT_EQ(s.captureOriginX(), 7) << "a missing file changes nothing";
}

TEST(RecordingGeometryTest, ReadWhenOpeningARecordingWithoutClicks) {
  TempDir dir;
  const fs::path rec = dir.path() / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 1.0);
  writeText(rec / "metadata.json", R"({"recorders": [{"type": "display",
      "sessions": [{"bounds": {"x": -1280, "y": 0, "width": 1280, "height": 1024}}]}]})");
  auto opened = test::openEditor(dir.path());
  EXPECT_TRUE(opened->state->mouseClicks().empty());
  EXPECT_EQ(opened->state->captureOriginX(), -1280);
  EXPECT_EQ(opened->state->recordingWidth(), 1280);
  EXPECT_EQ(opened->state->recordingHeight(), 1024);
}

// --- Transcript ---------------------------------------------------------------

TranscriptData transcript(std::vector<TranscriptSegment> segments) {
  TranscriptData t;
  t.engine = "test";
  t.language = "en-US";
  t.audioFile = "channel-3-microphone-0.m4a";
  t.segments = std::move(segments);
  return t;
}

class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = test::openEditor(dir_.path()); }
  EditorState& state() { return *opened_->state; }
  fs::path transcriptFile() const { return dir_.path() / "transcript.json"; }

  TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(TranscriptTest, SavingWritesTheFileAndReportsAFailure) {
  EditorState& s = state();
  EXPECT_TRUE(s.saveTranscript()) << "nothing to save is no failure";
  EXPECT_FALSE(fs::exists(transcriptFile()));

  const TranscriptData edited = transcript({{"edited", 0, 900, {}, {}}});
  s.transcriptEngine().setTranscript(edited);
  EXPECT_TRUE(s.saveTranscript());
  EXPECT_EQ(readTranscriptFile(transcriptFile()), edited);
  const std::string text = test::readText(transcriptFile());
  EXPECT_LT(text.find("\"engine\""), text.find("\"audioFile\"")) << "fields in record order, not sorted";
  EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";

  // A folder where the file should be: the write fails, and says so.
  fs::remove(transcriptFile());
  fs::create_directories(transcriptFile() / "in-the-way");
  test::LogCapture log;
  EXPECT_FALSE(s.saveTranscript());
  EXPECT_TRUE(log.contains("EditorState: failed to save transcript: "));
  EXPECT_TRUE(fs::is_directory(transcriptFile()));
}

TEST_F(TranscriptTest, ATranscriptionIsStartedOnTheMicrophoneAndSavedWhenItEnds) {
  EditorState& s = state();
  auto recognizer = std::make_shared<test::FakeRecognizer>();
  s.transcriptEngine().setRecognizer(recognizer);

  s.startTranscription();
  EXPECT_FALSE(s.transcriptEngine().isTranscribing()) << "no microphone recording";
  EXPECT_FALSE(s.transcriptEngine().error());

  const fs::path mic = dir_.path() / "recording" / "channel-3-microphone-0.m4a";
  s.setMicAudioURL(mic);
  s.startTranscription();
  EXPECT_TRUE(s.transcriptEngine().isTranscribing());
  ASSERT_TRUE(test::pumpUntil([&] { return recognizer->callCount() == 1; }));
  EXPECT_EQ(recognizer->call(0).file, mic);
  EXPECT_EQ(recognizer->call(0).locale, "en-US");
  EXPECT_FALSE(fs::exists(transcriptFile()));

  recognizer->answer(0, test::FakeRecognizer::words({"recognised."}));
  ASSERT_TRUE(test::pumpUntil([&] { return !s.transcriptEngine().isTranscribing(); }));
  ASSERT_TRUE(s.transcriptEngine().transcript());
  EXPECT_EQ(readTranscriptFile(transcriptFile()), s.transcriptEngine().transcript())
      << "saved as soon as it arrived";

  // A failed recognition keeps the saved transcript as it is.
  fs::remove(transcriptFile());
  s.startTranscription();
  recognizer->answer(1, std::string("recogniser failed"));
  ASSERT_TRUE(test::pumpUntil([&] { return !s.transcriptEngine().isTranscribing(); }));
  EXPECT_EQ(s.transcriptEngine().error(), "recogniser failed");
  EXPECT_FALSE(fs::exists(transcriptFile()));

  // A result that cannot be saved is said so.
  fs::create_directories(transcriptFile() / "in-the-way");
  s.startTranscription();
  recognizer->answer(2, test::FakeRecognizer::words({"again."}));
  ASSERT_TRUE(test::pumpUntil([&] { return !s.transcriptEngine().isTranscribing(); }));
  ASSERT_TRUE(s.transcriptEngine().error());
  EXPECT_TRUE(s.transcriptEngine().error()->starts_with("The transcript could not be saved: "))
      << *s.transcriptEngine().error();
}

TEST_F(TranscriptTest, ApplyingEditedSegmentsWritesThemOrChangesNothing) {
  EditorState& s = state();
  EXPECT_EQ(s.applyTranscriptSegments({{"x", 0, 1, {}, {}}}), std::nullopt) << "no transcript: nothing to do";
  EXPECT_FALSE(fs::exists(transcriptFile()));

  TranscriptData original = transcript({{"old text", 0, 900, {0, 1}, {}}});
  original.words = {{"old", 0, 400, 1}, {"text", 450, 900, 1}};
  s.transcriptEngine().setTranscript(original);
  s.setHasUnsavedChanges(false);

  // The file cannot be written: nothing changes.
  fs::create_directories(transcriptFile() / "in-the-way");
  const std::optional<std::string> error = s.applyTranscriptSegments({{"new words", 0, 900, {0, 1}, {}}});
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("The transcript could not be saved: ")) << *error;
  EXPECT_EQ(s.transcriptEngine().transcript(), original);
  EXPECT_FALSE(s.hasUnsavedChanges());

  fs::remove_all(transcriptFile());
  EXPECT_EQ(s.applyTranscriptSegments({{"new words", 0, 900, {0, 1}, {}}}), std::nullopt);
  TranscriptData expected = original;
  expected.segments[0].text = "new words";
  EXPECT_EQ(s.transcriptEngine().transcript(), expected) << "words, times and indices stay";
  EXPECT_EQ(readTranscriptFile(transcriptFile()), expected);
  EXPECT_TRUE(s.hasUnsavedChanges());
}

// --- Room manifest ------------------------------------------------------------

TEST(RoomManifestTest, DecodesTracksAndFailsAsAWhole) {
  using Track = RoomManifest::Track;
  const RoomManifest minimal = RoomManifest::decode(
      R"({"roomName": "standup", "tracks": [
            {"kind": "audio", "filename": "a.m4a", "participantName": "Ana", "source": "microphone"},
            {"kind": "video", "filename": "b.mp4", "participantName": "Ben", "source": "camera",
             "startedAtMs": null, "endedAtMs": 5000.5, "trackSid": "TR_1"}]})");
  EXPECT_EQ(minimal.tracks, (std::vector<Track>{{"audio", "a.m4a", "Ana", "microphone", {}, {}},
                                                {"video", "b.mp4", "Ben", "camera", {}, 5000.5}}));
  EXPECT_TRUE(RoomManifest::decode(R"({"tracks": []})").tracks.empty());

  const char* failing[] = {
      R"({})",
      R"({"tracks": null})",
      R"({"tracks": {}})",
      R"({"tracks": [{"kind": "audio", "filename": "a.m4a", "participantName": "Ana", "source": "mic"},
                     {"kind": "audio", "filename": "b.m4a", "source": "mic"}]})",
      R"({"tracks": [{"kind": "audio", "filename": "a.m4a", "participantName": null, "source": "mic"}]})",
      R"({"tracks": [{"kind": 1, "filename": "a.m4a", "participantName": "Ana", "source": "mic"}]})",
      R"({"tracks": [{"kind": "audio", "filename": "a.m4a", "participantName": "Ana", "source": "mic",
                      "startedAtMs": "soon"}]})",
      R"({"Tracks": []})",
      R"([1, 2])",
      R"({"tracks": [)",
  };
  for (const char* text : failing) EXPECT_THROW(RoomManifest::decode(text), json::DecodeError) << text;
}

TEST(InspectorSelectionTest, SameKindAndIdentifier) {
  const Uuid u = Uuid::generate();
  const Uuid v = Uuid::generate();
  EXPECT_EQ(InspectorSelection::micGainRegion(u), InspectorSelection::micGainRegion(u));
  EXPECT_NE(InspectorSelection::micGainRegion(u), InspectorSelection::systemGainRegion(u));
  EXPECT_NE(InspectorSelection::micGainRegion(u), InspectorSelection::micGainRegion(v));
  EXPECT_NE(InspectorSelection::zoomRegion(u), InspectorSelection::speedRegion(u));
  EXPECT_EQ(InspectorSelection(), InspectorSelection::of(InspectorSelection::Kind::none));
  EXPECT_NE(InspectorSelection(), InspectorSelection::of(InspectorSelection::Kind::background));
}

}  // namespace
}  // namespace korvane
