// The preview's render thread on real movies written by the test: a preview
// frame against the export's frame of the same project, size and time; the
// webcam before and after its start offset; decoding in step with the
// playhead and seeks to the exact frame. And the preview bound to an open
// editor: the webcam drag with its undo step and the presses beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "editor/editor_fixture.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/video_reader.h"
#include "preview/preview_renderer.h"
#include "render/frame_render_step.h"
#include "render/wallpaper_presets.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "ui/preview/preview_controller.h"

namespace korvane::preview {
namespace {

using render::RenderState;

constexpr int kFps = 30;

// The largest difference of any channel between two pictures of one size.
int maxDifference(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return 255;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    for (int x = 0; x < a.width() * 4; ++x) worst = std::max(worst, std::abs(int(p[x]) - int(q[x])));
  }
  return worst;
}

// The mean difference of the channels of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size() || a.isNull()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    for (int x = 0; x < a.width() * 4; ++x) sum += std::abs(int(p[x]) - int(q[x]));
  }
  return sum / (4.0 * a.width() * a.height());
}

class PreviewRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::MovieSpec screen;
    screen.width = 320;
    screen.height = 180;
    screen.frameRate = kFps;
    screen.frames = 2 * kFps;
    ASSERT_EQ(test::writeIndexedMovie(*dir_ / "screen.mp4", screen), "");
    test::MovieSpec cam = screen;
    cam.width = 160;
    cam.height = 120;
    ASSERT_EQ(test::writeIndexedMovie(*dir_ / "webcam.mp4", cam), "");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Everything on: a wallpaper of more than two stops, padding, corners,
  // shadow, webcam, an annotation and a click effect.
  static RenderState project() {
    RenderState state;
    state.duration = 2.0;
    state.media.video = *dir_ / "screen.mp4";
    state.media.webcam = *dir_ / "webcam.mp4";
    state.sessionDirectory = dir_->path();
    state.canvas.aspectRatio = AspectRatioOption::sixteenByNine;
    state.canvas.backgroundType = "wallpaper";
    for (const render::WallpaperPreset& preset : render::wallpaperPresets())
      if (preset.colors.size() >= 3) {
        state.canvas.wallpaperPresetID = preset.id;
        break;
      }
    state.canvas.backgroundPadding = 0.08;
    state.canvas.windowCornerRadius = 12.0;
    state.canvas.shadowIntensity = 0.6;
    state.webcam.showWebcam = true;
    state.webcam.webcamSize = 0.3;
    AnnotationModel note(EditorAnnotationType::rectangle, 0.0, 2.0, LayerParent::video, 0.1, 0.1, 0.3, 0.3);
    note.fillColorHex = "#3366CC80";
    state.regions.annotations = {note};
    RecordedInput input;
    MouseClickEvent click;
    click.processTimeMs = 900;
    click.x = 160;
    click.y = 90;
    input.mouseClicks = {click};
    input.telemetryDuration = 2000.0;
    input.recordingWidth = 320;
    input.recordingHeight = 180;
    state.recordedInput = std::make_shared<const RecordedInput>(input);
    state.cursor.clickEffect = "ripple";
    state.cursor.showCursor = false;
    return state;
  }

  // The export's frame: the movie read from its start, the picture shown at
  // the time, drawn by the render step at `size`.
  static QImage exportFrame(const RenderState& state, double time, QSize size, double previewScreenWidth) {
    auto reader = media::VideoReader::open(*state.media.video);
    EXPECT_TRUE(reader.ok());
    media::VideoFrame frame;
    media::VideoFrame shown;
    while (reader->read(frame).value() && frame.time.seconds() <= time) shown = frame;
    auto webcam = media::FrameGrabber::open(*state.media.webcam);
    EXPECT_TRUE(webcam.ok());
    render::FrameRenderSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.previewScreenWidth = previewScreenWidth;
    render::FrameRenderSources sources;
    sources.webcam = &webcam.value();
    sources.webcamDuration = 2.0;
    render::FrameRenderStep step;
    return step.render(state, media::ImageView::of(shown), time, std::nullopt, settings, sources).frame;
  }

  static std::shared_ptr<const PreviewRenderer::Frame> frameAt(PreviewRenderer& renderer,
                                                               const RenderState& state, double time,
                                                               bool playing = false, SizeD view = {640, 400},
                                                               double pixelRatio = 1.0) {
    return renderer.waitForFrame(
        renderer.update(std::make_shared<const RenderState>(state), view, time, playing, pixelRatio));
  }

  static test::TempDir* dir_;
};

