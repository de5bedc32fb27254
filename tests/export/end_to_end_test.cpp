// End to end: a recording package made here (screen with a frame counter,
// webcam, microphone, music, clicks, an annotation, a trim and a speed
// region) is opened in the editor, its snapshot exported while the editor
// is closed, and the movie's streams, length and pictures are checked.

#include "editor/editor_fixture.h"
#include "export/export_audio_source.h"
#include "export/render_step_renderer.h"
#include "export_fixture.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "render/frame_composer.h"
#include "render/frame_render_step.h"
#include "render/output_timeline.h"

#include <future>
#include <set>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 360;
constexpr int kFrames = 120;  // 4 s at 30 fps
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A movie of one colour.
void writeColourMovie(const fs::path& path, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  fs::create_directories(path.parent_path());
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 320;
  video.height = 180;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  frame.allocate(320, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  for (int i = 0; i < kFrames; ++i)
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 20, 600}).ok());
  ASSERT_TRUE(writer->finish().ok());
}

MouseClickEvent clickAt(double ms) {
  MouseClickEvent e;
  e.button = "left";
  e.cursorId = "arrow";
  e.processTimeMs = ms;
  e.x = 320;
  e.y = 180;
  return e;
}

// The counter painted on the screen picture inside an exported frame.
int counterIn(const media::VideoFrame& frame, const RectD& screen) {
  int index = 0;
  const int y = static_cast<int>(screen.y + screen.height / 2);
  for (int bit = 0; bit < kIndexBits; ++bit) {
    const int x = static_cast<int>(screen.x + (2 * bit + 1) * screen.width / (2 * kIndexBits));
    if (frame.row(y)[x * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

TEST(EndToEnd, ARecordedPackageExportsWithItsPicturesAndSound) {
  TempDir dir;
  const fs::path session = dir / "recording-2026-01-05_10-00-00";
  const fs::path rec = session / "recording";
  fs::create_directories(rec);
  MovieSpec screen;
  screen.width = kSourceWidth;
  screen.height = kSourceHeight;
  screen.frames = kFrames;
  ASSERT_EQ(writeIndexedMovie(rec / "channel-2-display-0.mp4", screen), "");
  writeColourMovie(rec / "channel-4-webcam-0.mp4", 0, 0, 255);  // red
  writeAudio(rec / "channel-3-microphone-0.m4a", 4.0);
  writeText(
      rec / "metadata.json",
      R"({"sessions": [{"unixStartMs": 1738332309000, "processTimeStartMs": 1000, "processTimeEndMs": 5000}]})");
  writeTelemetryFile(rec / MouseClickEvent::fileName,
                     std::vector<MouseClickEvent>{clickAt(1500), clickAt(3500)});
  ASSERT_TRUE(writeWav(dir / "music.wav", 44100, 2, sineS16(44100, 2 * 44100 * 3, 330, 0.2)));

  auto opened = openEditor(session);
  EditorState& editor = *opened->state;
  editor.addTrimRegion(1.0, 1.5);
  editor.addSpeedRegion(2.5, 2.0);
  editor.addAnnotation(EditorAnnotationType::rectangle, 0.1);
  bool imported = false;
  editor.importBackgroundMusic(dir / "music.wav", 0.0,
                               [&](std::optional<Uuid> id) { imported = id.has_value(); });
  ASSERT_TRUE(pumpUntil([&] { return imported; }));
  const std::shared_ptr<const render::RenderState> snapshot = editor.makeRenderState();

  // The export runs as a job; the window closes at once.
  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.audio = ex::exportAudioMix();
  parts.workers = 3;
  auto engine = ex::ExportEngine::create(snapshot, parts);
  ex::ExportSettings settings = settingsFor(dir / "movie.mp4", kWidth, kHeight, 30);
  std::optional<ex::ExportOutcome> outcome;
  engine->start(nullptr, settings, [&](ex::ExportOutcome o) { outcome = o; });
  opened.reset();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 120000));
  ASSERT_TRUE(outcome->completed()) << (outcome->error ? outcome->error->description() : "");

  // Streams and lengths.
  const fs::path movie = dir / "movie.mp4";
  EXPECT_EQ(
      capture(
          "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0 '" +
          movie.string() + "'"),
      "h264,1280,720\naac,44100,2\n");
  const render::OutputTimeline timeline(*snapshot, kFrames / 30.0);
  const double outputSeconds = timeline.outputDuration();
  EXPECT_LT(outputSeconds, 3.5);  // the trim and the faster span shorten it
  EXPECT_GT(outputSeconds, 2.0);
  auto info = media::probe(movie);
  ASSERT_TRUE(info.ok());
  EXPECT_NEAR(info->firstAudioTrack()->duration->seconds(), outputSeconds, 0.05);

  // Each frame shows the recorded picture its time maps to, inside the
  // screen's place, with the background and the webcam where they belong.
  media::VideoFrame reference;
  {
    // Frame 0 as the render step draws it, for the background's colour.
    auto reader = media::VideoReader::open(rec / "channel-2-display-0.mp4");
    ASSERT_TRUE(reader.ok());
    media::VideoFrame first;
    ASSERT_TRUE(reader->read(first).ok());
    render::FrameRenderStep step;
    render::FrameRenderSettings s{kWidth, kHeight, true, true, 0.0};
    const auto made =
        step.render(*snapshot, media::ImageView::of(first), 0.0, AnimatableTransform::rest(), s);
    ASSERT_TRUE(made.ok());
    reference.allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) std::memcpy(reference.row(y), made.frame.constScanLine(y), kWidth * 4);
  }
  const render::FrameLayout layout =
      render::computeFrameLayout(*snapshot, 0.0, SizeD{kWidth, kHeight}, SizeD{kSourceWidth, kSourceHeight});
  ASSERT_TRUE(layout.webcamFrame.has_value());

  auto reader = media::VideoReader::open(movie);
  ASSERT_TRUE(reader.ok());
  media::VideoFrame frame;
  int n = 0;
  for (;; ++n) {
    auto more = reader->read(frame);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    // The first recorded picture whose output time reaches the frame's.
    int expected = 0;
    while (expected < kFrames - 1 &&
           (!timeline.isKept(expected / 30.0) || timeline.toOutput(expected / 30.0) < n / 30.0 - 1e-6))
      ++expected;
    EXPECT_EQ(counterIn(frame, layout.screenRect), expected) << "frame " << n;
    if (n % 20 == 0) {
      // A corner of the background, and the middle of the webcam.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.row(4)[4 * 4 + c], reference.row(4)[4 * 4 + c], 12);
      const RectD& cam = *layout.webcamFrame;
      const std::uint8_t* p =
          frame.row(static_cast<int>(cam.y + cam.height / 2)) + 4 * static_cast<int>(cam.x + cam.width / 2);
      EXPECT_GT(p[2], 200);
      EXPECT_LT(p[1], 60);
    }
  }
  EXPECT_NEAR(n, outputSeconds * 30, 1.0);
}

// A recording whose screen sent no picture: opened on its sound, it exports as long as its
// longest sound file, with its sound, and each frame shows the background in the screen's
// place and what belongs to the frame's own time (a caption from 1 s to 2 s).
TEST(EndToEnd, ARecordingWithoutAScreenMovieExportsItsSoundOverTheBackground) {
  TempDir dir;
  const fs::path session = dir / "recording-2026-01-05_10-00-00";
  const fs::path rec = session / "recording";
  writeAudio(rec / "channel-3-microphone-0.m4a", 3.0);
  writeAudio(rec / "channel-1-system-audio-0.m4a", 2.0);
  writeText(
      rec / "metadata.json",
      R"({"sessions": [{"unixStartMs": 1738332309000, "processTimeStartMs": 1000, "processTimeEndMs": 4000}]})");
  TranscriptData transcript;
  transcript.words = {{"Spoken", 1000, 2000, 0.9}};
  transcript.segments = {{"Spoken", 1000, 2000, {0}, std::nullopt}};
  writeTranscriptFile(session / kTranscriptFileName, transcript);

  auto opened = openEditor(session);
  EditorState& editor = *opened->state;
  EXPECT_NEAR(editor.clock().duration(), 3.0, 0.1);
  editor.setBackgroundType("color");
  editor.setBackgroundColor(Color{0.0, 0.0, 1.0, 1.0});
  editor.setShowTranscript(true);
  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.audio = ex::exportAudioMix();
  parts.workers = 2;
  const fs::path movie = dir / "movie.mp4";
  const ex::ExportOutcome outcome = ex::ExportEngine::create(editor.makeRenderState(), parts)
                                        ->exportMovie(settingsFor(movie, 640, 360, 30));
  ASSERT_TRUE(outcome.completed()) << (outcome.error ? outcome.error->description() : "");

  const auto info = media::probe(movie);
  ASSERT_TRUE(info.ok());
  ASSERT_TRUE(info->firstVideoTrack() && info->firstAudioTrack());
  EXPECT_NEAR(info->firstAudioTrack()->duration->seconds(), editor.clock().duration(), 0.05);
  auto reader = media::VideoReader::open(movie);
  ASSERT_TRUE(reader.ok());
  media::VideoFrame frame;
  int n = 0;
  for (;; ++n) {
    auto more = reader->read(frame);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    // The middle, where the screen would be, is the background's blue; the caption's band at
    // the bottom holds light text during its second only.
    const std::uint8_t* middle = frame.row(180) + 320 * 4;
    EXPECT_GT(middle[0], 200) << "frame " << n;
    EXPECT_LT(middle[1] + middle[2], 60) << "frame " << n;
    int light = 0;
    for (int y = 240; y < 360; ++y)
      for (int x = 0; x < 640; ++x)
        if (frame.row(y)[x * 4 + 1] > 128) ++light;
    const bool captioned = n >= 31 && n < 59;
    const bool uncaptioned = n < 29 || n > 61;
    if (captioned) {
      EXPECT_GT(light, 20) << "frame " << n;
    } else if (uncaptioned) {
      EXPECT_EQ(light, 0) << "frame " << n;
    }
  }
  EXPECT_NEAR(n, 90, 1);
}

// The editor closes (its music import not saved) while an export of its snapshot has yet to
// read the imported music: the music copy stays until the export has ended and let the
// snapshot go, and the export has its sound.
TEST(EndToEnd, AnEditorClosedMidExportKeepsTheMusicUntilTheExportEnds) {
  TempDir dir;
  const fs::path session = dir / "Song.korvane";
  writeMovie(session / "recording" / "channel-2-display-0.mp4", 1.0);
  ASSERT_TRUE(writeWav(dir / "music.wav", 44100, 2, sineS16(44100, 44100, 330, 0.2)));
  auto opened = openEditor(session);
  bool imported = false;
  opened->state->importBackgroundMusic(dir / "music.wav", 0.0,
                                       [&](std::optional<Uuid> id) { imported = id.has_value(); });
  ASSERT_TRUE(pumpUntil([&] { return imported; }));
  std::shared_ptr<const render::RenderState> snapshot = opened->state->makeRenderState();
  ASSERT_EQ(snapshot->regions.musicRegions.size(), 1u);
  const fs::path copy = snapshot->regions.musicRegions[0].fileURL;
  ASSERT_TRUE(fs::exists(copy));

  // The sound is made only once the window has closed.
  std::promise<void> closed;
  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.audio = [mix = ex::exportAudioMix(),
                 closed = closed.get_future().share()](const ex::RenderSetup& setup) {
    closed.wait();
    return mix(setup);
  };
  auto engine = ex::ExportEngine::create(snapshot, parts);
  std::optional<ex::ExportOutcome> outcome;
  engine->start(nullptr, settingsFor(dir / "movie.mp4"), [&](ex::ExportOutcome o) { outcome = o; });
  opened.reset();
  EXPECT_TRUE(fs::exists(copy)) << "removed while the export had yet to read it";
  closed.set_value();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 120000));
  ASSERT_TRUE(outcome->completed()) << (outcome->error ? outcome->error->description() : "");
  EXPECT_EQ(capture("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" +
                    (dir / "movie.mp4").string() + "'"),
            "aac\n");

  // Once the export's last hold on the snapshot goes, so does the copy.
  engine.reset();
  snapshot.reset();
  EXPECT_TRUE(pumpUntil([&] { return !fs::exists(copy); }));
}

