#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/media_channel.h"
#include "capture_test_support.h"
#include "fake_capture.h"

namespace korvane {
namespace {

// An idle screen sends no pictures. The last ones before the pause must still reach the
// disk, although no later frame completes their fragment.
TEST(MediaChannelTest, AFragmentedChannelFlushesItsLastSamplesWhenNoMoreCome) {
  test::TempDir temp;
  const auto file = temp / "channel-2-display-0.mov";
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  settings.fragmented = true;
  settings.fragmentSeconds = 0.5;
  media::VideoEncoding video;
  video.width = 64;
  video.height = 48;
  video.bitRate = 1'000'000;
  video.lowLatency = true;
  settings.video = video;
  MediaChannel channel("display video", 8);
  ASSERT_TRUE(channel.open(file, settings));

  const auto picture = test::solidPicture(64, 48, 10, 20, 30);
  for (int i = 0; i < 3; ++i)  // a tenth of a second: far from a whole fragment
    ASSERT_TRUE(channel.pushVideo(media::ImageView::bgra(picture.data(), 64, 48, 256), {i * 20, 600}));
  channel.waitUntilWritten();

  // Waits for the channel's own flush, which comes a quarter of a second after the last frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (test::pictureCount(file) < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test::pictureCount(file), 3);

  // Frames after the flush continue the movie at their own times.
  ASSERT_TRUE(channel.pushVideo(media::ImageView::bgra(picture.data(), 64, 48, 256), {600, 600}));
  ASSERT_TRUE(channel.finish());
  auto reader = media::VideoReader::open(file);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  std::vector<media::MediaTime> times;
  while (*reader->read(frame)) times.push_back(frame.time);
  EXPECT_EQ(times, (std::vector<media::MediaTime>{{0, 600}, {20, 600}, {40, 600}, {600, 600}}));
}

}  // namespace
}  // namespace korvane
