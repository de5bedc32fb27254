#include "platform/media/frame_grabber.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/media/video_decoding.h"

namespace korvane::media {

struct FrameGrabber::Impl {
  std::unique_ptr<detail::VideoStreamDecoder> decoder;
  detail::BgraConverter converter;
  Options options;
  std::int64_t streamStart = 0;
  std::int64_t ticksPerSecond = 1;

  // The frame shown up to now and the next one, already decoded.
  detail::FramePtr held = detail::makeFrame();
  detail::FramePtr pending = detail::makeFrame();
  bool hasHeld = false;
  bool hasPending = false;
  bool ended = false;
  // Decoding started at the beginning of the stream, so no frame precedes the
  // first one decoded.
  bool fromStart = true;
  bool heldIsFirst = false;
  int seeks = 0;
  // The decoder stands somewhere after a key frame's picture: the next
  // request repositions.
  bool positionLost = false;
  double leastBefore = 0.0;

  // The picture last answered, and the buffers that may take the next.
  std::shared_ptr<VideoFrame> cached;
  std::int64_t cachedTimestamp = 0;
  std::vector<std::shared_ptr<VideoFrame>> buffers;
  // The frame last answered: held (true) or pending (false).
  bool answeredHeld = true;

  // A buffer that nobody outside the grabber holds, or a new one.
  std::shared_ptr<VideoFrame> freeBuffer() {
    for (const std::shared_ptr<VideoFrame>& buffer : buffers)
      if (buffer.use_count() == 1) return buffer;
    auto buffer = std::make_shared<VideoFrame>();
    // Keep as many as asked; buffers that callers keep beyond that are
    // theirs to free.
    if (buffers.size() < static_cast<std::size_t>(std::max(options.keptBuffers, 1)))
      buffers.push_back(buffer);
    return buffer;
  }

  std::int64_t heldTs() const { return held->best_effort_timestamp; }
  std::int64_t pendingTs() const { return pending->best_effort_timestamp; }

  // Decodes the next frame into `pending`; false at the end.
  Result<bool> decodePending() {
    Result<const AVFrame*> next = decoder->next();
    if (!next) return next.error();
    if (!*next) return false;
    av_frame_unref(pending.get());
    const int status = av_frame_ref(pending.get(), *next);
    if (status < 0) return detail::ffmpegError("Keeping a video frame failed", status);
    pending->best_effort_timestamp = decoder->timestampOf(*next);
    hasPending = true;
    return true;
  }

  void promotePending() {
    const bool first = !hasHeld && fromStart;
    std::swap(held, pending);
    av_frame_unref(pending.get());
    hasHeld = true;
    hasPending = false;
    heldIsFirst = first;
  }

  // Repositions so that the first frame decoded starts at or before `target`.
  Status seekTo(std::int64_t target) {
    std::int64_t position = target;
    for (int attempt = 0; attempt < 6; ++attempt) {
      Status status = decoder->seek(position);
      if (!status) return status;
      ++seeks;
      av_frame_unref(held.get());
      av_frame_unref(pending.get());
      hasHeld = hasPending = ended = false;
      positionLost = false;
      fromStart = position <= streamStart;
      Result<bool> decoded = decodePending();
      if (!decoded) return decoded.error();
      if (!*decoded) {
        ended = true;
        if (fromStart) return {};
      } else if (pendingTs() <= target || fromStart) {
        return {};
      }
      // Key frames are indexed by decoding time, so the frame found may start
      // after the target: step further back.
      position =
          std::max(streamStart, position - std::max<std::int64_t>(ticksPerSecond, 2 * (target - position)));
    }
    return Error{"Seeking in the video did not reach the requested time"};
  }

  Result<std::shared_ptr<const VideoFrame>> convert(const AVFrame* frame) {
    answeredHeld = frame == held.get();
    const std::int64_t timestamp = frame->best_effort_timestamp;
    if (cached && cachedTimestamp == timestamp) return std::shared_ptr<const VideoFrame>(cached);
    const int rotation = options.applyRotation ? detail::streamRotation(decoder->stream()) : 0;
    const bool quarter = rotation == 90 || rotation == 270;
    const int displayWidth = quarter ? frame->height : frame->width;
    const int displayHeight = quarter ? frame->width : frame->height;
    double scale = 1.0;
    if (options.maxWidth > 0) scale = std::min(scale, static_cast<double>(options.maxWidth) / displayWidth);
    if (options.maxHeight > 0)
      scale = std::min(scale, static_cast<double>(options.maxHeight) / displayHeight);
    const int outWidth = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
    const int outHeight = std::max(1, static_cast<int>(std::lround(displayHeight * scale)));
    cached.reset();  // its buffer may take this picture
    std::shared_ptr<VideoFrame> converted = freeBuffer();
    Status status =
        converter.convert(frame, *converted, quarter ? outHeight : outWidth, quarter ? outWidth : outHeight);
    if (!status) return status.error();
    converted->time = detail::toMediaTime(timestamp, decoder->timeBase());
    if (rotation != 0) *converted = detail::rotateClockwise(*converted, rotation);
    cached = std::move(converted);
    cachedTimestamp = timestamp;
    return std::shared_ptr<const VideoFrame>(cached);
  }