test::TempDir* PreviewRendererTest::dir_ = nullptr;

TEST_F(PreviewRendererTest, APreviewFrameMatchesTheExportFrameOfTheSameSizeAndTime) {
  const RenderState state = project();
  PreviewRenderer renderer;
  for (const double time : {0.5, 1.0}) {  // the click's ring shows at 1.0
    SCOPED_TRACE(time);
    const auto frame = frameAt(renderer, state, time);
    ASSERT_TRUE(frame->error.empty()) << frame->error;
    ASSERT_FALSE(frame->image.isNull());
    EXPECT_EQ(frame->image.size(), frame->layers.framePixels.size());
    EXPECT_EQ(frame->layers.framePixels, QRect(0, 20, 640, 360));  // letterboxed in the view
    const QImage exported = exportFrame(state, time, frame->image.size(), frame->layers.screenWidth());
    EXPECT_LE(maxDifference(frame->image, exported), 3);
  }
}

// On a HiDPI screen (two device pixels to the point) the frame is drawn at the screen's own
// pixels: twice the size, marked so, and the export's frame of that size, with lengths set in
// points as large on the screen as at one pixel to the point.
TEST_F(PreviewRendererTest, OnAHiDpiScreenTheFrameHasTheScreensPixels) {
  const RenderState state = project();
  PreviewRenderer renderer;
  const auto plain = frameAt(renderer, state, 1.0);
  const auto sharp = frameAt(renderer, state, 1.0, false, {640, 400}, 2.0);
  ASSERT_TRUE(sharp->error.empty()) << sharp->error;
  EXPECT_EQ(sharp->layers.framePixels, QRect(0, 20, 640, 360)) << "the same place in the view";
  EXPECT_EQ(sharp->image.size(), QSize(1280, 720));
  EXPECT_EQ(sharp->image.devicePixelRatio(), 2.0);
  EXPECT_EQ(sharp->layers.screenWidth(), plain->layers.screenWidth());
  EXPECT_LE(
      maxDifference(sharp->image, exportFrame(state, 1.0, QSize(1280, 720), sharp->layers.screenWidth())), 3);
  // Scaled down, it is the frame drawn at one pixel to the point, give or take the edges.
  const QImage down = sharp->image.scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(plain->image.format());
  EXPECT_LE(meanDifference(down, plain->image), 2.0);
}

TEST_F(PreviewRendererTest, TheWebcamIsHiddenBeforeItsStartOffset) {
  RenderState state = project();
  state.regions.annotations.clear();
  state.webcamStartOffsetSec = 0.5;
  RenderState without = state;
  without.webcam.showWebcam = false;
  PreviewRenderer renderer;
  PreviewRenderer plain;

  const auto before = frameAt(renderer, state, 0.4);
  EXPECT_FALSE(before->layers.webcam.visible);
  EXPECT_EQ(maxDifference(before->image, frameAt(plain, without, 0.4)->image), 0);

  const auto after = frameAt(renderer, state, 0.8);
  EXPECT_TRUE(after->layers.webcam.visible);
  ASSERT_TRUE(after->layers.webcam.sourceTime);
  EXPECT_NEAR(*after->layers.webcam.sourceTime, 0.3, 1e-9);
  EXPECT_GT(maxDifference(after->image, frameAt(plain, without, 0.8)->image), 50);
}

