// The editor's render snapshot: its per-time queries answer exactly what the
// render queries answer for the same settings, a snapshot holds everything a
// frame needs, never changes after it was made, outlives the editor, and
// shares its big parts with other snapshots until their data changes. The
// query tables themselves are in tests/render.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/zoom_keyframes.h"
#include "editor_fixture.h"
#include "render/render_queries.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

MouseClickEvent click(double ms, double x, double y) {
  MouseClickEvent e;
  e.processTimeMs = ms;
  e.x = x;
  e.y = y;
  return e;
}

KeystrokeEvent key(double ms, std::string character, std::vector<std::string> modifiers) {
  KeystrokeEvent e;
  e.processTimeMs = ms;
  e.character = std::move(character);
  e.activeModifiers = std::move(modifiers);
  return e;
}

AnnotationModel annotation(std::string text, double start, double end, int lane) {
  AnnotationModel a(EditorAnnotationType::text, start, end, LayerParent::canvas, 0.3, 0.3, 0.25, 0.08);
  a.text = std::move(text);
  a.lane = lane;
  return a;
}

template <class Region>
Region span(double start, double end) {
  Region r;
  r.startTime = start;
  r.endTime = end;
  return r;
}

// Settings with something for every query: trims and speed, a zoom, camera
// positions that change shape, pointer moves with rests between them, clicks
// (one outside the captured area, one switched off), keys, annotations on
// three lanes, code typing and captions. Recorded milliseconds 1000…13000
// are timeline seconds 0…12.
struct Scene {
  CanvasSettings canvas;
  CursorSettings cursor;
  WebcamSettings webcam;
  TimelineRegions regions;
  RecordedInput input;
  double duration = 12;
  SizeD webcamNaturalSize{1280, 720};
  TranscriptData transcript;
  render::TypingScheduleMap schedules;

  Scene() {
    canvas.recordingZoom = 1.4;
    cursor.showKeystrokes = true;
    cursor.disabledClickTimes = {8000};
    webcam.webcamPositionX = 0.8;
    webcam.webcamPositionY = 0.2;
    webcam.webcamShape = "original";
    webcam.webcamZoom = 1.5;

    regions.trimRegions = {span<TrimRegionModel>(2, 3)};
    SpeedRegionModel fast = span<SpeedRegionModel>(4, 6);
    fast.speed = 2;
    regions.speedRegions = {fast};
    ZoomRegionModel zoom = span<ZoomRegionModel>(6, 9);
    zoom.zoomScale = 2;
    zoom.focusX = 0.3;
    zoom.focusY = 0.4;
    regions.zoomRegions = {zoom};
    CameraPositionModel tall = span<CameraPositionModel>(1, 3);
    tall.shape = "vertical";
    tall.positionX = 0.1;
    CameraPositionModel wide = span<CameraPositionModel>(5, 7);
    wide.shape = "horizontal";
    wide.opacity = 0.5;
    wide.size = 1.5;
    regions.cameraPositions = {tall, wide};
    regions.annotations = {annotation("a", 0, 5, 0), annotation("b", 1, 3, 2), annotation("c", 2, 4, 1)};
    regions.codeTypingRegions = {span<CodeTypingRegionModel>(8, 10), span<CodeTypingRegionModel>(9, 11)};

    input.telemetryStart = 1000;
    input.telemetryDuration = 12000;
    input.captureOriginX = 100;
    input.captureOriginY = 50;
    input.recordingWidth = 1000;
    input.recordingHeight = 500;
    for (double t : {0.5, 1.0, 4.5, 5.0, 9.0}) input.mouseMoves.push_back({1000 + t * 1000, 0, 0, 0});
    input.mouseClicks = {click(2000, 600, 300), click(6000, 2100, 50), click(8000, 300, 100)};
    input.keystrokes = {key(3000, "a", {"command"}), key(3500, "b", {})};

    transcript.segments = {{"hello", 500, 2500, {}, {}}, {"world", 7000, 9000, {}, "S1"}};
    schedules[regions.codeTypingRegions[0].id] = {{0.0, 1, {}}, {0.5, 2, {}}};
  }

  void applyTo(EditorState& s) const {
    s.setCanvas(canvas);
    s.setCursor(cursor);
    s.setWebcam(webcam);
    s.setRegions(regions);
    s.setRecordedInput(input);
    s.clock().setDuration(duration);
    s.setWebcamNaturalSize(webcamNaturalSize);
    s.transcriptEngine().setTranscript(transcript);
    s.setCodeTypingSchedules(schedules);
    s.rebuildZoomKeyframes();
  }

