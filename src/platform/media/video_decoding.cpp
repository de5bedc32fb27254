#include "platform/media/video_decoding.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace korvane::media::detail {

namespace {

// The coded slices (NAL units of types 1 and 5) in an H.264 packet whose NAL
// units are prefixed with their length in `lengthSize` bytes (MP4's form),
// or separated by start codes when `lengthSize` is 0.
int h264Slices(const AVPacket& packet, int lengthSize) {
  const std::uint8_t* data = packet.data;
  const std::size_t size = packet.data ? static_cast<std::size_t>(packet.size) : 0;
  int slices = 0;
  const auto count = [&](std::uint8_t header) {
    const int type = header & 0x1f;
    if (type == 1 || type == 5) ++slices;
  };
  if (lengthSize > 0) {
    std::size_t at = 0;
    while (at + static_cast<std::size_t>(lengthSize) < size) {
      std::size_t length = 0;
      for (int i = 0; i < lengthSize; ++i) length = length << 8 | data[at + static_cast<std::size_t>(i)];
      at += static_cast<std::size_t>(lengthSize);
      if (length == 0 || length > size - at) break;
      count(data[at]);
      at += length;
    }
  } else {
    for (std::size_t at = 0; at + 3 < size; ++at)
      if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
        count(data[at + 3]);
        at += 2;
      }
  }
  return slices;
}

// The size of the NAL units' length prefixes of an H.264 stream described
// in MP4's form; 0 for start codes.
int h264LengthSize(const AVCodecParameters& parameters) {
  if (parameters.extradata_size >= 7 && parameters.extradata[0] == 1)
    return (parameters.extradata[4] & 3) + 1;
  return 0;
}

}  // namespace

Result<std::unique_ptr<VideoStreamDecoder>> VideoStreamDecoder::open(const std::filesystem::path& path,
                                                                     int threads, bool slicesWhenSliced) {
  Result<InputPtr> input = openInput(path);
  if (!input) return input.error();
  const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return Error{quoted(path) + " has no video track"};
  AVStream* stream = (*input)->streams[index];
  for (unsigned i = 0; i < (*input)->nb_streams; ++i)
    if (static_cast<int>(i) != index) (*input)->streams[i]->discard = AVDISCARD_ALL;

  auto decoder = std::unique_ptr<VideoStreamDecoder>(new VideoStreamDecoder());
  decoder->packet_ = makePacket();
  decoder->frame_ = makeFrame();
  if (!decoder->packet_ || !decoder->frame_) return Error{"Out of memory"};
  // How the frames are cut up shows in the first packet, which is kept for
  // decoding.
  if (slicesWhenSliced && stream->codecpar->codec_id == AV_CODEC_ID_H264) {
    AVPacket* first = decoder->packet_.get();
    while (av_read_frame(input->get(), first) >= 0) {
      if (first->stream_index == index) {
        decoder->packetRead_ = true;
        decoder->slices_ = h264Slices(*first, h264LengthSize(*stream->codecpar)) > 1;
        break;
      }
      av_packet_unref(first);
    }
  }
  Result<CodecPtr> codec = openDecoder(stream, threads, decoder->slices_);
  if (!codec) return codec.error();
  decoder->input_ = std::move(*input);
  decoder->codec_ = std::move(*codec);
  decoder->stream_ = stream;
  decoder->skippable_ =
      stream->codecpar->codec_id == AV_CODEC_ID_H264 || stream->codecpar->codec_id == AV_CODEC_ID_HEVC;
  return decoder;
}

