#include "platform/media/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

namespace {

// Source rates outside this range are not audio anyone records; a header that
// claims one (1 Hz, say) would make every conversion block enormous.
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 768000;
// The most output frames one conversion step makes: a decoded frame is
// converted in slices, so a block never grows with what a header claims.
constexpr std::int64_t kMaxFramesPerStep = 1 << 16;

Status checkSourceRate(int rate) {
  if (rate < kMinSourceRate || rate > kMaxSourceRate)
    return Error{"Refusing audio at " + std::to_string(rate) + " Hz (" + std::to_string(kMinSourceRate) +
                 "–" + std::to_string(kMaxSourceRate) + " Hz are read)"};
  return {};
}

}  // namespace

struct AudioDecoder::Impl {
  detail::InputPtr input;
  detail::CodecPtr codec;
  AVStream* stream = nullptr;
  detail::PacketPtr packet = detail::makePacket();
  detail::FramePtr frame = detail::makeFrame();
  detail::SwrPtr resampler;
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0;
  int resamplerFormat = -1;

  AudioFormat format;
  ChannelMix mix = ChannelMix::mix;
  // The decoded frame being converted, and how many of its samples are done.
  bool holdingFrame = false;
  int frameOffset = 0;
  bool inputDone = false;
  bool decoderDone = false;
  std::int64_t position = 0;  // output frames delivered so far (or the seek position)
  // After a seek: the decoded audio starts at the key packet before the
  // target; this many output frames are dropped to start exactly at it.
  bool seekPending = true;
  double seekTarget = 0;
  std::int64_t dropFrames = 0;

  ~Impl() { av_channel_layout_uninit(&resamplerLayout); }

  AVSampleFormat outputSampleFormat() const {
    return format.sampleFormat == SampleFormat::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
  }

