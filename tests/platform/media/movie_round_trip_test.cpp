#include <gtest/gtest.h>

#include <cstdio>

#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "top_level_boxes.h"

namespace korvane::media {
namespace {

using test::MovieSpec;
using test::TempDir;

// Reads every frame, checking that each shows its index and starts at exactly
// index / frameRate seconds. Returns the number of frames read.
int expectIndexedFrames(const std::filesystem::path& path, int frameRate, int limit = 1 << 30) {
  auto reader = VideoReader::open(path);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
  if (!reader) return 0;
  VideoFrame frame;
  int count = 0;
  for (;;) {
    Result<bool> more = reader->read(frame);
    EXPECT_TRUE(more) << (more ? "" : more.error().message);
    if (!more || !*more) break;
    if (count < limit) {
      EXPECT_EQ(test::readIndex(frame), count);
      EXPECT_EQ(frame.time, (MediaTime{count * 600 / frameRate, 600})) << "frame " << count;
    }
    ++count;
  }
  return count;
}

std::int64_t decodedAudioFrames(const std::filesystem::path& path, AudioFormat format) {
  auto decoder = AudioDecoder::open(path, format);
  EXPECT_TRUE(decoder) << (decoder ? "" : decoder.error().message);
  if (!decoder) return -1;
  AudioBuffer buffer;
  std::int64_t total = 0;
  for (;;) {
    Result<bool> more = decoder->read(buffer);
    EXPECT_TRUE(more);
    if (!more || !*more) break;
    EXPECT_EQ(buffer.time, (MediaTime{total, format.sampleRate}));
    total += buffer.frameCount;
  }
  return total;
}

TEST(MovieRoundTrip, FramesAndAudioComeBackAsWritten) {
  struct Case {
    Container container;
    const char* name;
    bool fragmented;
    int sampleRate;
    int channels;
  };
  const Case cases[] = {{Container::mp4, "plain.mp4", false, 44100, 2},
                        {Container::mov, "plain.mov", false, 48000, 1},
                        {Container::mp4, "fragmented.mp4", true, 48000, 2},
                        {Container::mov, "fragmented.mov", true, 44100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MovieSpec spec;
    spec.frames = 45;
    spec.container = c.container;
    spec.fragmented = c.fragmented;
    spec.audio = AudioEncoding{c.sampleRate, c.channels, 128000};
    ASSERT_EQ(test::writeIndexedMovie(dir / c.name, spec), "");

    auto info = probe(dir / c.name);
    ASSERT_TRUE(info) << info.error().message;
    ASSERT_TRUE(info->hasVideo() && info->hasAudio());
    EXPECT_EQ(info->firstVideoTrack()->codec, "h264");
    EXPECT_EQ(info->firstVideoTrack()->width, 160);
    EXPECT_EQ(info->firstVideoTrack()->height, 90);
    EXPECT_EQ(info->firstAudioTrack()->codec, "aac");
    EXPECT_EQ(info->firstAudioTrack()->sampleRate, c.sampleRate);
    EXPECT_EQ(info->firstAudioTrack()->channels, c.channels);
    ASSERT_TRUE(info->duration);
    EXPECT_NEAR(info->duration->seconds(), 1.5, 0.05);

    EXPECT_EQ(expectIndexedFrames(dir / c.name, 30), 45);
    // 1.5 s of samples, give or take the encoder's last partial frame.
    const std::int64_t frames = decodedAudioFrames(dir / c.name, {c.sampleRate, c.channels});
    EXPECT_NEAR(static_cast<double>(frames), 1.5 * c.sampleRate, 1024.0);
  }
}

TEST(MovieRoundTrip, FragmentedFileCutShortIsReadableUpToItsLastWholeFragment) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 120;  // four fragments of one second
  spec.fragmented = true;
  spec.container = Container::mov;
  spec.audio = AudioEncoding{48000, 2, 128000};
  ASSERT_EQ(test::writeIndexedMovie(dir / "recording.mov", spec), "");

  std::vector<std::uint64_t> fragments;
  for (const auto& [type, offset] : test::topLevelBoxes(dir / "recording.mov"))
    if (type == "moof") fragments.push_back(offset);
  ASSERT_GE(fragments.size(), 4u);

  // A recording killed while writing its last fragment: the file ends inside it.
  std::filesystem::resize_file(dir / "recording.mov", fragments.back() + 20);

  auto info = probe(dir / "recording.mov");
  ASSERT_TRUE(info) << info.error().message;
  const int frames = expectIndexedFrames(dir / "recording.mov", 30, 90);
  EXPECT_EQ(frames, 90);
  EXPECT_GT(decodedAudioFrames(dir / "recording.mov", {48000, 2}), 48000 * 2);
}

TEST(MovieRoundTrip, AudioOnlyM4aHasTheAskedFormat) {
  TempDir dir;
  WriterSettings settings;
  settings.container = Container::m4a;
  settings.audio = AudioEncoding{22050, 1, 64000};
  auto writer = MovieWriter::create(dir / "voice.m4a", settings);
  ASSERT_TRUE(writer) << writer.error().message;
  const std::vector<std::int16_t> tone = test::sineS16(22050, 22050, 300, 0.5);
  // Half a second, then a gap of a quarter second filled with silence, then the rest.
  ASSERT_TRUE(writer->appendAudio(std::span<const std::int16_t>(tone.data(), 11025)));
  ASSERT_TRUE(
      writer->appendAudio(std::span<const std::int16_t>(tone.data() + 11025, 11025), MediaTime{3, 4}));
  ASSERT_TRUE(writer->finish());

  auto info = probe(dir / "voice.m4a");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_FALSE(info->hasVideo());
  ASSERT_TRUE(info->hasAudio());
  EXPECT_EQ(info->firstAudioTrack()->sampleRate, 22050);
  EXPECT_EQ(info->firstAudioTrack()->channels, 1);
  EXPECT_NEAR(static_cast<double>(decodedAudioFrames(dir / "voice.m4a", {22050, 1})), 1.25 * 22050, 1024.0);
}

TEST(MovieRoundTrip, RotationIsStoredAsTheDisplayMatrix) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 3;
  spec.rotation = 90;
  ASSERT_EQ(test::writeIndexedMovie(dir / "portrait.mp4", spec), "");
  auto info = probe(dir / "portrait.mp4");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->firstVideoTrack()->rotation, 90);
  auto reader = VideoReader::open(dir / "portrait.mp4");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->rotation(), 90);
}

