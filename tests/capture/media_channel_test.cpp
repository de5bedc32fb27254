#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/media_channel.h"
#include "capture_test_support.h"
#include "fake_capture.h"

namespace korvane {
namespace {

// A MOV file of pictures of this size, encoded with this x264 preset and quality.
media::WriterSettings movieSettings(int width, int height, const char* preset, int crf = 23) {
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  media::VideoEncoding video;
  video.width = width;
  video.height = height;
  video.preset = preset;
  video.crf = crf;
  settings.video = video;
  return settings;
}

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

// A screen that keeps sending pictures, none of which completes a fragment (a fragment is half
// a second of media time; these come a tenth of a millisecond apart): what came still reaches
// the disk within about a quarter of a second, so a kill loses no more than that.
TEST(MediaChannelTest, ABusyFragmentedChannelPutsItsSamplesOnTheDiskWithinAQuarterSecond) {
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
  video.timescale = 60000;
  video.keyframeInterval = 10000;  // no key frame of the encoder's own starts a fragment either
  settings.video = video;
  MediaChannel channel("display video", 8);
  ASSERT_TRUE(channel.open(file, settings));

  const auto picture = test::solidPicture(64, 48, 10, 20, 30);
  // Never idle for long: a picture every 20 ms (the source's pace), until the first reach the
  // disk. Thirty seconds of them would still be far from a whole fragment.
  int sent = 0;
  for (; sent < 1500 && test::pictureCount(file) == 0; ++sent) {
    ASSERT_TRUE(channel.pushVideo(media::ImageView::bgra(picture.data(), 64, 48, 256), {sent * 6, 60000}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(test::pictureCount(file), 0) << "nothing reached the disk while " << sent << " pictures came";
  ASSERT_TRUE(channel.finish());
  EXPECT_EQ(test::pictureCount(file), sent);
}

// Pictures handed over with their buffers are kept as they are only up to the limit; later
// ones are converted on the way in and their buffers given back at once, so a source with a
// small pool keeps buffers to read into, and while they wait behind the one the encoder takes
// next the channel's converter converts them and gives their buffers back. Every picture still
// reaches the movie, in order and with its own colours.
TEST(MediaChannelTest, PicturesBeyondTheSharedLimitGiveTheirBuffersBackAtOnce) {
  test::TempDir temp;
  const auto file = temp / "channel-2-display-0.mov";
  constexpr int kWidth = 1280, kHeight = 720, kPictures = 10;
  constexpr std::size_t kSharedLimit = 2;
  const media::WriterSettings settings = movieSettings(kWidth, kHeight, "ultrafast", 12);
  MediaChannel channel("display video", 16, kSharedLimit);
  ASSERT_TRUE(channel.open(file, settings));

  std::atomic<int> out{0};  // buffers not yet given back
  int mostOut = 0;
  const auto grey = [](int i) { return static_cast<std::uint8_t>(20 + 22 * i); };
  // Made first, so that they come faster than the encoder takes them.
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pictures;
  for (int i = 0; i < kPictures; ++i)
    pictures.push_back(std::make_shared<std::vector<std::uint8_t>>(
        test::solidPicture(kWidth, kHeight, grey(i), grey(i), grey(i))));
  for (int i = 0; i < kPictures; ++i) {
    auto pixels = std::move(pictures[static_cast<std::size_t>(i)]);
    ++out;
    std::shared_ptr<const void> storage(pixels->data(), [pixels, &out](const void*) { --out; });
    ASSERT_TRUE(
        channel.pushVideo(SharedPicture{media::ImageView::bgra(pixels->data(), kWidth, kHeight, kWidth * 4),
                                        std::move(storage)},
                          {i * 10, 600}));
    mostOut = std::max(mostOut, out.load());
  }
  // The queued ones within the limit, and the one being encoded.
  EXPECT_LE(mostOut, static_cast<int>(kSharedLimit) + 1);
  ASSERT_TRUE(channel.finish());
  EXPECT_EQ(out.load(), 0);
  // Ten pictures came at once to an encoder that takes milliseconds for each.
  EXPECT_GT(channel.queueStatistics().convertedAhead, 0);

  auto reader = media::VideoReader::open(file);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  int n = 0;
  for (auto more = reader->read(frame); more && *more; more = reader->read(frame), ++n) {
    ASSERT_LT(n, kPictures);
    const std::uint8_t* centre = frame.row(kHeight / 2) + 4 * (kWidth / 2);
    EXPECT_NEAR(centre[0], grey(n), 3) << "picture " << n;
    EXPECT_NEAR(centre[1], grey(n), 3) << "picture " << n;
  }
  EXPECT_EQ(n, kPictures);
}

// A busy machine may run the encoder's thread only a while after the first pictures came: the
// first one, where the movie begins, stays though the queue keeps a quarter second at most.
TEST(MediaChannelTest, TheFirstPictureStaysThoughTheEncoderComesToItLate) {
  test::TempDir temp;
  const auto file = temp / "channel-2-display-0.mov";
  const media::WriterSettings settings = movieSettings(64, 48, "ultrafast");
  MediaChannel channel("display video", 8);
  channel.setMaxQueuedSeconds(0.25);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, open = false;
  } gate;
  channel.setBeforeTake([&gate] {
    std::unique_lock lock(gate.mutex);
    gate.holding = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.open; });
  });
  ASSERT_TRUE(channel.open(file, settings));
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::minutes(1), [&] { return gate.holding; }));
  }

  // Held before it took anything: the first picture, then two more half a second apart.
  const auto first = test::solidPicture(64, 48, 220, 0, 0);  // blue
  const auto later = test::solidPicture(64, 48, 0, 0, 220);  // red
  ASSERT_TRUE(channel.pushVideo(media::ImageView::bgra(first.data(), 64, 48, 256), {0, 600}));
  channel.pushVideo(media::ImageView::bgra(later.data(), 64, 48, 256), {300, 600});
  channel.pushVideo(media::ImageView::bgra(later.data(), 64, 48, 256), {600, 600});
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(channel.finish());

  auto reader = media::VideoReader::open(file);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  ASSERT_TRUE(*reader->read(frame));
  EXPECT_EQ(frame.time, (media::MediaTime{0, 600}));
  const std::uint8_t* centre = frame.row(24) + 4 * 32;  // BGRA
  EXPECT_GT(centre[0], 150);
  EXPECT_LT(centre[2], 60);
}

