// Picture and sound stay together through trims and speed regions: a flash
// in the recording and a tone that starts at the same instant in the
// microphone land within one frame of each other in the exported file, at
// the output time the trims and speeds give.

#include <algorithm>
#include <functional>
#include <string>

#include "export/export_audio_source.h"
#include "export_fixture.h"
#include "platform/media/audio_decoder.h"
#include "render/output_timeline.h"

namespace korvane::test {
namespace {

constexpr double kFlash = 2.0;  // seconds of the recording

// A 160×90 movie of `count` pictures at 30 a second, picture i filled with grey `level(i)`;
// `declaredRate` is the rate the movie declares (0: the writer's own).
void writeGreyMovie(const std::filesystem::path& path, int count, const std::function<int(int)>& level,
                    int declaredRate = 0) {
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 160;
  video.height = 90;
  if (declaredRate > 0) video.frameRate = declaredRate;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  frame.allocate(160, 90);
  for (int i = 0; i < count; ++i) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), static_cast<std::uint8_t>(level(i)));
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 20, 600}).ok());
  }
  ASSERT_TRUE(writer->finish().ok());
}

// 3 s at 30 fps, black with white frames from the flash on for 0.1 s.
void writeFlashMovie(const std::filesystem::path& path) {
  writeGreyMovie(path, 90, [](int i) { return i >= 60 && i < 63 ? 235 : 16; });
}

// Silence, then a 1 kHz tone from the flash on for 0.2 s, then silence.
void writeToneMicrophone(const std::filesystem::path& path) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(3 * 44100), 0);
  const auto tone = sineS16(44100, 8820, 1000, 0.5);
  std::copy(tone.begin(), tone.end(), samples.begin() + static_cast<std::ptrdiff_t>(kFlash * 44100));
  ASSERT_TRUE(writeWav(path, 44100, 1, samples));
}

double firstLitFrameTime(const std::filesystem::path& movie, int frameRate) {
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader.ok());
  media::VideoFrame frame;
  for (int n = 0;; ++n) {
    auto more = reader->read(frame);
    if (!more || !*more) return -1;
    if (frame.row(frame.height / 2)[frame.width * 2] > 128) return static_cast<double>(n) / frameRate;
  }
}

double toneOnset(const std::filesystem::path& movie) {
  auto decoder = media::AudioDecoder::open(movie, {44100, 1, media::SampleFormat::float32});
  EXPECT_TRUE(decoder.ok()) << (decoder.ok() ? "" : decoder.error().message);
  if (!decoder) return -1;
  media::AudioBuffer buffer;
  std::int64_t position = 0;
  for (;;) {
    auto more = decoder->read(buffer);
    if (!more || !*more) return -1;
    for (std::int64_t i = 0; i < buffer.frameCount; ++i)
      if (std::abs(buffer.float32[static_cast<std::size_t>(i)]) > 0.1f) return (position + i) / 44100.0;
    position += buffer.frameCount;
  }
}

