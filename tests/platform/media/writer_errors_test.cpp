#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/media_info.h"
#include "platform/media/movie_writer.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

using test::TempDir;

WriterSettings videoSettings(int width, int height) {
  WriterSettings settings;
  VideoEncoding video;
  video.width = width;
  video.height = height;
  video.preset = "ultrafast";
  settings.video = video;
  return settings;
}

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MovieWriterErrors, ImpossibleSizesFailBeforeTouchingTheDisk) {
  TempDir dir;
  const auto path = dir / "old.mp4";
  std::ofstream(path) << "earlier export";
  const std::pair<int, int> sizes[] = {{0, 0}, {101, 100}, {100, 99}, {-2, 2}, {100000, 100}, {16386, 16}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto writer = MovieWriter::create(path, videoSettings(width, height));
    ASSERT_FALSE(writer);
    EXPECT_NE(writer.error().message.find("Invalid video size"), std::string::npos) << writer.error().message;
    EXPECT_EQ(contentOf(path), "earlier export");
  }
  WriterSettings neither;
  EXPECT_FALSE(MovieWriter::create(dir / "empty.mp4", neither));
  WriterSettings m4aWithVideo = videoSettings(64, 64);
  m4aWithVideo.container = Container::m4a;
  EXPECT_FALSE(MovieWriter::create(dir / "video.m4a", m4aWithVideo));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir / "video.m4a"));
  // ProRes: QuickTime files of BGRA pictures only, never in fragments.
  WriterSettings prores = videoSettings(64, 64);
  prores.video->codec = VideoCodec::prores4444;
  EXPECT_FALSE(MovieWriter::create(dir / "prores.mp4", prores));
  prores.container = Container::mov;
  prores.fragmented = true;
  EXPECT_FALSE(MovieWriter::create(dir / "prores.mov", prores));
  prores.fragmented = false;
  prores.video->inputFormat = ImageView::Format::yuv420p;
  EXPECT_FALSE(MovieWriter::create(dir / "prores.mov", prores));
  EXPECT_FALSE(std::filesystem::exists(dir / "prores.mov"));
}

TEST(MovieWriterErrors, UnwritablePathsFailWithTheSystemsReason) {
  TempDir dir;
  auto missingFolder = MovieWriter::create(dir / "no-such-folder" / "out.mp4", videoSettings(64, 64));
  ASSERT_FALSE(missingFolder);
  EXPECT_NE(missingFolder.error().message.find("Cannot create"), std::string::npos);
  EXPECT_NE(missingFolder.error().message.find("No such file or directory"), std::string::npos)
      << missingFolder.error().message;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  std::filesystem::create_directory(dir / "folder.mp4");
  auto intoFolder = MovieWriter::create(dir / "folder.mp4", videoSettings(64, 64));
  ASSERT_FALSE(intoFolder);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.mp4"));

  EXPECT_FALSE(WavWriter::create(dir / "no-such-folder" / "out.wav", {}));
}

TEST(MovieWriterErrors, BadAppendsAreRefusedAndUnfinishedFilesRemoved) {
  TempDir dir;
  {
    auto writer = MovieWriter::create(dir / "a.mp4", videoSettings(64, 64));
    ASSERT_TRUE(writer);
    VideoFrame frame;
    test::paintIndex(frame, 64, 64, 1);
    ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{10, 600}));
    EXPECT_FALSE(writer->appendVideo(ImageView::of(frame), MediaTime{10, 600}));  // not after the last
    EXPECT_FALSE(writer->appendVideo(ImageView::of(frame), MediaTime{1, 600}));
    VideoFrame wrong;
    test::paintIndex(wrong, 32, 32, 1);
    EXPECT_FALSE(writer->appendVideo(ImageView::of(wrong), MediaTime{20, 600}));
    EXPECT_FALSE(writer->appendAudio(std::span<const float>()));  // no audio track
    EXPECT_TRUE(std::filesystem::exists(dir / "a.mp4"));
    // Dropped without finish(): an unfragmented file would be unreadable, so it goes.
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));

  auto cancelled = MovieWriter::create(dir / "b.mp4", videoSettings(64, 64));
  ASSERT_TRUE(cancelled);
  cancelled->cancel();
  EXPECT_FALSE(std::filesystem::exists(dir / "b.mp4"));
  EXPECT_FALSE(cancelled->finish());

  auto wav = WavWriter::create(dir / "c.wav", {48000, 2, SampleFormat::float32});
  ASSERT_TRUE(wav);
  const std::int16_t wrongType[2] = {0, 0};
  EXPECT_FALSE(wav->append(std::span<const std::int16_t>(wrongType)));
  const float odd[3] = {0, 0, 0};
  EXPECT_FALSE(wav->append(std::span<const float>(odd)));
  wav->cancel();
  EXPECT_FALSE(std::filesystem::exists(dir / "c.wav"));
}

TEST(MovieWriterErrors, DroppedFragmentedWriterKeepsAPlayableFile) {
  TempDir dir;
  WriterSettings settings = videoSettings(64, 64);
  settings.fragmented = true;
  {
    auto writer = MovieWriter::create(dir / "capture.mov", settings);
    ASSERT_TRUE(writer);
    VideoFrame frame;
    for (int i = 0; i < 45; ++i) {
      test::paintIndex(frame, 64, 64, i);
      ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{i * 20, 600}));
    }
  }
  auto info = probe(dir / "capture.mov");
  ASSERT_TRUE(info) << info.error().message;
  ASSERT_TRUE(info->duration);
  EXPECT_NEAR(info->duration->seconds(), 1.5, 0.05);
}

}  // namespace
}  // namespace korvane::media