  void setSizeLimit(int maxWidth, int maxHeight) {
    if (options.maxWidth == maxWidth && options.maxHeight == maxHeight) return;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    cached.reset();
  }

  std::optional<double> nextFrameTime() {
    if (!answeredHeld || !hasHeld) return std::nullopt;
    if (!hasPending && !ended) {
      Result<bool> decoded = decodePending();
      if (!decoded) return std::nullopt;
      if (!*decoded) ended = true;
    }
    if (hasPending) return detail::toMediaTime(pendingTs(), decoder->timeBase()).seconds();
    return std::numeric_limits<double>::infinity();
  }

  std::int64_t ticks(double seconds) const {
    const AVRational base = decoder->timeBase();
    return static_cast<std::int64_t>(
        std::floor(std::clamp(seconds, -1e12, 1e12) * base.den / base.num + 1e-6));
  }

  Result<std::shared_ptr<const VideoFrame>> keyFramePicture(double seconds, bool skipLoopFilter) {
    if (!std::isfinite(seconds)) return Error{"Invalid time for a video frame"};
    // The index gives decoding times, which a demuxer may shift before it
    // looks them up (MP4 by the delay of the first picture, when there are
    // B-frames): a seek to the key frame's own time can land on the key
    // frame before. Any time up to the next key frame finds this one.
    const std::int64_t key = ticks(seconds);
    const std::optional<std::int64_t> next = decoder->keyframeAfter(key);
    Status status =
        decoder->seek(next ? std::max(key, *next - 1) : std::numeric_limits<std::int64_t>::max() / 4);
    if (!status) return status.error();
    ++seeks;
    av_frame_unref(held.get());
    av_frame_unref(pending.get());
    hasHeld = hasPending = ended = false;
    fromStart = false;
    positionLost = true;
    cached.reset();
    decoder->setSkipLoopFilter(skipLoopFilter);
    Result<bool> decoded = decodePending();
    decoder->setSkipLoopFilter(false);
    if (!decoded) return decoded.error();
    if (!*decoded) {
      ended = true;
      return Error{"The video has no frame there"};
    }
    Result<std::shared_ptr<const VideoFrame>> picture = convert(pending.get());
    // The picture may not be exact: nothing is decoded on from it.
    av_frame_unref(pending.get());
    hasPending = false;
    cached.reset();
    return picture;
  }

  // What a request for `target` that takes any frame up to `high` does
  // first: answer a frame at hand, reposition, or decode on from here.
  enum class Step { held, pending, seek, goOn };
  Step step(std::int64_t target, std::int64_t high) const {
    if (positionLost) return Step::seek;
    if (hasHeld && target < heldTs()) return heldTs() <= high || heldIsFirst ? Step::held : Step::seek;
    if (!hasHeld && hasPending && target < pendingTs())
      return pendingTs() <= high || fromStart ? Step::pending : Step::seek;
    if (!ended && (!hasHeld || target > heldTs())) {
      const std::int64_t position = hasPending ? pendingTs() : hasHeld ? heldTs() : streamStart;
      const std::optional<std::int64_t> key = decoder->keyframeAtOrBefore(target);
      if (target - position > ticksPerSecond &&
          (key ? *key > position : target - position > 2 * ticksPerSecond))
        return Step::seek;
    }
    return Step::goOn;
  }

  std::optional<double> goesOnTo(double seconds) const {
    if (!std::isfinite(seconds)) return std::nullopt;
    const std::int64_t target = ticks(seconds);
    std::int64_t standing = streamStart;
    switch (step(target, target)) {
      case Step::seek:
        return std::nullopt;
      case Step::held:
        standing = heldTs();
        break;
      case Step::pending:
        standing = pendingTs();
        break;
      case Step::goOn:
        standing = hasPending ? pendingTs() : hasHeld ? heldTs() : streamStart;
        break;
    }
    return detail::toMediaTime(standing, decoder->timeBase()).seconds();
  }

  Status park(double seconds) {
    if (!std::isfinite(seconds)) return Error{"Invalid time for a video frame"};
    cached.reset();
    Status status = seekTo(ticks(seconds));
    if (!status) positionLost = true;
    return status;
  }

  void releaseBuffers() {
    cached.reset();
    std::erase_if(buffers, [](const std::shared_ptr<VideoFrame>& buffer) { return buffer.use_count() == 1; });
  }