TEST_F(PreviewRendererTest, DecodingFollowsThePlayheadAndASeekShowsTheExactFrame) {
  const RenderState state = project();
  std::mutex mutex;  // the frames shown, kept from the render thread
  std::vector<std::shared_ptr<const PreviewRenderer::Frame>> shown;
  PreviewRenderer renderer;
  const auto frameTime = [](int index) { return (index + 0.5) / kFps; };
  frameAt(renderer, state, frameTime(15));
  const PreviewRenderer::Statistics start = renderer.statistics();
  // Playing on frame by frame decodes onwards without repositioning.
  for (int i = 16; i < 40; ++i) {
    const auto frame = frameAt(renderer, state, frameTime(i), true);
    ASSERT_TRUE(frame->screenFrameTime);
    EXPECT_NEAR(*frame->screenFrameTime, double(i) / kFps, 1e-6);
  }
  EXPECT_EQ(renderer.statistics().screenSeeks, start.screenSeeks);
  EXPECT_EQ(renderer.statistics().webcamSeeks, start.webcamSeeks);

  // A jump back (a seek, or a webcam more than 0.2 s off) shows the exact
  // frames again: both decoders reposition, or go on from decoders that the
  // pause before left standing at the key frame.
  const auto back = frameAt(renderer, state, frameTime(30), false);
  EXPECT_NEAR(*back->screenFrameTime, 30.0 / kFps, 1e-6);
  const auto ahead = frameAt(renderer, state, frameTime(55), false);
  EXPECT_NEAR(*ahead->screenFrameTime, 55.0 / kFps, 1e-6);

  // A jump back past a key frame shows that key frame's picture at once,
  // then the exact frame, which alone answers the request (only the exact
  // frame when a decoder standing at the key frame goes on to it).
  QObject::connect(
      &renderer, &PreviewRenderer::frameReady, &renderer,
      [&] {
        std::lock_guard lock(mutex);
        shown.push_back(renderer.latestFrame());
      },
      Qt::DirectConnection);
  const auto exact = frameAt(renderer, state, frameTime(20), false);
  EXPECT_TRUE(exact->exact);
  EXPECT_NEAR(*exact->screenFrameTime, 20.0 / kFps, 1e-6);
  frameAt(renderer, state, frameTime(20), false);  // all frames of the jump are out once this one is
  std::lock_guard lock(mutex);
  std::erase_if(shown, [&](const auto& frame) { return frame->request != exact->request; });
  ASSERT_GE(shown.size(), 1u);
  ASSERT_LE(shown.size(), 2u);
  if (shown.size() == 2) {
    EXPECT_FALSE(shown[0]->exact);
    ASSERT_TRUE(shown[0]->screenFrameTime);
    EXPECT_NEAR(*shown[0]->screenFrameTime, 0.0, 1e-6);  // the key frame before
    EXPECT_FALSE(shown[0]->image.isNull());
  }
  EXPECT_EQ(shown.back(), exact);
}