  Status prepareResampler(const AVFrame* source) {
    if (Status rate = checkSourceRate(source->sample_rate); !rate) return rate;
    AVChannelLayout layout{};
    if (source->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && source->ch_layout.nb_channels > 0)
      av_channel_layout_copy(&layout, &source->ch_layout);
    else
      av_channel_layout_default(&layout, std::max(1, source->ch_layout.nb_channels));
    const bool same = resampler && source->sample_rate == resamplerRate &&
                      source->format == resamplerFormat &&
                      av_channel_layout_compare(&layout, &resamplerLayout) == 0;
    if (same) {
      av_channel_layout_uninit(&layout);
      return {};
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, format.channels);
    SwrContext* raw = nullptr;
    int status =
        swr_alloc_set_opts2(&raw, &outLayout, outputSampleFormat(), format.sampleRate, &layout,
                            static_cast<AVSampleFormat>(source->format), source->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    detail::SwrPtr context(raw);
    if (status < 0) {
      av_channel_layout_uninit(&layout);
      return detail::ffmpegError("Cannot set up the audio conversion", status);
    }
    // Mono plays on both sides at full level; stereo is averaged into mono.
    if (mix == ChannelMix::firstChannel && layout.nb_channels > 1) {
      std::vector<double> matrix(static_cast<std::size_t>(format.channels * layout.nb_channels), 0.0);
      for (int out = 0; out < format.channels; ++out)
        matrix[static_cast<std::size_t>(out * layout.nb_channels)] = 1.0;
      swr_set_matrix(context.get(), matrix.data(), layout.nb_channels);
    } else if (layout.nb_channels == 1 && format.channels == 2) {
      const double matrix[2] = {1.0, 1.0};
      swr_set_matrix(context.get(), matrix, 1);
    } else if (layout.nb_channels == 2 && format.channels == 1) {
      const double matrix[2] = {0.5, 0.5};
      swr_set_matrix(context.get(), matrix, 2);
    }
    status = swr_init(context.get());
    if (status < 0) {
      av_channel_layout_uninit(&layout);
      return detail::ffmpegError("Cannot set up the audio conversion", status);
    }
    resampler = std::move(context);
    av_channel_layout_uninit(&resamplerLayout);
    resamplerLayout = layout;
    resamplerRate = source->sample_rate;
    resamplerFormat = source->format;
    return {};
  }

  // The input samples converted per step, so that a step makes at most
  // kMaxFramesPerStep output frames.
  int inputSlice() const {
    const std::int64_t slice = kMaxFramesPerStep * resamplerRate / format.sampleRate;
    return static_cast<int>(std::clamp<std::int64_t>(slice, 1, kMaxFramesPerStep));
  }

  // Converts the next slice of the held frame.
  Result<std::int64_t> convertSlice(AudioBuffer& buffer) {
    const AVFrame* source = frame.get();
    const int count = std::min(source->nb_samples - frameOffset, inputSlice());
    const auto sampleFormat = static_cast<AVSampleFormat>(source->format);
    const int bytes = av_get_bytes_per_sample(sampleFormat);
    const int channels = std::max(1, source->ch_layout.nb_channels);
    const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
    slicePlanes.assign(static_cast<std::size_t>(planar ? channels : 1), nullptr);
    const std::size_t step = static_cast<std::size_t>(frameOffset) * bytes * (planar ? 1 : channels);
    for (std::size_t i = 0; i < slicePlanes.size(); ++i) slicePlanes[i] = source->extended_data[i] + step;
    frameOffset += count;
    if (frameOffset >= source->nb_samples) {
      holdingFrame = false;
      frameOffset = 0;
    }
    Result<std::int64_t> converted = convert(slicePlanes.data(), count, buffer);
    if (!holdingFrame) av_frame_unref(frame.get());
    return converted;
  }
  std::vector<const std::uint8_t*> slicePlanes;

  // Converts `inputFrames` samples at `input` (or, when null, the
  // resampler's buffered tail) and appends the result to `buffer`. Returns
  // the frames appended.
  Result<std::int64_t> convert(const std::uint8_t* const* input, int inputFrames, AudioBuffer& buffer) {
    const int capacity = swr_get_out_samples(resampler.get(), inputFrames);
    if (capacity < 0) return detail::ffmpegError("Converting audio failed", capacity);
    if (capacity == 0) return std::int64_t{0};
    const std::size_t start = static_cast<std::size_t>(buffer.frameCount) * format.channels;
    const std::size_t needed = start + static_cast<std::size_t>(capacity) * format.channels;
    std::uint8_t* out = nullptr;
    if (format.sampleFormat == SampleFormat::float32) {
      buffer.float32.resize(needed);
      out = reinterpret_cast<std::uint8_t*>(buffer.float32.data() + start);
    } else {
      buffer.int16.resize(needed);
      out = reinterpret_cast<std::uint8_t*>(buffer.int16.data() + start);
    }
    const int produced =
        swr_convert(resampler.get(), &out, capacity, const_cast<const std::uint8_t**>(input), inputFrames);
    if (produced < 0) return detail::ffmpegError("Converting audio failed", produced);
    std::int64_t kept = produced;
    std::size_t keptStart = start;
    if (dropFrames > 0) {
      const std::int64_t dropped = std::min<std::int64_t>(dropFrames, produced);
      dropFrames -= dropped;
      kept -= dropped;
      const std::size_t offset = static_cast<std::size_t>(dropped) * format.channels;
      if (format.sampleFormat == SampleFormat::float32)
        buffer.float32.erase(buffer.float32.begin() + start, buffer.float32.begin() + start + offset);
      else
        buffer.int16.erase(buffer.int16.begin() + start, buffer.int16.begin() + start + offset);
    }
    keptStart += static_cast<std::size_t>(kept) * format.channels;
    if (format.sampleFormat == SampleFormat::float32)
      buffer.float32.resize(keptStart);
    else
      buffer.int16.resize(keptStart);
    buffer.frameCount += kept;
    return kept;
  }

  Result<bool> read(AudioBuffer& buffer) {
    buffer.format = format;
    buffer.frameCount = 0;
    buffer.float32.clear();
    buffer.int16.clear();
    buffer.time = MediaTime{position, format.sampleRate};
    if (decoderDone) return false;
    for (;;) {
      if (holdingFrame) {
        Result<std::int64_t> converted = convertSlice(buffer);
        if (!converted) {
          av_frame_unref(frame.get());
          holdingFrame = false;
          return converted.error();
        }
        if (buffer.frameCount > 0) {
          position += buffer.frameCount;
          return true;
        }
        continue;
      }
      int status = avcodec_receive_frame(codec.get(), frame.get());
      if (status == 0) {
        if (seekPending) {
          // The first block after opening or seeking: samples before the
          // target (encoder priming at negative times, or the part of a
          // packet before a seek target) are dropped, and a track that starts
          // later than the target reports its own start time.
          seekPending = false;
          const std::int64_t timestamp = frame->best_effort_timestamp;
          if (timestamp != AV_NOPTS_VALUE) {
            const double startSeconds = static_cast<double>(timestamp) * av_q2d(stream->time_base);
            if (startSeconds < seekTarget)
              dropFrames = std::llround((seekTarget - startSeconds) * format.sampleRate);
            else
              position = std::llround(startSeconds * format.sampleRate);
            buffer.time = MediaTime{position, format.sampleRate};
          }
        }
        Status ready = prepareResampler(frame.get());
        if (!ready) {
          av_frame_unref(frame.get());
          return ready.error();
        }
        if (frame->nb_samples <= 0) {
          av_frame_unref(frame.get());
          continue;
        }
        holdingFrame = true;
        frameOffset = 0;
        continue;
      }
      // With the input drained, a decoder asking for more has nothing left to give.
      if (status == AVERROR(EAGAIN) && inputDone) status = AVERROR_EOF;
      if (status == AVERROR_EOF) {
        decoderDone = true;
        if (resampler) {
          for (;;) {
            Result<std::int64_t> tail = convert(nullptr, 0, buffer);
            if (!tail) return tail.error();
            if (*tail == 0) break;
          }
        }
        position += buffer.frameCount;
        return buffer.frameCount > 0;
      }
      if (status != AVERROR(EAGAIN)) return detail::ffmpegError("Decoding the audio failed", status);
      status = av_read_frame(input.get(), packet.get());
      if (status < 0) {
        if (status != AVERROR_EOF && !(input->pb && avio_feof(input->pb)))
          return detail::ffmpegError("Reading the audio failed", status);
        inputDone = true;
        avcodec_send_packet(codec.get(), nullptr);
        continue;
      }
      if (packet->stream_index == stream->index) {
        status = avcodec_send_packet(codec.get(), packet.get());
        if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_INVALIDDATA) {
          av_packet_unref(packet.get());
          return detail::ffmpegError("Decoding the audio failed", status);
        }
      }
      av_packet_unref(packet.get());
    }
  }
};