  Result<std::shared_ptr<const VideoFrame>> frameAt(double seconds, double before, double after) {
    if (!std::isfinite(seconds)) return Error{"Invalid time for a video frame"};
    if (!(before >= 0)) before = 0;
    before = std::max(before, leastBefore);
    if (!(after >= 0)) after = 0;
    const std::int64_t target = ticks(seconds);
    const std::int64_t low = target - ticks(before);
    const std::int64_t high = target + ticks(after);

    bool seek = false;
    switch (step(target, high)) {
      case Step::held:
        return convert(held.get());
      case Step::pending:
        return convert(pending.get());
      case Step::seek:
        seek = true;
        break;
      case Step::goOn:
        break;
    }
    bool justSeeked = false;
    if (seek) {
      Status status = seekTo(target);
      if (!status) return status.error();
      justSeeked = true;
    }

    // Pictures before the one shown at the time that nothing refers to are
    // not decoded on the way (not when any picture from `low` on will do).
    if (!ended && !(hasPending && pendingTs() > target) && !(justSeeked && low < target))
      decoder->skipUnreferencedBefore(target);
    for (;;) {
      if (hasPending) {
        if (pendingTs() > target) break;
        promotePending();
        continue;
      }
      if (ended) break;
      if (justSeeked && hasHeld && heldTs() >= low) break;
      Result<bool> decoded = decodePending();
      if (!decoded) return decoded.error();
      if (!*decoded) ended = true;
    }
    if (hasHeld) return convert(held.get());
    if (hasPending) return convert(pending.get());
    return Error{"The video has no frames"};
  }
};

Result<FrameGrabber> FrameGrabber::open(const std::filesystem::path& path, Options options) {
  if (options.maxWidth < 0 || options.maxHeight < 0) return Error{"Invalid size limit for video frames"};
  auto decoder = detail::VideoStreamDecoder::open(
      path, options.decodingThreads >= 0 ? options.decodingThreads : options.threads, options.slicedDecoding);
  if (!decoder) return decoder.error();
  auto impl = std::make_unique<Impl>();
  impl->converter.setThreads(options.threads);
  impl->converter.setSharpScaling(options.sharpScaling);
  impl->decoder = std::move(*decoder);
  impl->options = options;
  const AVStream* stream = impl->decoder->stream();
  impl->streamStart = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  impl->ticksPerSecond =
      std::max<std::int64_t>(1, stream->time_base.den / std::max(1, stream->time_base.num));
  if (!impl->held || !impl->pending) return Error{"Out of memory"};
  return FrameGrabber(std::move(impl));
}

FrameGrabber::FrameGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameGrabber::FrameGrabber(FrameGrabber&&) noexcept = default;
FrameGrabber& FrameGrabber::operator=(FrameGrabber&&) noexcept = default;
FrameGrabber::~FrameGrabber() = default;

Result<VideoFrame> FrameGrabber::frameAt(double seconds, double toleranceBefore, double toleranceAfter) {
  Result<std::shared_ptr<const VideoFrame>> picture =
      impl_->frameAt(seconds, toleranceBefore, toleranceAfter);
  if (!picture) return picture.error();
  return VideoFrame(**picture);
}

Result<std::shared_ptr<const VideoFrame>> FrameGrabber::pictureAt(double seconds, double toleranceBefore,
                                                                  double toleranceAfter) {
  return impl_->frameAt(seconds, toleranceBefore, toleranceAfter);
}

void FrameGrabber::setSizeLimit(int maxWidth, int maxHeight) {
  impl_->setSizeLimit(std::max(0, maxWidth), std::max(0, maxHeight));
}

std::optional<double> FrameGrabber::nextFrameTime() {
  return impl_->nextFrameTime();
}

void FrameGrabber::setLeastToleranceBefore(double seconds) {
  impl_->leastBefore = seconds >= 0 ? seconds : 0.0;
}

std::vector<double> FrameGrabber::keyFrameTimes() const {
  std::vector<double> times;
  for (const std::int64_t timestamp : impl_->decoder->keyframes())
    times.push_back(detail::toMediaTime(timestamp, impl_->decoder->timeBase()).seconds());
  return times;
}

Result<std::shared_ptr<const VideoFrame>> FrameGrabber::keyFramePicture(double seconds, bool skipLoopFilter) {
  return impl_->keyFramePicture(seconds, skipLoopFilter);
}

std::optional<double> FrameGrabber::goesOnTo(double seconds) const {
  return impl_->goesOnTo(seconds);
}

Status FrameGrabber::park(double seconds) {
  return impl_->park(seconds);
}

void FrameGrabber::releaseBuffers() {
  impl_->releaseBuffers();
}

int FrameGrabber::seekCount() const {
  return impl_->seeks;
}

bool FrameGrabber::decodesSlices() const {
  return impl_->decoder->decodesSlices();
}

}  // namespace korvane::media
