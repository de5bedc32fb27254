#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "platform/media/frame_grabber.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

using test::TempDir;

class FrameGrabberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MovieSpec spec;
    spec.frames = 90;          // three seconds at 30 fps, a key frame every second
    spec.preset = "veryfast";  // with B-frames, so key frames are indexed by decoding time
    ASSERT_EQ(test::writeIndexedMovie(path_, spec), "");
  }

  // The index painted on the frame at `seconds`, checking the frame's own time.
  int indexAt(FrameGrabber& grabber, double seconds, double before = 0, double after = 0) {
    Result<VideoFrame> frame = grabber.frameAt(seconds, before, after);
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().message);
    if (!frame) return -1;
    const int index = test::readIndex(*frame);
    EXPECT_EQ(frame->time, (MediaTime{index * 20, 600}));
    return index;
  }

  TempDir dir_;
  std::filesystem::path path_ = dir_ / "indexed.mp4";
};

TEST_F(FrameGrabberTest, GoesForwardWithoutSeekingAndSeeksOnlyWhenItMustGoBackOrFarAhead) {
  auto grabber = FrameGrabber::open(path_);
  ASSERT_TRUE(grabber) << grabber.error().message;
  // Playback-like requests: every frame in turn, at and between frame starts.
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(indexAt(*grabber, n / 30.0), n);
    EXPECT_EQ(indexAt(*grabber, (n + 0.5) / 30.0), n);
  }
  EXPECT_EQ(grabber->seekCount(), 0);

  // A jump past the next key frame seeks to it rather than decoding the gap.
  EXPECT_EQ(indexAt(*grabber, 2.5), 75);
  EXPECT_EQ(grabber->seekCount(), 1);
  // Backward: the grabber seeks and decodes up to the exact frame.
  EXPECT_EQ(indexAt(*grabber, 0.5), 15);
  EXPECT_EQ(grabber->seekCount(), 2);
  // Forward again with no key frame in between: decoding on beats seeking.
  EXPECT_EQ(indexAt(*grabber, 0.95), 28);
  EXPECT_EQ(grabber->seekCount(), 2);
}

// Jumps leave out the pictures before the time that nothing refers to (the
// movie has B-frames): the picture at the time is the same, to the bit, as
// when every picture is decoded in turn.
TEST_F(FrameGrabberTest, JumpsGiveThePicturesThatDecodingEveryFrameGives) {
  auto sequential = FrameGrabber::open(path_);
  auto jumping = FrameGrabber::open(path_);
  ASSERT_TRUE(sequential && jumping);
  std::vector<VideoFrame> frames;
  for (int n = 0; n < 90; ++n) {
    auto frame = sequential->frameAt(n / 30.0);
    ASSERT_TRUE(frame);
    frames.push_back(std::move(*frame));
  }
  EXPECT_EQ(sequential->seekCount(), 0);
  // Forward within a key frame's span and past the next, back, and to the last.
  for (const double time : {0.9, 0.95, 2.5, 0.55, 1.02, 1.97, 0.0, 2.99}) {
    SCOPED_TRACE(time);
    auto got = jumping->frameAt(time);
    ASSERT_TRUE(got);
    const auto n = static_cast<std::size_t>(std::floor(time * 30 + 1e-9));
    EXPECT_EQ(got->time, frames[n].time);
    EXPECT_TRUE(got->pixels == frames[n].pixels) << "the picture differs";
    // The frame after it follows on as usual.
    const std::optional<double> next = jumping->nextFrameTime();
    ASSERT_TRUE(next);
    if (n + 1 < frames.size()) {
      EXPECT_EQ(*next, frames[n + 1].time.seconds());
    }
  }
}

