#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/result.h"
#include "platform/media/video_frame.h"

namespace korvane::media {

// Gives the picture of a video at any time. Requests that move forward are
// served by decoding onwards from the last position; the grabber seeks only
// when a request goes back beyond the tolerance, or jumps so far ahead that
// a later key frame can be used.
//
// The answer is the frame shown at the requested time (the last frame that
// starts at or before it): the first frame for times before it, the last one
// for times past the end. The tolerances let a frame near the time answer
// instead: the frame already at hand when the request steps back no further
// than `toleranceAfter`, or the first frame after a seek that starts no
// earlier than `toleranceBefore` before the time.
class FrameGrabber {
 public:
  struct Options {
    bool applyRotation = false;  // turn the pictures upright by the track's rotation
    // Fit the (rotated) picture within this size, keeping its aspect ratio;
    // never enlarged. 0 means no limit.
    int maxWidth = 0;
    int maxHeight = 0;
    // How many picture buffers the grabber keeps for reuse. A caller that
    // holds on to many pictures at once (a queue decoded ahead) asks for as
    // many as it holds, so that a steady stream allocates nothing.
    int keptBuffers = 3;
    // Threads that decode, and that convert a picture; 0: as many as the machine has.
    int threads = 0;
    // Threads that decode, when not as many as `threads` (-1): one decodes
    // on the thread that asks, at its priority, holding no frames in flight.
    int decodingThreads = -1;
    // When the movie's frames are made of several slices (the recorder's
    // are), the threads decode the slices of each frame together rather than
    // a frame each: the exact picture after a jump comes sooner (no later
    // frames in flight; the key frame on every thread). Movies of whole
    // frames are decoded a frame a thread all the same.
    bool slicedDecoding = false;
    // Resized bicubic (sharper) instead of by area (smoother).
    bool sharpScaling = false;
  };

  static Result<FrameGrabber> open(const std::filesystem::path& path, Options options);
  static Result<FrameGrabber> open(const std::filesystem::path& path) { return open(path, Options{}); }

  FrameGrabber(FrameGrabber&&) noexcept;
  FrameGrabber& operator=(FrameGrabber&&) noexcept;
  ~FrameGrabber();

  // The frame at `seconds`; `time` of the result is the frame's own
  // presentation time.
  Result<VideoFrame> frameAt(double seconds, double toleranceBefore = 0, double toleranceAfter = 0);

  // The same picture without a copy: the grabber's own, which it never
  // changes while the caller holds it (pictures no caller holds any more
  // are reused for later frames, so a steady stream allocates nothing).
  Result<std::shared_ptr<const VideoFrame>> pictureAt(double seconds, double toleranceBefore = 0,
                                                      double toleranceAfter = 0);

  // Changes the size limit of the options for the pictures from now on.
  void setSizeLimit(int maxWidth, int maxHeight);

  // The presentation time in seconds of the frame that follows the one last
  // answered (decoding it when it is not known yet): up to then the answer
  // stays the frame shown. Infinity when the answer was the last frame;
  // nothing when the answer came before the video's first frame or the
  // next frame cannot be decoded.
  std::optional<double> nextFrameTime();

  // Until changed, every request takes the first frame decoded after
  // repositioning when it starts no more than `seconds` before the time
  // (at least its own toleranceBefore): for pictures shown in passing.
  void setLeastToleranceBefore(double seconds);

  // The times in seconds at which the file's index says key frames begin
  // (decoding times), in order; empty when the file has no index.
  std::vector<double> keyFrameTimes() const;
  // The picture of the key frame at `seconds` (one of keyFrameTimes()): the
  // first picture after repositioning there; its `time` is its presentation
  // time. `skipLoopFilter` decodes it faster and not quite exactly (fine for
  // a small picture shown in passing).
  Result<std::shared_ptr<const VideoFrame>> keyFramePicture(double seconds, bool skipLoopFilter = false);

  // When a request for `seconds` is answered from where the grabber stands,
  // by decoding on (or with a frame at hand), the presentation time of the
  // frame it stands at; nothing when the request would reposition.
  std::optional<double> goesOnTo(double seconds) const;

  // Repositions as a request for `seconds` would and decodes the picture of
  // the key frame it starts from, making no picture of it: the grabber then
  // stands there, and a request from that picture on within the key frame's
  // span goes on from it without decoding the key frame again. The pictures
  // are the same as after any other way there.
  Status park(double seconds);

  // Lets go of the picture buffers that no caller holds (for a grabber put
  // aside for a while).
  void releaseBuffers();

  // How many times the grabber has repositioned the file.
  int seekCount() const;

  // The threads decode the slices of each frame together (see Options).
  bool decodesSlices() const;

 private:
  struct Impl;
  explicit FrameGrabber(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::media
