// Damaged movies: a lying index and a colour space outside FFmpeg's own
// enumeration.

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/damaged_media.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

long peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Reads every picture the reader gives; the count, or the error.
Result<int> readAll(const fs::path& file) {
  Result<VideoReader> reader = VideoReader::open(file);
  if (!reader) return reader.error();
  int frames = 0;
  VideoFrame frame;
  for (;;) {
    Result<bool> more = reader->read(frame);
    if (!more) return more.error();
    if (!*more) return frames;
    ++frames;
  }
}

TEST(DamagedMovies, ALyingIndexFailsFastUnderTheAllocationLimitAndAValidMovieStillOpens) {
  TempDir dir;
  test::MovieSpec spec;
  spec.frames = 30;
  ASSERT_EQ(test::writeIndexedMovie(dir / "valid.mp4", spec), "");
  fs::copy_file(dir / "valid.mp4", dir / "damaged.mp4");
  // 45 million samples in one chunk: the index alone would take over a gigabyte.
  ASSERT_TRUE(test::damageSampleIndex(dir / "damaged.mp4"));

  const long before = peakMegabytes();
  const Result<MediaInfo> info = probe(dir / "damaged.mp4");
  const Result<int> frames = readAll(dir / "damaged.mp4");
  const Result<FrameGrabber> grabber = FrameGrabber::open(dir / "damaged.mp4");
  EXPECT_LT(peakMegabytes() - before, 200) << "MB more at the peak";
  if (frames) {
    EXPECT_LE(*frames, 30) << "no pictures made up from the claimed samples";
  }
  if (!info) {
    // Remembered: opening the unchanged file again fails at once with the same error.
    const Result<MediaInfo> again = probe(dir / "damaged.mp4");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, info.error().message);
  }

  const Result<MediaInfo> valid = probe(dir / "valid.mp4");
  ASSERT_TRUE(valid) << valid.error().message;
  ASSERT_TRUE(valid->hasVideo());
  const Result<int> validFrames = readAll(dir / "valid.mp4");
  ASSERT_TRUE(validFrames) << validFrames.error().message;
  EXPECT_EQ(*validFrames, 30);
}

TEST(DamagedMovies, AColourSpaceOutsideTheEnumerationDecodesAsUnspecified) {
  TempDir dir;
  test::MovieSpec spec;
  spec.frames = 10;
  ASSERT_EQ(test::writeIndexedMovie(dir / "plain.mp4", spec), "");
  // Matrix coefficients 192: a value FFmpeg's decoder passes on as it is.
  ASSERT_TRUE(test::run("ffmpeg -nostdin -y -i " + (dir / "plain.mp4").string() +
                        " -c copy -bsf:v h264_metadata=matrix_coefficients=192 " +
                        (dir / "odd.mp4").string()));
  Result<FrameGrabber> grabber = FrameGrabber::open(dir / "odd.mp4");
  ASSERT_TRUE(grabber) << grabber.error().message;
  const Result<VideoFrame> frame = grabber->frameAt(0.2, 0.05, 0.05);
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(test::readIndex(*frame), 6);
}

// The folder of the files probed after the program's end: plain characters, so that it is still
// there when the exit handler runs.
char lateFolder[4096];

// Plays a thread that outlives the program's main thread (the preview leaves a key-picture pass
// that is decoding to end on its own): it probes a movie and a file that is none, each as new.
void probeAfterTheEnd() {
  const fs::path folder = lateFolder;
  detail::forgetKnownFiles();
  const bool valid = probe(folder / "valid.mp4").ok();
  const bool damaged = probe(folder / "damaged.mp4").ok();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!valid || damaged) std::_Exit(3);
}

TEST(DamagedMovies, FilesProbedWhileTheProgramEndsLeaveItsFreedMemoryAlone) {
  // A fresh process for the statement: what it remembers is made after its exit handler.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  test::MovieSpec spec;
  spec.frames = 5;
  ASSERT_EQ(test::writeIndexedMovie(dir / "valid.mp4", spec), "");
  test::writeText(dir / "damaged.mp4", "not a movie");
  ASSERT_LT(dir.path().string().size(), sizeof lateFolder);
  std::strcpy(lateFolder, dir.path().c_str());
  // Exit handlers run in the reverse order of their making, so one made before the memories of
  // probed and failed files runs after those would be destroyed.
  EXPECT_EXIT(
      {
        std::atexit(probeAfterTheEnd);
        detail::forgetKnownFiles();
        if (!probe(dir / "valid.mp4").ok() || probe(dir / "damaged.mp4").ok()) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane::media