// A grabber parked at a key frame (its picture decoded on one thread, none
// made) goes on from there to any time of the key frame's span without
// repositioning, with the same pictures; a time before the key frame's
// picture or past the next key frame repositions as usual.
TEST_F(FrameGrabberTest, AParkedGrabberGoesOnFromItsKeyFrameWithTheSamePictures) {
  auto sequential = FrameGrabber::open(path_);
  ASSERT_TRUE(sequential);
  std::vector<VideoFrame> frames;
  for (int n = 0; n < 90; ++n) {
    auto frame = sequential->frameAt(n / 30.0);
    ASSERT_TRUE(frame);
    frames.push_back(std::move(*frame));
  }
  FrameGrabber::Options options;
  options.decodingThreads = 1;
  auto parked = FrameGrabber::open(path_, options);
  ASSERT_TRUE(parked);
  // Key frames are indexed by decoding time; their pictures' own times come
  // from decoding them.
  std::vector<double> keyPictures;
  for (const double key : parked->keyFrameTimes()) {
    auto picture = sequential->keyFramePicture(key);
    ASSERT_TRUE(picture);
    keyPictures.push_back((*picture)->time.seconds());
  }
  ASSERT_GE(keyPictures.size(), 3u);
  // Each key frame's own picture.
  EXPECT_TRUE(std::adjacent_find(keyPictures.begin(), keyPictures.end(), std::greater_equal<>()) ==
              keyPictures.end());
  for (const double time : {0.0, 0.6, 1.0, 1.02, 1.97, 2.5, 2.99}) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(parked->park(time));
    const auto n = static_cast<std::size_t>(std::floor(time * 30 + 1e-9));
    // It stands at the picture of the last key frame at or before the time.
    const double keyPicture =
        *std::prev(std::upper_bound(keyPictures.begin(), keyPictures.end(), time + 1e-9));
    EXPECT_EQ(parked->goesOnTo(time).value_or(-1), keyPicture);
    if (keyPicture > 0) {
      EXPECT_FALSE(parked->goesOnTo(keyPicture - 0.01));  // nothing comes before the first
    }
    if (keyPicture < keyPictures.back()) {
      EXPECT_FALSE(parked->goesOnTo(keyPictures.back() + 0.9));  // past a later key frame
    }
    const int seeks = parked->seekCount();
    auto got = parked->frameAt(time);
    ASSERT_TRUE(got);
    EXPECT_EQ(parked->seekCount(), seeks);
    EXPECT_EQ(got->time, frames[n].time);
    EXPECT_TRUE(got->pixels == frames[n].pixels) << "the picture differs";
    // Going on from the answer, it stands there (or at the frame after it, decoded).
    EXPECT_GE(parked->goesOnTo(time + 0.02).value_or(-1), frames[n].time.seconds());
  }
}

TEST_F(FrameGrabberTest, EndsAndTolerances) {
  auto grabber = FrameGrabber::open(path_);
  ASSERT_TRUE(grabber);
  EXPECT_EQ(indexAt(*grabber, -1.0), 0);
  EXPECT_EQ(indexAt(*grabber, 10.0), 89);  // past the end: the last frame
  EXPECT_EQ(indexAt(*grabber, 99.0), 89);
  const int seeks = grabber->seekCount();
  EXPECT_EQ(indexAt(*grabber, 0.0), 0);
  EXPECT_EQ(grabber->seekCount(), seeks + 1);

  EXPECT_EQ(indexAt(*grabber, 1.0), 30);
  // A small step back within the tolerance keeps the frame at hand.
  EXPECT_EQ(indexAt(*grabber, 0.97, 0, 0.05), 30);
  EXPECT_EQ(grabber->seekCount(), seeks + 1);
  // Without tolerance it goes back to the exact frame.
  EXPECT_EQ(indexAt(*grabber, 0.97), 29);
  EXPECT_EQ(grabber->seekCount(), seeks + 2);

  EXPECT_FALSE(grabber->frameAt(std::nan("")));
}

TEST_F(FrameGrabberTest, SharedPicturesStayAsTheyWereAndTellWhenTheNextFrameBegins) {
  auto grabber = FrameGrabber::open(path_);
  ASSERT_TRUE(grabber) << grabber.error().message;
  auto first = grabber->pictureAt(0.5 / 30);
  ASSERT_TRUE(first);
  const std::shared_ptr<const VideoFrame> held = *first;
  EXPECT_EQ(test::readIndex(*held), 0);
  EXPECT_NEAR(grabber->nextFrameTime().value_or(-1), 1.0 / 30, 1e-9);
  // The same frame again is the same picture, not a copy.
  EXPECT_EQ(grabber->pictureAt(0.9 / 30)->get(), held.get());

  // Later frames never write into a picture still held, and a stream whose
  // pictures are let go reuses a few buffers.
  const VideoFrame copy = *held;
  std::set<const std::uint8_t*> buffers;
  for (int n = 1; n < 30; ++n) {
    auto picture = grabber->pictureAt(n / 30.0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(test::readIndex(**picture), n);
    EXPECT_NEAR(grabber->nextFrameTime().value_or(-1), (n + 1) / 30.0, 1e-9);
    buffers.insert((*picture)->pixels.data());
  }
  EXPECT_EQ(held->pixels, copy.pixels);
  EXPECT_EQ(held->time, copy.time);
  EXPECT_LE(buffers.size(), 3u);

  // After a seek to the exact frame, and at the last frame.
  ASSERT_TRUE(grabber->pictureAt(2.5));
  EXPECT_NEAR(grabber->nextFrameTime().value_or(-1), 76 / 30.0, 1e-9);
  ASSERT_TRUE(grabber->pictureAt(0.5));
  EXPECT_GE(grabber->seekCount(), 2);
  EXPECT_NEAR(grabber->nextFrameTime().value_or(-1), 16 / 30.0, 1e-9);
  ASSERT_TRUE(grabber->pictureAt(10.0));
  EXPECT_EQ(grabber->nextFrameTime(), std::numeric_limits<double>::infinity());

  // A new size limit applies to the frame at hand too.
  grabber->setSizeLimit(80, 80);
  auto small = grabber->pictureAt(10.0);
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)->width, 80);
  EXPECT_EQ((*small)->height, 45);
}