// A webcam movie whose frames carry their index in 10 horizontal bands (bit 0
// at the top), which survive the webcam box's crop of the picture's sides.
void writeBandedMovie(const fs::path& path, int frames) {
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 320;
  video.height = 180;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  frame.allocate(320, 180);
  for (int i = 0; i < frames; ++i) {
    for (int y = 0; y < 180; ++y) {
      const std::uint8_t value = ((i >> (y * kIndexBits / 180)) & 1) ? 235 : 16;
      std::memset(frame.row(y), value, 320 * 4);
    }
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 20, 600}).ok());
  }
  ASSERT_TRUE(writer->finish().ok());
}

// The index in the bands of the webcam picture inside an exported frame.
int bandsIn(const media::VideoFrame& frame, const RectD& box) {
  int index = 0;
  const int x = static_cast<int>(box.x + box.width / 2);
  for (int bit = 0; bit < kIndexBits; ++bit) {
    const int y = static_cast<int>(box.y + (2 * bit + 1) * box.height / (2 * kIndexBits));
    if (frame.row(y)[x * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

// The workers share one reader of the webcam and ask it for their pictures
// in whatever order they come to them: every frame still shows the webcam
// picture of its own time, across a cut and a speed change.
TEST(EndToEnd, EveryFrameShowsTheWebcamPictureOfItsTime) {
  TempDir dir;
  MovieSpec screen;
  screen.width = kSourceWidth;
  screen.height = kSourceHeight;
  screen.frames = kFrames;
  ASSERT_EQ(writeIndexedMovie(dir / "screen.mp4", screen), "");
  writeBandedMovie(dir / "webcam.mp4", kFrames);

  auto state = std::make_shared<render::RenderState>();
  state->duration = kFrames / 30.0;
  state->media.video = dir / "screen.mp4";
  state->media.webcam = dir / "webcam.mp4";
  state->sessionDirectory = dir.path();
  state->canvas.backgroundType = "color";
  state->canvas.backgroundPadding = 0.05;
  state->webcam.showWebcam = true;
  state->webcam.webcamSize = 0.4;
  TrimRegionModel trim;
  trim.startTime = 1.0;
  trim.endTime = 1.7;
  state->regions.trimRegions = {trim};
  SpeedRegionModel faster;
  faster.startTime = 2.5;
  faster.endTime = 3.5;
  faster.speed = 2.0;
  state->regions.speedRegions = {faster};

  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.workers = 4;
  const fs::path movie = dir / "movie.mp4";
  // Twice through the same parts: the second export reads the webcam from its start again.
  for (int run = 0; run < 2; ++run) {
    auto engine = ex::ExportEngine::create(state, parts);
    const ex::ExportOutcome outcome = engine->exportMovie(settingsFor(movie, kWidth, kHeight, 30));
    ASSERT_TRUE(outcome.completed()) << (outcome.error ? outcome.error->description() : "");
  }

  const render::FrameLayout layout =
      render::computeFrameLayout(*state, 0.0, SizeD{kWidth, kHeight}, SizeD{kSourceWidth, kSourceHeight});
  ASSERT_TRUE(layout.webcamFrame.has_value());
  auto reader = media::VideoReader::open(movie);
  ASSERT_TRUE(reader.ok());
  media::VideoFrame frame;
  int n = 0;
  std::set<int> shown;
  for (;; ++n) {
    auto more = reader->read(frame);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    const int recorded = counterIn(frame, layout.screenRect);
    EXPECT_EQ(bandsIn(frame, *layout.webcamFrame), recorded) << "frame " << n;
    shown.insert(recorded);
  }
  EXPECT_GT(n, 60);
  EXPECT_FALSE(shown.contains(40));  // cut
  EXPECT_TRUE(shown.contains(60));
}

// The renderers of one export asked for their frames out of order, going back
// and jumping ahead: each frame shows the webcam picture of its own time,
// never the one the shared reader has at hand.
TEST(EndToEnd, RenderersAskedOutOfOrderShowTheWebcamPictureOfTheirTime) {
  TempDir dir;
  writeBandedMovie(dir / "webcam.mp4", kFrames);
  auto state = std::make_shared<render::RenderState>();
  state->duration = kFrames / 30.0;
  state->media.webcam = dir / "webcam.mp4";
  state->sessionDirectory = dir.path();
  state->canvas.backgroundType = "color";
  state->webcam.showWebcam = true;
  state->webcam.webcamSize = 0.5;

  ex::RenderSetup setup;
  setup.state = state;
  setup.settings = settingsFor(dir / "unused.mp4", 640, 360, 30);
  setup.videoDuration = state->duration;
  setup.timeline = std::make_shared<const render::OutputTimeline>(*state, state->duration);
  const ex::FrameRendererFactory factory = ex::renderStepRenderer();
  std::vector<std::unique_ptr<ex::FrameRenderer>> renderers;
  for (int i = 0; i < 3; ++i) {
    auto made = factory(setup);
    ASSERT_TRUE(made.ok());
    renderers.push_back(std::move(made).value());
  }
  media::VideoFrame screen;
  screen.allocate(160, 90);
  std::fill(screen.pixels.begin(), screen.pixels.end(), std::uint8_t{128});
  media::VideoFrame target;
  target.allocate(640, 360);
  const render::FrameLayout layout = render::computeFrameLayout(*state, 0.0, SizeD{640, 360}, SizeD{160, 90});
  ASSERT_TRUE(layout.webcamFrame.has_value());
  int call = 0;
  for (const int frame : {2, 0, 1, 5, 3, 4, 6, 60, 61, 20, 21, 119, 7}) {
    const double time = (frame + 0.25) / 30.0;
    ex::FrameRenderer& renderer = *renderers[static_cast<std::size_t>(call++ % 3)];
    ASSERT_TRUE(renderer.render({screen, time, AnimatableTransform::rest(), frame}, target).ok());
    EXPECT_EQ(bandsIn(target, *layout.webcamFrame), frame) << "frame " << frame;
  }
}

}  // namespace
}  // namespace korvane::test