// While playing, the frame after the one asked for is drawn before it is
// asked for and answers the request that comes at its time, or a little off
// it: a frame of the screen picture of its own time (the request's, when the
// requests come on the frames' starts), the same as drawn when asked
// (nothing moves the zoom here, so no motion blur tells them apart). A
// request far from it, another snapshot, or a pause is drawn afresh.
TEST_F(PreviewRendererTest, WhilePlayingTheNextFrameIsDrawnBeforeItIsAskedFor) {
  const auto snapshot = std::make_shared<const RenderState>(project());
  const SizeD view{640, 400};
  PreviewRenderer renderer;
  PreviewRenderer fresh;
  // The player's ticks wander: every fourth one comes 4 ms early.
  const auto onTime = [](int index) { return index % 4 != 0; };
  const auto tick = [&](int index) { return index / double(kFps) - (onTime(index) ? 0.0 : 0.004); };
  // Asks for `time`; gives the frame and whether it was drawn ahead.
  const auto ask = [&](std::shared_ptr<const RenderState> state, double time, bool playing) {
    const std::uint64_t before = renderer.statistics().framesShownAhead;
    auto frame = renderer.waitForFrame(renderer.update(std::move(state), view, time, playing));
    return std::pair{frame, renderer.statistics().framesShownAhead - before};
  };
  const auto drawnAhead = [&](std::uint64_t count) {
    while (renderer.statistics().framesDrawnAhead < count) std::this_thread::yield();
  };

  ask(snapshot, tick(4), true);
  ask(snapshot, tick(5), true);
  const int seeks = renderer.statistics().screenSeeks;
  for (int i = 6; i < 40; ++i) {
    SCOPED_TRACE(i);
    drawnAhead(static_cast<std::uint64_t>(i - 5));
    const auto [frame, ahead] = ask(snapshot, tick(i), true);
    EXPECT_EQ(ahead, 1u);
    ASSERT_TRUE(frame->screenFrameTime);
    EXPECT_NEAR(*frame->screenFrameTime, std::floor(frame->time * kFps + 1e-6) / kFps, 1e-9);
    if (onTime(i) && onTime(i - 1) && onTime(i - 2)) {
      EXPECT_NEAR(*frame->screenFrameTime, tick(i), 1e-9);
    }
    const auto asked = fresh.waitForFrame(fresh.update(snapshot, view, frame->time, false));
    EXPECT_EQ(maxDifference(frame->image, asked->image), 0);
  }
  EXPECT_EQ(renderer.statistics().screenSeeks, seeks);

  drawnAhead(34);
  EXPECT_EQ(ask(snapshot, tick(50), true).second, 0u);
  drawnAhead(34);  // the step to it is too long to go on from
  EXPECT_EQ(ask(snapshot, tick(51), true).second, 0u);
  drawnAhead(35);
  auto other = std::make_shared<RenderState>(project());
  other->canvas.backgroundPadding = 0.2;
  EXPECT_EQ(ask(other, tick(52), true).second, 0u);
  drawnAhead(36);
  const auto [paused, ahead] = ask(other, tick(53), false);
  EXPECT_EQ(ahead, 0u);
  EXPECT_NEAR(*paused->screenFrameTime, 53.0 / kFps, 1e-6);
}

// Played in the editor, the playhead's ticks after the first two are
// answered by the frames drawn ahead of them: the snapshot stays the same
// from tick to tick.
TEST(PreviewPlaying, TheEditorsTicksAreAnsweredByFramesDrawnAhead) {
  test::TempDir dir;
  test::writeMovie(dir / "session" / "recording" / "channel-2-display-0.mov", 2.0);
  const auto opened = test::openEditor(dir / "session");
  PreviewRenderer renderer;
  PreviewController controller(*opened->state, renderer);
  controller.setViewSize({640, 360});
  opened->state->togglePlayPause();
  for (std::uint64_t tick = 1; tick <= 20; ++tick) {
    SCOPED_TRACE(tick);
    ASSERT_TRUE(test::pumpUntil([&] {
      const auto frame = renderer.latestFrame();
      return frame && frame->request == renderer.lastRequest() &&
             (tick < 3 || renderer.statistics().framesDrawnAhead >= tick - 2);
    }));
    opened->players.advanceAll(1.0 / 30, 1.0 / 120);
  }
  EXPECT_TRUE(opened->state->clock().isPlaying());
  EXPECT_GE(renderer.statistics().framesShownAhead, 15u);
}

// The preview bound to an open editor whose webcam is a fifth of a square
// frame, in the lower-left corner of a 1000 × 500 view.
class PreviewWebcamDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeMovie(dir_ / "cam.mp4", 2.0);
    opened_ = test::openEditor(dir_.path());
    EditorState& s = state();
    s.clock().setDuration(10);
    s.setWebcamURL(dir_ / "cam.mp4");
    s.setAspectRatio(AspectRatioOption::oneByOne);
    s.setBackgroundPadding(0.0);
    s.setShowWebcam(true);
    s.setWebcamSize(0.2);
    s.setWebcamPositionX(0.0);
    s.setWebcamPositionY(0.0);
    s.setHasUnsavedChanges(false);
    controller_ = std::make_unique<PreviewController>(s, renderer_);
    controller_->setViewSize({1000, 500});
    controller_->refresh();
  }
  EditorState& state() { return *opened_->state; }

  test::TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
  PreviewRenderer renderer_;
  std::unique_ptr<PreviewController> controller_;
};