  // The same settings as a snapshot made by hand.
  render::RenderState snapshot() const {
    render::RenderState r;
    r.canvas = canvas;
    r.cursor = cursor;
    r.webcam = webcam;
    r.regions = regions;
    r.recordedInput = std::make_shared<const RecordedInput>(input);
    r.duration = duration;
    r.webcamNaturalSize = webcamNaturalSize;
    r.transcript = std::make_shared<const TranscriptData>(transcript);
    r.codeTypingSchedules = std::make_shared<const render::TypingScheduleMap>(schedules);
    buildZoomKeyframes(regions.zoomRegions, r.screenTransform);
    return r;
  }
};

class EditorRenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = test::openEditor(dir_.path()); }
  EditorState& state() { return *opened_->state; }

  TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(EditorRenderStateTest, EditorQueriesAnswerWhatTheRenderQueriesAnswer) {
  EditorState& s = state();
  const Scene scene;
  scene.applyTo(s);
  const render::RenderState r = scene.snapshot();

  // The scene reaches past the neutral answers.
  EXPECT_EQ(s.cursorOpacity(3), 0.0);
  EXPECT_EQ(s.activeClicks(1.2, 0.5).size(), 1u);
  EXPECT_EQ(s.recentKeystrokeText(2.7), "Super+A b");
  EXPECT_EQ(s.cameraEffectiveShape(6), "horizontal");
  EXPECT_EQ(s.clickMarkers().size(), 3u);
  EXPECT_EQ(s.currentTranscriptText(7), "world");

  for (int step = -20; step <= 260; ++step) {
    const double t = step * 0.05;
    SCOPED_TRACE(t);
    s.clock().setCurrentTime(t);
    EXPECT_EQ(s.isTimeTrimmed(t), render::isTimeTrimmed(r, t));
    EXPECT_EQ(s.speedAt(t), render::speedAt(r, t));
    EXPECT_EQ(s.currentScreenTransform(), render::screenTransformAt(r, t));
    EXPECT_EQ(s.cameraState(t), render::cameraState(r, t));
    EXPECT_EQ(s.cameraEffectiveShape(t), render::cameraEffectiveShape(r, t));
    EXPECT_EQ(s.cameraRectSize(t, 100), render::cameraRectSize(r, t, 100));
    EXPECT_EQ(s.cursorOpacity(t), render::cursorOpacity(r, t));
    EXPECT_EQ(s.activeClicks(t, 0.5), render::activeClicks(r, t, 0.5));
    EXPECT_EQ(s.clickPositions(t, t + 1), render::clickPositions(r, t, t + 1));
    EXPECT_EQ(s.visibleCodeTypingRegions(), render::visibleCodeTypingRegions(r, t));
    EXPECT_EQ(s.visibleAnnotations(), render::visibleAnnotations(r, t));
    EXPECT_EQ(s.recentKeystrokeText(t), render::recentKeystrokeText(r, t));
    EXPECT_EQ(s.currentTranscriptText(t), render::transcriptTextAt(r, t));
    const TranscriptSegment* segment = render::transcriptSegmentAt(r, t);
    EXPECT_EQ(s.currentTranscriptSegment(), segment ? std::optional(*segment) : std::nullopt);
  }
  EXPECT_EQ(s.clickMarkers(), render::clickMarkers(r));
  EXPECT_EQ(s.resolveShape("original", 90), render::resolveShape(r, "original", 90));
  EXPECT_EQ(s.webcamFocusMargins(), render::webcamFocusMargins(r));
  for (double value : {-1.0, 0.0, 0.3, 0.5, 0.9, 2.0}) {
    EXPECT_EQ(s.clampedWebcamFocusX(value), render::clampedWebcamFocusX(r, value));
    EXPECT_EQ(s.clampedWebcamFocusY(value), render::clampedWebcamFocusY(r, value));
    EXPECT_EQ(s.clampedRecordingOffsetX(value), render::clampedRecordingOffsetX(r, value));
    EXPECT_EQ(s.clampedRecordingOffsetY(value), render::clampedRecordingOffsetY(r, value));
  }
}

