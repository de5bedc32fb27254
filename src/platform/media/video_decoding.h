#pragma once

// Decoding of the first video stream of a file, shared by the sequential
// reader and the frame grabber.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/video_frame.h"

namespace korvane::media::detail {

class VideoStreamDecoder {
 public:
  // `threads`: decoding threads; 0 for as many as the machine has.
  // `slicesWhenSliced`: when the first frame of an H.264 stream is made of
  // several slices (as x264 writes with threads on slices), the threads
  // decode the slices of each frame together rather than a frame each: a
  // picture comes as soon as it is decoded, with no later frames in flight,
  // and a key frame is decoded on every thread.
  static Result<std::unique_ptr<VideoStreamDecoder>> open(const std::filesystem::path& path, int threads = 0,
                                                          bool slicesWhenSliced = false);

  // The next picture in presentation order, or null at the end of the stream.
  // The picture stays valid until the next call of next() or seek().
  Result<const AVFrame*> next();
  // Presentation time of a picture returned by next(), in the stream's time base.
  std::int64_t timestampOf(const AVFrame* frame) const;

  // Repositions at the key frame at or before `timestamp` (stream time base).
  Status seek(std::int64_t timestamp);
  // The time of the key frame at or before `timestamp` according to the file's
  // index, if the file has one.
  std::optional<std::int64_t> keyframeAtOrBefore(std::int64_t timestamp) const;
  // The time of the first key frame after `timestamp` in the file's index.
  std::optional<std::int64_t> keyframeAfter(std::int64_t timestamp) const;
  // The times of the key frames in the file's index, in order; empty without one.
  std::vector<std::int64_t> keyframes() const;
  // Leaves out the pictures that nothing refers to and that start before the
  // picture shown at `timestamp` (the last one starting at or before it),
  // until the next call or seek(): a walk from a key frame to a time is
  // then shorter, and the picture at the time the same, since every
  // picture it depends on is decoded. The packets up to the time are read
  // ahead to know where that picture starts (within kAheadBytes; fewer
  // known leave out fewer). Only for codecs whose decoder tells such
  // pictures (H.264, HEVC); others decode every picture.
  void skipUnreferencedBefore(std::int64_t timestamp);
  static constexpr std::size_t kAheadBytes = 64u << 20;
  // Skips the deblocking of the pictures decoded from now on (faster, not
  // exact: only for a picture that nothing else is decoded from).
  void setSkipLoopFilter(bool skip);

  // The threads decode the slices of a frame together (see open()).
  bool decodesSlices() const { return slices_; }

  const AVStream* stream() const { return stream_; }
  AVRational timeBase() const { return stream_->time_base; }

 private:
  InputPtr input_;
  CodecPtr codec_;
  AVStream* stream_ = nullptr;
  PacketPtr packet_;
  FramePtr frame_;
  bool inputDone_ = false;
  bool packetRead_ = false;  // packet_ holds the stream's first packet, read by open()
  bool slices_ = false;
  std::int64_t lastTimestamp_ = 0;
  // Pictures that nothing refers to can be left out (see skipUnreferencedBefore()).
  bool skippable_ = false;
  // Packets of the stream read ahead, in order, and how reading ended behind them.
  std::deque<PacketPtr> ahead_;
  std::size_t aheadBytes_ = 0;
  std::optional<int> readEnd_;
  std::optional<std::int64_t> skipBefore_;

  // The next packet of the stream's to decode, read ahead or read now.
  int take(AVPacket* packet);
};

// Converts decoded pictures to BGRA at a chosen size: premultiplied with
// their alpha when the picture has one, opaque otherwise.
class BgraConverter {
 public:
  // Converts `source` into `target`, scaled to width × height (the source
  // size when either is 0).
  Status convert(const AVFrame* source, VideoFrame& target, int width = 0, int height = 0);
  // Slices converted at once; 0 (the default): one per core.
  void setThreads(int threads) { threads_ = threads; }
  // How a picture is resized: by the area of the source each target pixel
  // covers (the default: smooth, no ringing), or bicubic (sharper edges).
  void setSharpScaling(bool sharp) { sharp_ = sharp; }

 private:
  Scaler scaler_;
  int threads_ = 0;
  bool sharp_ = false;
};

// Multiplies the colours of a BGRA picture by its alpha.
void premultiply(VideoFrame& frame);

// Turns a BGRA picture clockwise by 90, 180 or 270 degrees.
VideoFrame rotateClockwise(const VideoFrame& frame, int degrees);

}  // namespace korvane::media::detail
