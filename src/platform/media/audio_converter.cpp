#include "platform/media/audio_converter.h"

#include <vector>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

struct AudioConverter::Impl {
  PcmLayout from;
  int sampleRate = 0;
  int channels = 0;
  detail::SwrPtr resampler;
  std::vector<const std::uint8_t*> planes;

  Status run(const std::uint8_t* const* input, int frames, std::vector<float>& out) {
    const int capacity = swr_get_out_samples(resampler.get(), frames);
    if (capacity < 0) return detail::ffmpegError("Converting audio failed", capacity);
    if (capacity == 0) return {};
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(capacity) * channels);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int produced =
        swr_convert(resampler.get(), &target, capacity, const_cast<const std::uint8_t**>(input), frames);
    if (produced < 0) {
      out.resize(start);
      return detail::ffmpegError("Converting audio failed", produced);
    }
    out.resize(start + static_cast<std::size_t>(produced) * channels);
    return {};
  }
};

AudioConverter::AudioConverter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioConverter::AudioConverter(AudioConverter&&) noexcept = default;
AudioConverter& AudioConverter::operator=(AudioConverter&&) noexcept = default;
AudioConverter::~AudioConverter() = default;

Result<AudioConverter> AudioConverter::create(const PcmLayout& from, int sampleRate, int channels) {
  if (from.sampleRate < 1000 || from.sampleRate > 768000 || sampleRate < 1000 || sampleRate > 768000)
    return Error{"Unsupported audio sample rate"};
  if (from.channels < 1 || from.channels > 64 || channels < 1 || channels > 64)
    return Error{"Unsupported audio channel count"};
  auto impl = std::make_unique<Impl>();
  impl->from = from;
  impl->sampleRate = sampleRate;
  impl->channels = channels;
  AVSampleFormat inputFormat =
      from.sampleFormat == SampleFormat::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
  if (!from.interleaved) inputFormat = av_get_planar_sample_fmt(inputFormat);
  AVChannelLayout inLayout{};
  AVChannelLayout outLayout{};
  av_channel_layout_default(&inLayout, from.channels);
  av_channel_layout_default(&outLayout, channels);
  SwrContext* raw = nullptr;
  int status = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout, inputFormat,
                                   from.sampleRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  detail::SwrPtr context(raw);
  if (status < 0) return detail::ffmpegError("Cannot set up the audio conversion", status);
  if (from.channels == 1 && channels > 1) {
    // Mono on every channel at full level.
    std::vector<double> matrix(static_cast<std::size_t>(channels), 1.0);
    swr_set_matrix(context.get(), matrix.data(), 1);
  }
  status = swr_init(context.get());
  if (status < 0) return detail::ffmpegError("Cannot set up the audio conversion", status);
  impl->resampler = std::move(context);
  return AudioConverter(std::move(impl));
}

Status AudioConverter::convert(const void* data, std::int64_t frames, std::vector<float>& out) {
  if (frames <= 0) return {};
  if (!data) return Error{"No audio given"};
  if (frames > (1 << 24)) return Error{"Too much audio in one block"};
  Impl& d = *impl_;
  const int bytes = d.from.sampleFormat == SampleFormat::float32 ? 4 : 2;
  const auto* base = static_cast<const std::uint8_t*>(data);
  if (d.from.interleaved) {
    d.planes.assign(1, base);
  } else {
    d.planes.resize(static_cast<std::size_t>(d.from.channels));
    for (int c = 0; c < d.from.channels; ++c)
      d.planes[static_cast<std::size_t>(c)] = base + static_cast<std::size_t>(c) * frames * bytes;
  }
  return d.run(d.planes.data(), static_cast<int>(frames), out);
}

Status AudioConverter::flush(std::vector<float>& out) {
  return impl_->run(nullptr, 0, out);
}

const PcmLayout& AudioConverter::from() const {
  return impl_->from;
}

}  // namespace korvane::media
