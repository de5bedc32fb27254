// The preview's screen decoder on a movie whose frames show their index (a
// key frame every second): pictures decoded ahead while playing, a jump
// that hands the key frame's picture over before the exact one (the kept
// one when there is one), a picture near a time at once, and the size limit;
// the decoding's threads run behind the caller's.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/frame_grabber.h"
#include "preview/screen_decoder.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::preview {
namespace {

TEST(ScreenDecoder, DecodesAheadWhilePlayingAndShowsTheKeyFrameBeforeTheExactFrameOfAJump) {
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 60;
  ASSERT_EQ(test::writeIndexedMovie(dir / "screen.mp4", spec), "");
  ScreenDecoder decoder;
  decoder.follow(dir / "screen.mp4");
  ASSERT_TRUE(decoder.isOpen());
  EXPECT_EQ(decoder.naturalSize(), (SizeD{160, 90}));

  const auto at = [](int index) { return (index + 0.5) / 30; };
  std::vector<ScreenPicture> near;
  const auto collect = [&](const ScreenPicture& picture) { near.push_back(picture); };
  auto picture = decoder.pictureAt(at(10), true, collect);
  ASSERT_TRUE(picture);
  EXPECT_EQ(test::readIndex(*picture->frame), 10);
  EXPECT_NEAR(picture->start, 10 / 30.0, 1e-9);
  EXPECT_NEAR(picture->end, 11 / 30.0, 1e-9);

  // Playing, the pictures after it are decoded ahead, each shown up to the
  // next one's start; the playhead then finds them there.
  EXPECT_EQ(decoder.waitUntilIdle(), ScreenDecoder::kAheadPictures - 1);
  const int seeks = decoder.seeks();
  for (int index = 11; index < 40; ++index) {
    picture = decoder.pictureAt(at(index), true, collect);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->exact);
    EXPECT_EQ(test::readIndex(*picture->frame), index);
    EXPECT_NEAR(picture->start, index / 30.0, 1e-9);
    EXPECT_NEAR(picture->end, (index + 1) / 30.0, 1e-9);
  }
  EXPECT_EQ(decoder.seeks(), seeks);
  EXPECT_TRUE(near.empty());

  // A jump back repositions at the key frame, whose picture comes first.
  picture = decoder.pictureAt(at(5), false, collect);
  ASSERT_TRUE(picture);
  EXPECT_EQ(test::readIndex(*picture->frame), 5);
  EXPECT_GT(decoder.seeks(), seeks);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_FALSE(near[0].exact);
  EXPECT_EQ(test::readIndex(*near[0].frame), 0);
  // Paused, nothing more is decoded.
  EXPECT_EQ(decoder.waitUntilIdle(), 0u);

  // The size limit applies to the pictures from then on; the same time
  // asked again is answered at once.
  decoder.setSizeLimit(80, 45);
  picture = decoder.pictureAt(at(50), false);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frame->width, 80);
  EXPECT_EQ(picture->frame->height, 45);
  const int before = decoder.seeks();
  EXPECT_EQ(decoder.pictureAt(at(50), false)->frame, picture->frame);
  EXPECT_EQ(decoder.seeks(), before);

  decoder.follow(std::nullopt);
  EXPECT_FALSE(decoder.isOpen());
  EXPECT_FALSE(decoder.pictureAt(at(5), true));
}

TEST(ScreenDecoder, AJumpShowsTheKeptPictureOfItsKeyFrameBeforeAnyDecoding) {
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 90;
  ASSERT_EQ(test::writeIndexedMovie(dir / "screen.mp4", spec), "");
  ScreenDecoder decoder;
  decoder.follow(dir / "screen.mp4");
  decoder.setSizeLimit(80, 45);
  EXPECT_EQ(decoder.waitForKeyPictures(), 3u);
  // Decoded from now on at full size: a small picture was kept, not decoded.
  decoder.setSizeLimit(0, 0);

  const auto at = [](int index) { return (index + 0.5) / 30; };
  std::vector<ScreenPicture> near;
  const auto collect = [&](const ScreenPicture& picture) { near.push_back(picture); };
  ASSERT_TRUE(decoder.pictureAt(at(70), false, collect));
  near.clear();
  const auto picture = decoder.pictureAt(at(40), false, collect);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->exact);
  EXPECT_EQ(picture->frame->width, 160);
  EXPECT_EQ(test::readIndex(*picture->frame), 40);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_FALSE(near[0].exact);
  EXPECT_EQ(near[0].frame->width, 80);
  EXPECT_NEAR(near[0].start, 1.0, 1e-9);

  // On from there within the same key frame's span, nothing goes back.
  near.clear();
  ASSERT_TRUE(decoder.pictureAt(at(45), false, collect));
  EXPECT_TRUE(near.empty());

  // A picture near a time without decoding: the kept key frame's for a
  // time that a jump reaches from it, else the picture last answered.
  const auto kept = decoder.pictureNear(at(10));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->exact);
  EXPECT_EQ(kept->frame->width, 80);
  EXPECT_NEAR(kept->start, 0.0, 1e-9);
  const auto last = decoder.pictureNear(at(50));
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->exact);
  EXPECT_EQ(test::readIndex(*last->frame), 45);
  EXPECT_TRUE(decoder.pictureNear(at(45))->exact);
  EXPECT_NEAR(decoder.duration(), 3.0, 0.05);
}