Result<AudioDecoder> AudioDecoder::open(const std::filesystem::path& path, AudioFormat format,
                                        ChannelMix mix) {
  if (format.channels != 1 && format.channels != 2)
    return Error{"Audio can be decoded to mono or stereo only"};
  if (format.sampleRate < 1000 || format.sampleRate > 384000)
    return Error{"Invalid sample rate " + std::to_string(format.sampleRate)};
  Result<detail::InputPtr> input = detail::openInput(path);
  if (!input) return input.error();
  const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return Error{detail::quoted(path) + " has no audio track"};
  AVStream* stream = (*input)->streams[index];
  if (Status rate = checkSourceRate(stream->codecpar->sample_rate); !rate)
    return Error{detail::quoted(path) + ": " + rate.error().message};
  Result<detail::CodecPtr> codec = detail::openDecoder(stream);
  if (!codec) return codec.error();
  for (unsigned i = 0; i < (*input)->nb_streams; ++i)
    if (static_cast<int>(i) != index) (*input)->streams[i]->discard = AVDISCARD_ALL;
  auto impl = std::make_unique<Impl>();
  if (!impl->packet || !impl->frame) return Error{"Out of memory"};
  impl->input = std::move(*input);
  impl->codec = std::move(*codec);
  impl->stream = stream;
  impl->format = format;
  impl->mix = mix;
  return AudioDecoder(std::move(impl));
}

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

Result<bool> AudioDecoder::read(AudioBuffer& buffer) {
  return impl_->read(buffer);
}

Status AudioDecoder::seek(double seconds) {
  if (!std::isfinite(seconds)) return Error{"Invalid time for seeking in audio"};
  seconds = std::max(0.0, seconds);
  Impl& d = *impl_;
  const AVRational base = d.stream->time_base;
  const std::int64_t target = static_cast<std::int64_t>(std::floor(seconds * base.den / base.num));
  int status = avformat_seek_file(d.input.get(), d.stream->index, INT64_MIN, target, target, 0);
  if (status < 0) status = av_seek_frame(d.input.get(), d.stream->index, target, AVSEEK_FLAG_BACKWARD);
  if (status < 0) return detail::ffmpegError("Seeking in the audio failed", status);
  avcodec_flush_buffers(d.codec.get());
  av_frame_unref(d.frame.get());
  d.holdingFrame = false;
  d.frameOffset = 0;
  d.resampler.reset();
  d.inputDone = false;
  d.decoderDone = false;
  d.position = std::llround(seconds * d.format.sampleRate);
  d.seekPending = true;
  d.seekTarget = seconds;
  d.dropFrames = 0;
  return {};
}

const AudioFormat& AudioDecoder::format() const {
  return impl_->format;
}
int AudioDecoder::sourceSampleRate() const {
  return impl_->codec->sample_rate;
}
int AudioDecoder::sourceChannels() const {
  return impl_->codec->ch_layout.nb_channels;
}
std::optional<MediaTime> AudioDecoder::duration() const {
  const AVFormatContext* input = impl_->input.get();
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
    return MediaTime{input->duration, AV_TIME_BASE};
  const AVStream* stream = impl_->stream;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return detail::toMediaTime(stream->duration, stream->time_base);
  return std::nullopt;
}

}  // namespace korvane::media
