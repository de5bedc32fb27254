// A movie as the frame grabber behind the preview, the GIF's palette and the
// thumbnails reads it: pictures at times inside, at the edges of and outside
// the movie, scaled down to a limit, in the order a scrub asks for them.
// Contract: every picture handed out fits the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "fuzz/fuzz_media_file.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/frame_grabber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::filesystem::path file = fuzz::writeInput(data, size, ".mov");
  // The file is rewritten faster than its modification time moves.
  media::detail::forgetKnownFiles();
  media::FrameGrabber::Options options;
  options.applyRotation = true;
  options.maxWidth = 96;
  options.maxHeight = 64;
  media::Result<media::FrameGrabber> grabber = media::FrameGrabber::open(file, options);
  if (!grabber) return 0;
  const double times[] = {0.0,  0.04, 1.0, 0.5, 1e9, -1.0, std::numeric_limits<double>::quiet_NaN(),
                          0.02, 2.0};
  for (const double t : times) {
    media::Result<media::VideoFrame> frame = grabber->frameAt(t, 0.5, 0.1);
    if (!frame) continue;
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 96 || frame->height > 64) std::abort();
    (void)grabber->nextFrameTime();
  }
  grabber->setSizeLimit(32, 32);
  if (media::Result<media::VideoFrame> small = grabber->frameAt(0.0); small) {
    if (small->width > 32 || small->height > 32) std::abort();
  }
  return 0;
}