Result<const AVFrame*> VideoStreamDecoder::next() {
  av_frame_unref(frame_.get());
  for (;;) {
    int status = avcodec_receive_frame(codec_.get(), frame_.get());
    if (status == 0) {
      std::int64_t timestamp = frame_->best_effort_timestamp;
      if (timestamp == AV_NOPTS_VALUE) timestamp = frame_->pts;
      if (timestamp == AV_NOPTS_VALUE)
        timestamp = lastTimestamp_ + std::max<std::int64_t>(frame_->pkt_duration, 1);
      frame_->best_effort_timestamp = timestamp;
      lastTimestamp_ = timestamp;
      return static_cast<const AVFrame*>(frame_.get());
    }
    if (status == AVERROR_EOF) return static_cast<const AVFrame*>(nullptr);
    if (status != AVERROR(EAGAIN)) return ffmpegError("Decoding the video failed", status);
    if (inputDone_) return static_cast<const AVFrame*>(nullptr);

    status = take(packet_.get());
    if (status < 0) {
      // A file cut short (a recording that was killed) ends where its data ends.
      if (status != AVERROR_EOF && !(input_->pb && avio_feof(input_->pb)))
        return ffmpegError("Reading the video failed", status);
      inputDone_ = true;
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == stream_->index) {
      if (skippable_)
        codec_->skip_frame = skipBefore_ && packet_->pts != AV_NOPTS_VALUE && packet_->pts < *skipBefore_
                                 ? AVDISCARD_NONREF
                                 : AVDISCARD_DEFAULT;
      status = avcodec_send_packet(codec_.get(), packet_.get());
      // Damaged data is skipped; the decoder conceals what it can.
      if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_INVALIDDATA) {
        av_packet_unref(packet_.get());
        return ffmpegError("Decoding the video failed", status);
      }
    }
    av_packet_unref(packet_.get());
  }
}

int VideoStreamDecoder::take(AVPacket* packet) {
  if (packetRead_) {
    packetRead_ = false;
    return 0;  // packet_ holds it already
  }
  if (!ahead_.empty()) {
    aheadBytes_ -= static_cast<std::size_t>(ahead_.front()->size);
    av_packet_move_ref(packet, ahead_.front().get());
    ahead_.pop_front();
    return 0;
  }
  if (readEnd_) {
    const int status = *readEnd_;
    readEnd_.reset();
    return status;
  }
  return av_read_frame(input_.get(), packet);
}

void VideoStreamDecoder::skipUnreferencedBefore(std::int64_t timestamp) {
  skipBefore_.reset();
  if (!skippable_ || inputDone_) return;
  if (packetRead_) {
    PacketPtr first = makePacket();
    if (!first) return;
    av_packet_move_ref(first.get(), packet_.get());
    packetRead_ = false;
    aheadBytes_ += static_cast<std::size_t>(first->size);
    ahead_.push_front(std::move(first));
  }
  // Packets come in decoding order, which no picture's start precedes: after
  // one decoded after the time, none starts at or before it. (Without
  // decoding times the reading stops at once.)
  while (!readEnd_ && aheadBytes_ < kAheadBytes &&
         (ahead_.empty() || (ahead_.back()->dts != AV_NOPTS_VALUE && ahead_.back()->dts <= timestamp))) {
    PacketPtr packet = makePacket();
    if (!packet) return;
    const int status = av_read_frame(input_.get(), packet.get());
    if (status < 0) {
      readEnd_ = status;
      break;
    }
    if (packet->stream_index != stream_->index) continue;
    aheadBytes_ += static_cast<std::size_t>(packet->size);
    ahead_.push_back(std::move(packet));
  }
  // The last start at or before the time among the packets known: the
  // picture shown starts there or later, so what starts before is not it.
  std::optional<std::int64_t> shown;
  for (const PacketPtr& packet : ahead_) {
    if (packet->pts == AV_NOPTS_VALUE) return;
    if (packet->pts <= timestamp && (!shown || packet->pts > *shown)) shown = packet->pts;
  }
  skipBefore_ = shown;
}

std::int64_t VideoStreamDecoder::timestampOf(const AVFrame* frame) const {
  return frame->best_effort_timestamp;
}

Status VideoStreamDecoder::seek(std::int64_t timestamp) {
  av_frame_unref(frame_.get());
  int status = avformat_seek_file(input_.get(), stream_->index, INT64_MIN, timestamp, timestamp, 0);
  if (status < 0) status = av_seek_frame(input_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD);
  if (status < 0) return ffmpegError("Seeking in the video failed", status);
  if (packetRead_) av_packet_unref(packet_.get());
  packetRead_ = false;
  ahead_.clear();
  aheadBytes_ = 0;
  readEnd_.reset();
  skipBefore_.reset();
  avcodec_flush_buffers(codec_.get());
  inputDone_ = false;
  return {};
}