TEST(AvAlignment, AFlashAndAToneStayWithinOneFrameThroughTrimsAndSpeeds) {
  TempDir dir;
  writeFlashMovie(dir / "screen.mp4");
  writeToneMicrophone(dir / "microphone.wav");
  struct Case {
    std::string name;
    std::vector<TrimRegionModel> trims;
    std::vector<SpeedRegionModel> speeds;
    int frameRate;
    double expected;  // output time of the flash
  };
  TrimRegionModel trim;
  trim.startTime = 0.5;
  trim.endTime = 1.0;
  SpeedRegionModel fast;
  fast.startTime = 1.2;
  fast.endTime = 1.6;
  fast.speed = 2.0;
  SpeedRegionModel slow;
  slow.startTime = 1.8;
  slow.endTime = 2.4;
  slow.speed = 0.5;
  const std::vector<Case> cases = {
      {"untouched", {}, {}, 30, 2.0},
      {"trim and double speed before the flash", {trim}, {fast}, 30, 2.0 - 0.5 - 0.2},
      {"half speed around the flash, at 60 fps", {}, {slow}, 60, 1.8 + 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = snapshotOf(dir / "screen.mp4", 3.0);
    state->media.microphone = dir / "microphone.wav";
    state->regions.trimRegions = c.trims;
    state->regions.speedRegions = c.speeds;
    ex::ExportEngine::Parts parts = testParts();
    parts.audio = ex::exportAudioMix();
    const auto out = dir / "out.mp4";
    ASSERT_TRUE(ex::ExportEngine::create(state, parts)
                    ->exportMovie(settingsFor(out, 160, 90, c.frameRate))
                    .completed());
    const double picture = firstLitFrameTime(out, c.frameRate);
    const double sound = toneOnset(out);
    const double frame = 1.0 / c.frameRate;
    EXPECT_NEAR(picture, sound, frame);
    // Each at the mapped time, give or take what each medium itself allows: a
    // frame shows the first recorded picture that reaches its time (up to
    // one recorded frame early in a slowed span), and a time-stretched onset
    // spreads over the stretcher's window.
    EXPECT_NEAR(picture, c.expected, 2.0 / 30);
    EXPECT_NEAR(sound, c.expected, 2.0 / 30);
  }
}

// A recording that ends on a still screen: 60 pictures at 30 a second, the last of them
// lasting half a second (the length the movie's declared rate of 2 gives a last picture), so
// the movie runs on for 0.47 s after its last picture comes.
void writeMovieEndingOnAStill(const std::filesystem::path& path) {
  writeGreyMovie(
      path, 60, [](int i) { return 40 + 3 * i; }, 2);
}

// The duration ffprobe gives a stream of the file ("v:0", "a:0").
double streamSeconds(const std::filesystem::path& movie, const std::string& stream) {
  const std::string text = capture("ffprobe -v error -select_streams " + stream +
                                   " -show_entries stream=duration -of csv=p=0 '" + movie.string() + "'");
  return text.empty() ? -1.0 : std::stod(text);
}

// Every frame of the edited length is written: the picture lasts as long as the sound and as
// the length the editor gives the export, also where the recording's last picture comes well
// before its end, through trims and speed regions that reach that end or cut into it.
TEST(AvAlignment, ThePictureLastsAsLongAsTheSoundAndTheEditedLength) {
  TempDir dir;
  writeMovieEndingOnAStill(dir / "screen.mp4");
  const auto probed = media::probe(dir / "screen.mp4");
  ASSERT_TRUE(probed && probed->duration);
  const double length = probed->duration->seconds();
  ASSERT_NEAR(length, 59.0 / 30 + 0.5, 0.01) << "the fixture's last picture lasts half a second";
  ASSERT_TRUE(writeWav(dir / "microphone.wav", 44100, 1, sineS16(44100, 3 * 44100, 440, 0.3)));

  const auto trim = [](double start, double end) {
    TrimRegionModel r;
    r.startTime = start;
    r.endTime = end;
    return r;
  };
  const auto speed = [](double start, double end, double factor) {
    SpeedRegionModel r;
    r.startTime = start;
    r.endTime = end;
    r.speed = factor;
    return r;
  };
  struct Case {
    std::string name;
    std::vector<TrimRegionModel> trims;
    std::vector<SpeedRegionModel> speeds;
    int frameRate;
  };
  const std::vector<Case> cases = {
      {"untouched", {}, {}, 30},
      {"a cut and double speed before the end", {trim(0.5, 1.0)}, {speed(1.2, 1.6, 2.0)}, 30},
      {"double speed to the end, at 60 fps", {}, {speed(1.5, 3.0, 2.0)}, 60},
      {"half speed over the still", {}, {speed(1.8, 3.0, 0.5)}, 30},
      {"a cut into the still", {trim(2.2, 3.0)}, {}, 30},
      {"a cut at the start and quarter speed at the end", {trim(0.0, 0.4)}, {speed(2.0, 3.0, 0.25)}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = snapshotOf(dir / "screen.mp4", length);
    state->media.microphone = dir / "microphone.wav";
    state->regions.trimRegions = c.trims;
    state->regions.speedRegions = c.speeds;
    const double effective = render::OutputTimeline(*state, length).outputDuration();
    ex::ExportEngine::Parts parts = testParts();
    parts.audio = ex::exportAudioMix();
    const auto out = dir / "out.mp4";
    ASSERT_TRUE(ex::ExportEngine::create(state, parts)
                    ->exportMovie(settingsFor(out, 160, 90, c.frameRate))
                    .completed());
    const double picture = streamSeconds(out, "v:0");
    const double sound = streamSeconds(out, "a:0");
    const double frame = 1.0 / c.frameRate;
    EXPECT_NEAR(picture, sound, frame) << "picture " << picture << " s, sound " << sound << " s";
    EXPECT_NEAR(picture, effective, frame) << "picture " << picture << " s, effective " << effective << " s";
    EXPECT_NEAR(sound, effective, frame);
  }
}

// Without any sound the movie has one track, the video; so it has when a
// source took part but placed nothing (a music region of no length).
TEST(AvAlignment, WithoutSoundTheMovieHasOnlyItsVideoTrack) {
  TempDir dir;
  MovieSpec spec;
  ASSERT_EQ(writeIndexedMovie(dir / "screen.mp4", spec), "");
  ASSERT_TRUE(writeWav(dir / "music.wav", 44100, 1, sineS16(44100, 44100, 440, 0.3)));
  ASSERT_TRUE(writeWav(dir / "microphone.wav", 44100, 1, sineS16(44100, 44100, 440, 0.3)));
  BGMusicRegionModel empty;
  empty.fileURL = dir / "music.wav";
  empty.startTime = empty.endTime = 0.5;
  struct Case {
    std::string name;
    std::function<void(render::RenderState&, ex::ExportSettings&)> arrange;
  };
  const std::vector<Case> cases = {
      {"no sources", [](auto&, auto&) {}},
      {"microphone left out by the settings",
       [&](render::RenderState& s, ex::ExportSettings& e) {
         s.media.microphone = dir / "microphone.wav";
         e.includeMicAudio = false;
       }},
      {"a music region that places nothing",
       [&](render::RenderState& s, auto&) { s.regions.musicRegions = {empty}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = snapshotOf(dir / "screen.mp4", 1.0);
    ex::ExportSettings settings = settingsFor(dir / "out.mp4");
    c.arrange(*state, settings);
    ex::ExportEngine::Parts parts = testParts();
    parts.audio = ex::exportAudioMix();
    std::vector<std::string> texts;
    parts.observer = [&](const ex::ExportRunState& s) { texts.push_back(s.statusMessage); };
    ASSERT_TRUE(ex::ExportEngine::create(state, parts)->exportMovie(settings).completed());
    EXPECT_EQ(capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                      (dir / "out.mp4").string() + "'"),
              "video\n");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Finishing audio..."), 0);
  }
}

}  // namespace
}  // namespace korvane::test