// Pictures handed over faster than the encoder takes them, into a queue of two: a channel that
// waits for room keeps every one (the source is held back instead); one that does not drops
// what finds the queue full, and counts exactly those. Every accepted picture is in the movie.
TEST(MediaChannelTest, AFullQueueEitherHoldsTheSourceBackOrCountsWhatItDrops) {
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "waiting for room" : "dropping at once");
    test::TempDir temp;
    const auto file = temp / "channel-2-display-0.mov";
    constexpr int kWidth = 1280, kHeight = 720, kPictures = 24;
    // Slower than the copies that come.
    const media::WriterSettings settings = movieSettings(kWidth, kHeight, "medium", 12);
    MediaChannel channel("display video", 2);
    if (waits) channel.setRoomWait(std::chrono::minutes(1));  // only an upper bound
    ASSERT_TRUE(channel.open(file, settings));

    const auto picture = test::solidPicture(kWidth, kHeight, 40, 80, 120);
    int accepted = 0;
    for (int i = 0; i < kPictures; ++i)
      accepted += channel.pushVideo(media::ImageView::bgra(picture.data(), kWidth, kHeight, kWidth * 4),
                                    {i * 10, 600});
    ASSERT_TRUE(channel.finish());
    const MediaChannel::QueueStatistics queue = channel.queueStatistics();
    EXPECT_EQ(queue.droppedFull, kPictures - accepted);
    EXPECT_LE(queue.deepest, 2u);
    EXPECT_EQ(test::pictureCount(file), accepted);
    if (waits) {
      EXPECT_EQ(accepted, kPictures);
    }
  }
}

// While the encoder is behind, a channel with a bound queues no more pictures than the encoder
// gets through in that time at its recent pace, not merely the bound's worth of media time:
// pictures 1/60 s apart, each taking the encoder at least 50 ms (it rests that long before it
// takes the next), handed over as room allows, never have more than 8 waiting for the encoder
// once the first 16 (a quarter second's worth, queued before the pace was known) are encoded;
// with the media time alone 16 would wait. None is refused: the source waits instead. The cost
// lies where no other thread can take it over ahead of time (a converter working ahead while the
// encoder's thread is kept off the processor would make the next few pictures look cheap), so
// a busy machine only makes the pace slower and the queue shorter.
TEST(MediaChannelTest, WhileTheEncoderIsBehindItQueuesWhatItGetsThroughInTheBound) {
  test::TempDir temp;
  constexpr int kWidth = 320, kHeight = 240, kPictures = 40;
  const media::WriterSettings settings = movieSettings(kWidth, kHeight, "ultrafast");
  MediaChannel channel("display video", 60);
  channel.setRoomWait(std::chrono::minutes(1));  // only an upper bound
  channel.setMaxQueuedSeconds(0.25);
  channel.setBeforeTake([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  ASSERT_TRUE(channel.open(temp / "channel-2-display-0.mov", settings));

  const auto pixels =
      std::make_shared<const std::vector<std::uint8_t>>(test::solidPicture(kWidth, kHeight, 90, 90, 90));
  std::int64_t mostWaiting = 0;  // once 16 were encoded
  for (int i = 0; i < kPictures; ++i) {
    ASSERT_TRUE(channel.pushVideo(
        SharedPicture{media::ImageView::bgra(pixels->data(), kWidth, kHeight, kWidth * 4), pixels},
        {i * 10, 600}));
    if (const std::int64_t encoded = channel.appendedCount(); encoded >= 16)
      mostWaiting = std::max(mostWaiting, i + 1 - encoded);
  }
  ASSERT_TRUE(channel.finish());
  EXPECT_GT(mostWaiting, 0);
  EXPECT_LE(mostWaiting, 8);
  EXPECT_EQ(channel.queueStatistics().droppedFull, 0);
  EXPECT_EQ(test::pictureCount(temp / "channel-2-display-0.mov"), kPictures);
}

}  // namespace
}  // namespace korvane