TEST_F(EditorRenderStateTest, SnapshotHoldsWhatAFrameAndTheMixNeed) {
  EditorState& s = state();
  const Scene scene;
  scene.applyTo(s);
  const fs::path rec = dir_.path() / "recording";
  s.setVideoURL(rec / "channel-2-display-0.mov");
  s.setMicAudioURL(rec / "channel-3-microphone-0.m4a");
  s.setWebcamURL(rec / "channel-4-webcam-0.mov");
  s.setBgMusicURL(dir_.path() / "bgmusic-1.m4a");
  s.setWebcamStartOffsetSec(0.4);
  s.setMicVolume(0.7);
  s.setShowTranscript(true);
  s.setAutoDuckEnvelopes({{AudioTrackRef::mic(), {1.0f, 0.5f}}});
  s.setCodeTypingDisplayCode({{scene.regions.codeTypingRegions[0].id, "let x"}});

  const std::shared_ptr<const render::RenderState> r = s.makeRenderState();
  EXPECT_EQ(r->canvas, s.canvas());
  EXPECT_EQ(r->cursor, s.cursor());
  EXPECT_EQ(r->captionStyle, s.captionStyle());
  EXPECT_EQ(r->webcam, s.webcam());
  EXPECT_EQ(r->audioMix, s.audioMix());
  EXPECT_EQ(r->regions, s.regions());
  EXPECT_EQ(*r->recordedInput, s.recordedInput());
  EXPECT_EQ(r->screenTransform.keyframes(), s.screenTransform().keyframes());
  EXPECT_EQ(*r->codeTypingSchedules, s.codeTypingSchedules());
  EXPECT_EQ(*r->codeTypingDisplayCode, s.codeTypingDisplayCode());
  EXPECT_EQ(*r->autoDuckEnvelopes, s.autoDuckEnvelopes());
  EXPECT_EQ(*r->transcript, scene.transcript);
  EXPECT_EQ(r->duration, 12);
  EXPECT_EQ(r->webcamStartOffsetSec, 0.4);
  EXPECT_EQ(r->webcamNaturalSize, (SizeD{1280, 720}));
  EXPECT_EQ(r->media,
            (render::MediaFiles{rec / "channel-2-display-0.mov", rec / "channel-3-microphone-0.m4a",
                                std::nullopt, s.effectiveWebcamURL(), dir_.path() / "bgmusic-1.m4a"}));
  EXPECT_EQ(r->media.webcam, rec / "channel-4-webcam-0.mov") << "no filter: the recording itself";
  EXPECT_EQ(r->sessionDirectory, s.sessionDirectory());
}

TEST_F(EditorRenderStateTest, SnapshotIsUnchangedByLaterEditsAndOutlivesTheEditor) {
  EditorState& s = state();
  const Scene scene;
  scene.applyTo(s);
  const std::shared_ptr<const render::RenderState> before = s.makeRenderState();
  const render::RenderState expected = scene.snapshot();
  const auto answers = [](const render::RenderState& r) {
    std::vector<std::string> lines;
    for (int step = 0; step <= 48; ++step) {
      const double t = step * 0.25;
      const AnimatableTransform zoom = render::screenTransformAt(r, t);
      const render::CameraState camera = render::cameraState(r, t);
      lines.push_back(std::to_string(render::isTimeTrimmed(r, t)) + std::to_string(render::speedAt(r, t)) +
                      std::to_string(zoom.scale) + std::to_string(camera.x) +
                      std::to_string(render::cursorOpacity(r, t)) +
                      std::to_string(render::activeClicks(r, t, 0.5).size()) +
                      std::to_string(render::visibleAnnotations(r, t).size()) +
                      render::recentKeystrokeText(r, t).value_or("-") +
                      render::transcriptTextAt(r, t).value_or("-"));
    }
    return lines;
  };
  const std::vector<std::string> answered = answers(*before);
  ASSERT_EQ(answered, answers(expected));

  // Every kind of edit, each through the editor's own operations.
  s.setBackgroundPadding(0.2);
  s.setWebcamShape("square");
  s.setShowKeystrokes(false);
  s.setDisabledClickTimes({});
  s.addZoomRegion(1);
  s.addTrimRegion(5, 6);
  s.addSpeedRegion(8, 0.5);
  s.removeAnnotation(s.annotations()[0].id);
  s.setCameraPositions({});
  s.setMouseMoves({});
  s.setMouseClicks({click(1500, 100, 50)});
  s.setKeystrokes({});
  s.setTelemetryDuration(6000);
  s.clock().setDuration(20);
  s.setWebcamNaturalSize({100, 100});
  s.setCodeTypingSchedules({});
  s.transcriptEngine().setTranscript(std::nullopt);

  EXPECT_EQ(before->canvas, expected.canvas);
  EXPECT_EQ(before->cursor, expected.cursor);
  EXPECT_EQ(before->webcam, expected.webcam);
  EXPECT_EQ(before->regions, expected.regions);
  EXPECT_EQ(*before->recordedInput, *expected.recordedInput);
  EXPECT_EQ(*before->transcript, *expected.transcript);
  EXPECT_EQ(*before->codeTypingSchedules, *expected.codeTypingSchedules);
  EXPECT_EQ(before->duration, expected.duration);
  EXPECT_EQ(before->webcamNaturalSize, expected.webcamNaturalSize);
  EXPECT_EQ(answers(*before), answered);

  const std::shared_ptr<const render::RenderState> after = s.makeRenderState();
  EXPECT_NE(answers(*after), answered) << "a new snapshot shows the edits";
  EXPECT_EQ(after->regions, s.regions());

  // The window closes while an export still draws from its snapshot.
  opened_.reset();
  EXPECT_EQ(answers(*before), answered);
  EXPECT_EQ(*before->recordedInput, *expected.recordedInput);
}