// A movie as the recorder writes it (x264 with its threads on slices, in
// fragments of half a second) is decoded a frame's slices together when asked,
// one of whole frames a frame a thread all the same; either way each picture
// is the one decoded frame by frame, whether reached from the start, going
// on, going back or jumping ahead.
TEST(FrameGrabber, DecodesTheSlicesOfAFrameTogetherWithTheSamePictures) {
  TempDir dir;
  const auto sliced = dir / "sliced.mov";
  {
    WriterSettings settings;
    settings.container = Container::mov;
    settings.fragmented = true;
    settings.fragmentSeconds = 0.5;
    VideoEncoding video;
    video.width = 320;
    video.height = 180;
    video.lowLatency = true;
    video.threads = 4;
    settings.video = video;
    auto writer = MovieWriter::create(sliced, settings);
    ASSERT_TRUE(writer);
    VideoFrame frame;
    for (int i = 0; i < 60; ++i) {
      test::paintIndex(frame, 320, 180, i);
      ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{i * 20, 600}));
    }
    ASSERT_TRUE(writer->finish());
  }
  const auto whole = dir / "whole.mp4";
  test::MovieSpec spec;
  spec.frames = 60;
  spec.preset = "veryfast";
  ASSERT_EQ(test::writeIndexedMovie(whole, spec), "");

  for (const auto& [path, slices] : {std::pair{sliced, true}, std::pair{whole, false}}) {
    SCOPED_TRACE(path.filename().string());
    FrameGrabber::Options options;
    options.threads = 2;
    auto plain = FrameGrabber::open(path, options);
    options.slicedDecoding = true;
    auto together = FrameGrabber::open(path, options);
    ASSERT_TRUE(plain && together);
    EXPECT_FALSE(plain->decodesSlices());
    EXPECT_EQ(together->decodesSlices(), slices);
    for (const double time : {0.0, 0.01, 0.7, 1.3, 0.45, 1.99, 0.5, 0.0}) {
      SCOPED_TRACE(time);
      auto expected = plain->frameAt(time);
      auto got = together->frameAt(time);
      ASSERT_TRUE(expected && got);
      EXPECT_EQ(test::readIndex(*got), static_cast<int>(std::floor(time * 30 + 1e-9)));
      EXPECT_EQ(got->time, expected->time);
      EXPECT_TRUE(got->pixels == expected->pixels) << "the picture differs";
    }
  }
}

TEST(FrameGrabber, AppliesRotationAndFitsWithoutEnlarging) {
  TempDir dir;
  const auto path = dir / "turned.mp4";
  {
    WriterSettings settings;
    VideoEncoding video;
    video.width = 64;
    video.height = 32;
    video.preset = "ultrafast";
    video.rotation = 90;
    settings.video = video;
    auto writer = MovieWriter::create(path, settings);
    ASSERT_TRUE(writer);
    // Left half red, right half blue.
    VideoFrame frame;
    frame.allocate(64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        std::uint8_t* p = frame.row(y) + x * 4;
        p[0] = x < 32 ? 0 : 255;
        p[1] = 0;
        p[2] = x < 32 ? 255 : 0;
        p[3] = 255;
      }
    ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{0, 600}));
    ASSERT_TRUE(writer->finish());
  }
  const auto isRed = [](const VideoFrame& f, int x, int y) {
    const std::uint8_t* p = f.row(y) + x * 4;
    return p[2] > 200 && p[0] < 60;
  };

  auto plain = FrameGrabber::open(path);
  ASSERT_TRUE(plain);
  auto raw = plain->frameAt(0);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->width, 64);
  EXPECT_EQ(raw->height, 32);

  // Turned clockwise, the left (red) half becomes the top.
  auto upright = FrameGrabber::open(path, {.applyRotation = true, .maxWidth = 1280, .maxHeight = 1280});
  ASSERT_TRUE(upright);
  auto turned = upright->frameAt(0);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 32);
  EXPECT_EQ(turned->height, 64);
  EXPECT_TRUE(isRed(*turned, 16, 8));
  EXPECT_FALSE(isRed(*turned, 16, 56));

  // The ffmpeg tool turns it the same way.
  ASSERT_TRUE(test::run("ffmpeg -nostdin -y -i '" + path.string() +
                        "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + (dir / "turned.bgra").string() + "'"));
  std::ifstream in(dir / "turned.bgra", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 32u * 64u * 4u);
  EXPECT_GT(static_cast<unsigned char>(bytes[(8 * 32 + 16) * 4 + 2]), 200);  // red at the top
  EXPECT_LT(static_cast<unsigned char>(bytes[(56 * 32 + 16) * 4 + 2]), 60);

  auto small = FrameGrabber::open(path, {.applyRotation = true, .maxWidth = 16, .maxHeight = 16});
  ASSERT_TRUE(small);
  auto fitted = small->frameAt(0);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->width, 8);
  EXPECT_EQ(fitted->height, 16);
}

}  // namespace
}  // namespace korvane::media