TEST_F(PreviewWebcamDragTest, ADragWritesTheWebcamPlaceAsOneUndoStep) {
  ASSERT_TRUE(controller_->layers().webcam.visible);
  EXPECT_EQ(controller_->layers().webcam.frame, (RectD{250, 400, 100, 100}));
  EXPECT_EQ(state().previewOutputFrame(), (RectD{250, 0, 500, 500}));
  const std::size_t steps = state().undoStack().undoCount();

  controller_->pointerPressed({300, 450});
  EXPECT_TRUE(controller_->isDraggingWebcam());
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::camera);
  controller_->pointerMoved({450, 300});
  // The webcam follows the pointer at once.
  EXPECT_EQ(controller_->layers().webcam.frame, (RectD{400, 250, 100, 100}));
  controller_->pointerMoved({900, 20});  // beyond the upper right: kept to the edges
  controller_->pointerReleased();
  EXPECT_EQ(state().webcamPositionX(), 1.0);
  EXPECT_EQ(state().webcamPositionY(), 1.0);
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
  controller_->refresh();
  EXPECT_EQ(controller_->layers().webcam.frame, (RectD{650, 0, 100, 100}));

  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().webcamPositionX(), 0.0);
  EXPECT_EQ(state().webcamPositionY(), 0.0);
}

TEST_F(PreviewWebcamDragTest, ADragWithACameraPositionSelectedMovesThatRegion) {
  CameraPositionModel position;
  position.startTime = 0.0;
  position.endTime = 10.0;
  state().setCameraPositions({position});
  state().setSelectedCameraPositionID(position.id);
  controller_->refresh();
  const RectD box = controller_->layers().webcam.frame;
  const std::size_t steps = state().undoStack().undoCount();

  controller_->pointerPressed({box.midX(), box.midY()});
  controller_->pointerMoved({box.midX() + 200, box.midY() - 100});
  controller_->pointerReleased();
  ASSERT_EQ(state().cameraPositions().size(), 1u);
  EXPECT_NEAR(state().cameraPositions()[0].positionX, (box.x + 200 - 250) / 400, 1e-9);
  EXPECT_NEAR(state().cameraPositions()[0].positionY, 1.0 - (box.y - 100) / 400, 1e-9);
  EXPECT_EQ(state().webcamPositionX(), 0.0);
  EXPECT_EQ(state().webcamPositionY(), 0.0);
  EXPECT_EQ(state().selectedCameraPositionID(), position.id);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
}

TEST_F(PreviewWebcamDragTest, TheFrameFollowsThePlayheadAndTheSettingsOnItsOwn) {
  state().seek(1.25);
  ASSERT_TRUE(test::pumpUntil([&] {
    const auto frame = renderer_.latestFrame();
    return frame && frame->time == 1.25 && !frame->image.isNull();
  }));
  EXPECT_EQ(renderer_.latestFrame()->image.size(), QSize(500, 500));

  // A setting changes the layout, the published geometry and the frame.
  state().setAspectRatio(AspectRatioOption::automatic);
  ASSERT_TRUE(test::pumpUntil([&] {
    const auto frame = renderer_.latestFrame();
    return frame && frame->image.size() == QSize(1000, 500);
  }));
  EXPECT_EQ(state().previewOutputFrame(), (RectD{0, 0, 1000, 500}));
}

TEST_F(PreviewWebcamDragTest, PressesBesideTheWebcamSelectAndAFullWidthWebcamDoesNotMove) {
  controller_->pointerPressed({500, 250});  // on the screen
  EXPECT_FALSE(controller_->isDraggingWebcam());
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::screenRecording);
  controller_->pointerPressed({100, 250});  // in the black bar
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::background);

  state().setWebcamSize(1.0);
  controller_->refresh();
  const std::size_t steps = state().undoStack().undoCount();
  controller_->pointerPressed({500, 250});
  ASSERT_TRUE(controller_->isDraggingWebcam());
  controller_->pointerMoved({600, 100});
  controller_->pointerReleased();
  EXPECT_EQ(state().webcamPositionX(), 0.0);
  EXPECT_EQ(state().undoStack().undoCount(), steps);
}

}  // namespace
}  // namespace korvane::preview