std::optional<std::int64_t> VideoStreamDecoder::keyframeAtOrBefore(std::int64_t timestamp) const {
  if (avformat_index_get_entries_count(stream_) <= 0) return std::nullopt;
  const int index = av_index_search_timestamp(stream_, timestamp, AVSEEK_FLAG_BACKWARD);
  if (index < 0) return std::nullopt;
  const AVIndexEntry* entry = avformat_index_get_entry(stream_, index);
  if (!entry) return std::nullopt;
  return entry->timestamp;
}

std::optional<std::int64_t> VideoStreamDecoder::keyframeAfter(std::int64_t timestamp) const {
  if (avformat_index_get_entries_count(stream_) <= 0 || timestamp == INT64_MAX) return std::nullopt;
  const int index = av_index_search_timestamp(stream_, timestamp + 1, 0);
  if (index < 0) return std::nullopt;
  const AVIndexEntry* entry = avformat_index_get_entry(stream_, index);
  if (!entry) return std::nullopt;
  return entry->timestamp;
}

std::vector<std::int64_t> VideoStreamDecoder::keyframes() const {
  std::vector<std::int64_t> times;
  const int count = avformat_index_get_entries_count(stream_);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
    if (entry && (entry->flags & AVINDEX_KEYFRAME) && (times.empty() || entry->timestamp > times.back()))
      times.push_back(entry->timestamp);
  }
  return times;
}

void VideoStreamDecoder::setSkipLoopFilter(bool skip) {
  codec_->skip_loop_filter = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

Status BgraConverter::convert(const AVFrame* source, VideoFrame& target, int width, int height) {
  if (width <= 0 || height <= 0) {
    width = source->width;
    height = source->height;
  }
  Scaler::Setup setup;
  setup.sourceWidth = source->width;
  setup.sourceHeight = source->height;
  setup.sourceFormat = static_cast<AVPixelFormat>(source->format);
  setup.targetWidth = width;
  setup.targetHeight = height;
  setup.targetFormat = AV_PIX_FMT_BGRA;
  const bool resized = width != source->width || height != source->height;
  setup.flags = resized && !sharp_ ? SWS_AREA : SWS_BICUBIC;
  setup.colorSpace = frameColorSpace(source);
  setup.colorRange = frameColorRange(source);
  setup.threads = threads_;
  if (Status configured = scaler_.configure(setup); !configured) return configured;
  if (target.width != width || target.height != height || target.pixels.empty())
    target.allocate(width, height);
  std::uint8_t* const planes[4] = {target.pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {target.stride, 0, 0, 0};
  Status converted = scaler_.scale(source->data, source->linesize, planes, strides);
  if (!converted) return converted;
  // Pictures with an alpha channel (ProRes 4444) come out with it, premultiplied
  // as drawing expects; all others are opaque.
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format));
  if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA)) premultiply(target);
  return {};
}

void premultiply(VideoFrame& frame) {
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* p = frame.row(y);
    for (int x = 0; x < frame.width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned t = p[c] * a + 128;
        p[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
      }
    }
  }
}

VideoFrame rotateClockwise(const VideoFrame& frame, int degrees) {
  degrees = ((degrees % 360) + 360) % 360;
  if (degrees == 0) return frame;
  VideoFrame turned;
  const bool quarter = degrees == 90 || degrees == 270;
  turned.allocate(quarter ? frame.height : frame.width, quarter ? frame.width : frame.height);
  turned.time = frame.time;
  for (int y = 0; y < frame.height; ++y) {
    const auto* source = reinterpret_cast<const std::uint32_t*>(frame.row(y));
    for (int x = 0; x < frame.width; ++x) {
      int tx = x, ty = y;
      if (degrees == 90) {
        tx = frame.height - 1 - y;
        ty = x;
      } else if (degrees == 180) {
        tx = frame.width - 1 - x;
        ty = frame.height - 1 - y;
      } else {
        tx = y;
        ty = frame.width - 1 - x;
      }
      std::memcpy(turned.row(ty) + static_cast<std::size_t>(tx) * 4, &source[x], 4);
    }
  }
  return turned;
}

}  // namespace korvane::media::detail