TEST_F(EditorRenderStateTest, SnapshotsShareTheirBigPartsUntilTheyChange) {
  EditorState& s = state();
  const Scene scene;
  scene.applyTo(s);
  const std::shared_ptr<const render::RenderState> first = s.makeRenderState();
  EXPECT_EQ(s.makeRenderState(), first) << "nothing changed: the same snapshot";

  // Playing, selecting and view changes are not part of a frame.
  s.clock().setCurrentTime(4);
  s.clock().setIsPlaying(true);
  s.select(InspectorSelection::zoomRegion(s.zoomRegions()[0].id));
  s.setTimelineHeaderWidth(140);
  s.setHasUnsavedChanges(false);
  EXPECT_EQ(s.makeRenderState(), first);

  // A setting makes a new snapshot that shares the recorded input, the
  // schedules and the transcript with the old one.
  s.setBackgroundPadding(0.2);
  const std::shared_ptr<const render::RenderState> padded = s.makeRenderState();
  EXPECT_NE(padded, first);
  EXPECT_EQ(padded->canvas.backgroundPadding, 0.2);
  EXPECT_EQ(first->canvas.backgroundPadding, CanvasSettings{}.backgroundPadding);
  EXPECT_EQ(padded->recordedInput, first->recordedInput);
  EXPECT_EQ(padded->codeTypingSchedules, first->codeTypingSchedules);
  EXPECT_EQ(padded->transcript, first->transcript);
  EXPECT_EQ(padded->autoDuckEnvelopes, first->autoDuckEnvelopes);

  // Each shared part is renewed when its own data changes, and only then.
  s.setCaptureOriginX(7);
  const std::shared_ptr<const render::RenderState> moved = s.makeRenderState();
  EXPECT_NE(moved->recordedInput, padded->recordedInput);
  EXPECT_EQ(moved->recordedInput->captureOriginX, 7);
  EXPECT_EQ(moved->recordedInput->mouseMoves, scene.input.mouseMoves);
  EXPECT_EQ(moved->transcript, padded->transcript);

  s.setCodeTypingSchedules({});
  const std::shared_ptr<const render::RenderState> retyped = s.makeRenderState();
  EXPECT_TRUE(retyped->codeTypingSchedules->empty());
  EXPECT_EQ(retyped->recordedInput, moved->recordedInput);

  TranscriptData other = scene.transcript;
  other.segments.pop_back();
  s.transcriptEngine().setTranscript(other);
  const std::shared_ptr<const render::RenderState> recaptioned = s.makeRenderState();
  EXPECT_EQ(*recaptioned->transcript, other);
  EXPECT_EQ(recaptioned->codeTypingSchedules, retyped->codeTypingSchedules);
  s.transcriptEngine().setTranscript(std::nullopt);
  EXPECT_EQ(s.makeRenderState()->transcript, nullptr);

  // A rebuilt zoom reaches the next snapshot.
  s.setZoomRegions({});
  s.rebuildZoomKeyframes();
  EXPECT_EQ(s.makeRenderState()->screenTransform.keyframes().size(), 1u);
  EXPECT_EQ(recaptioned->screenTransform.keyframes().size(), 5u) << "the rest and the region's four";
}

}  // namespace
}  // namespace korvane
