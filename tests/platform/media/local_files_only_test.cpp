#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/audio_decoder.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

using test::TempDir;

// Whether every reader of the layer refuses the path.
void expectRefused(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  EXPECT_FALSE(probe(path));
  EXPECT_FALSE(VideoReader::open(path));
  EXPECT_FALSE(FrameGrabber::open(path));
  EXPECT_FALSE(AudioDecoder::open(path, {}));
}

TEST(LocalFilesOnly, ProtocolsAndReferenceFollowingFormatsAreRefused) {
  TempDir dir;
  test::MovieSpec spec;
  spec.frames = 30;
  ASSERT_EQ(test::writeIndexedMovie(dir / "segment.mp4", spec), "");
  ASSERT_TRUE(test::run("ffmpeg -nostdin -y -i '" + (dir / "segment.mp4").string() + "' -c copy -f mpegts '" +
                        (dir / "segment.ts").string() + "'"));

  auto refusedUrl = probe("http://127.0.0.1:9/movie.mp4");
  ASSERT_FALSE(refusedUrl);
  EXPECT_NE(refusedUrl.error().message.find("Only local files"), std::string::npos);
  expectRefused("http://127.0.0.1:9/movie.mp4");
  expectRefused("concat:" + (dir / "segment.mp4").string() + "|" + (dir / "segment.mp4").string());
  expectRefused("file:" + (dir / "segment.mp4").string());

  // A playlist on disk that points at other files.
  std::ofstream(dir / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n"
                                      "#EXT-X-ENDLIST\n";
  expectRefused(dir / "list.m3u8");
  // The same, named like a movie.
  std::filesystem::copy_file(dir / "list.m3u8", dir / "list.mp4");
  expectRefused(dir / "list.mp4");
  std::ofstream(dir / "list.ffconcat") << "ffconcat version 1.0\nfile segment.mp4\nfile segment.mp4\n";
  expectRefused(dir / "list.ffconcat");
  // A transport stream is not a format we read either.
  expectRefused(dir / "segment.ts");

  // A local file whose name has a colon opens as a file.
  std::filesystem::copy_file(dir / "segment.mp4", dir / "take:1.mp4");
  EXPECT_TRUE(probe(dir / "take:1.mp4"));
}

}  // namespace
}  // namespace korvane::media