// A jump started with prepare() decodes while the caller does something
// else: the time asked last is the one answered, and meanwhile the picture
// near a time is the one last answered; a time the decoder holds needs no
// decoding.
TEST(ScreenDecoder, APreparedJumpAnswersTheTimeAskedLast) {
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 90;
  ASSERT_EQ(test::writeIndexedMovie(dir / "screen.mp4", spec), "");
  ScreenDecoder decoder;
  decoder.follow(dir / "screen.mp4");
  const auto at = [](int index) { return (index + 0.5) / 30; };
  ASSERT_TRUE(decoder.pictureAt(at(80), false));

  decoder.prepare(at(20), false);
  decoder.prepare(at(50), false);
  auto picture = decoder.pictureAt(at(50), false);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->exact);
  EXPECT_EQ(test::readIndex(*picture->frame), 50);

  decoder.prepare(at(10), false);
  const auto near = decoder.pictureNear(at(10));
  ASSERT_TRUE(near);
  EXPECT_FALSE(near->exact);
  EXPECT_EQ(test::readIndex(*near->frame), 50);
  picture = decoder.pictureAt(at(10), false);
  ASSERT_TRUE(picture);
  EXPECT_EQ(test::readIndex(*picture->frame), 10);
  EXPECT_EQ(decoder.waitUntilIdle(), 0u);

  const int seeks = decoder.seeks();
  decoder.prepare(at(10), false);
  EXPECT_EQ(decoder.pictureAt(at(10), false)->frame, picture->frame);
  EXPECT_EQ(decoder.seeks(), seeks);
}

// Paused, after a jump near the one before, decoders stand at the key frames
// of its span and of the spans either side: a scrub back and forth over them (the movie has
// B-frames and a key frame where the picture changes) repositions nothing,
// and every picture is the one that decoding every frame in turn gives.
TEST(ScreenDecoder, AScrubGoesOnFromDecodersStandingAtKeyFramesWithTheSamePictures) {
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 90;
  spec.preset = "veryfast";
  ASSERT_EQ(test::writeIndexedMovie(dir / "screen.mp4", spec), "");
  auto sequential = media::FrameGrabber::open(dir / "screen.mp4");
  ASSERT_TRUE(sequential);
  std::vector<media::VideoFrame> frames;
  for (int n = 0; n < 90; ++n) {
    auto frame = sequential->frameAt(n / 30.0);
    ASSERT_TRUE(frame);
    frames.push_back(std::move(*frame));
  }

  ScreenDecoder decoder;
  decoder.follow(dir / "screen.mp4");
  const auto at = [](int index) { return (index + 0.5) / 30; };
  // A far jump moves no decoder; one near the jump before (a scrub) does.
  ASSERT_TRUE(decoder.pictureAt(at(80), false));
  ASSERT_TRUE(decoder.pictureAt(at(20), false));
  EXPECT_EQ(decoder.waitForParked(), 0u);
  ASSERT_TRUE(decoder.pictureAt(at(40), false));
  EXPECT_EQ(decoder.waitForParked(), ScreenDecoder::kParkedDecoders);
  const int seeks = decoder.seeks();
  for (const int index : {35, 20, 45, 33, 60, 52, 10, 12, 50}) {
    SCOPED_TRACE(index);
    const auto picture = decoder.pictureAt(at(index), false);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->exact);
    EXPECT_NEAR(picture->start, index / 30.0, 1e-9);
    EXPECT_TRUE(picture->frame->pixels == frames[static_cast<std::size_t>(index)].pixels)
        << "the picture differs";
    decoder.waitForParked();
  }
  EXPECT_EQ(decoder.seeks(), seeks);

  // Playing on from a decoder taken over reads ahead as usual.
  for (int index = 50; index < 62; ++index) {
    const auto picture = decoder.pictureAt(at(index), true);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->frame->pixels == frames[static_cast<std::size_t>(index)].pixels);
  }
}

// The niceness of each thread of this process, by thread id.
std::map<int, int> threadNiceness() {
  std::map<int, int> niceness;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    for (int n = 3; n <= 19 && fields >> field; ++n)  // the 19th field is the niceness
      if (n == 19) niceness[std::stoi(entry.path().filename().string())] = std::stoi(field);
  }
  return niceness;
}

// On a busy machine the frame asked for is drawn before the reading ahead
// goes on: every thread that the decoder makes, its own and those of the
// codec and the scaler it opens (for the caller), runs at a lower priority
// than the caller's.
TEST(ScreenDecoder, DecodesOnThreadsBehindTheCallers) {
  const int callers = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (callers > 15) GTEST_SKIP() << "this test runs at niceness " << callers;
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 60;
  spec.height = 180;  // rows enough for a slice per encoding thread
  spec.sliced = true;
  ASSERT_EQ(test::writeIndexedMovie(dir / "screen.mp4", spec), "");
  const std::map<int, int> before = threadNiceness();
  ScreenDecoder decoder;
  decoder.follow(dir / "screen.mp4");
  decoder.setSizeLimit(80, 45);  // scaled: the scaler's threads too
  ASSERT_TRUE(decoder.pictureAt(0.5, true));
  decoder.waitUntilIdle();
  int made = 0;
  for (const auto& [thread, niceness] : threadNiceness()) {
    if (before.count(thread)) continue;
    ++made;
    EXPECT_GT(niceness, callers) << "thread " << thread;
  }
  EXPECT_GE(made, 2);  // the decoder's and its key frames' at least
}

}  // namespace
}  // namespace korvane::preview