TEST(MovieRoundTrip, ReaderTakesFilesFromTheFfmpegTool) {
  TempDir dir;
  const auto path = dir / "testsrc.mp4";
  ASSERT_TRUE(
      test::run("ffmpeg -nostdin -y -f lavfi -i testsrc=size=96x64:rate=25:duration=1 -c:v libx264 "
                "-preset ultrafast -video_track_timescale 12800 '" +
                path.string() + "'"));
  auto reader = VideoReader::open(path, {48, 32});
  ASSERT_TRUE(reader);
  VideoFrame frame;
  int count = 0;
  while (*reader->read(frame)) {
    EXPECT_EQ(frame.width, 48);
    EXPECT_EQ(frame.height, 32);
    EXPECT_EQ(frame.time, (MediaTime{count * 512, 12800}));
    ++count;
  }
  EXPECT_EQ(count, 25);
}

TEST(MovieRoundTrip, FfprobeSeesH264AtTimescale600AndAac) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 10;
  spec.audio = AudioEncoding{};
  ASSERT_EQ(test::writeIndexedMovie(dir / "check.mp4", spec), "");
  const std::string command = "ffprobe -v error -show_entries stream=codec_name,time_base -of csv=p=0 '" +
                              (dir / "check.mp4").string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, "h264,1/600\naac,1/44100\n");
}

}  // namespace
}  // namespace korvane::media
