#include "platform/media/tempo_filter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <string>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

namespace {

struct GraphDeleter {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;

// "atempo=a,atempo=b,…" with every factor within 0.5…2 and their product
// the speed.
std::string tempoChain(double speed) {
  std::string chain;
  auto add = [&chain](double factor) {
    if (!chain.empty()) chain += ',';
    chain += "atempo=" + std::to_string(factor);
  };
  while (speed < 0.5) {
    add(0.5);
    speed /= 0.5;
  }
  while (speed > 2.0) {
    add(2.0);
    speed /= 2.0;
  }
  add(speed);
  return chain;
}

}  // namespace

struct TempoFilter::Impl {
  GraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  int sampleRate = 0;
  std::int64_t pts = 0;
  detail::FramePtr frame = detail::makeFrame();
};

Result<TempoFilter> TempoFilter::create(double speed, int sampleRate) {
  if (!(speed > 0.0) || !std::isfinite(speed)) return Error{"Invalid tempo " + std::to_string(speed)};
  if (sampleRate < 1 || sampleRate > 768000)
    return Error{"Invalid sample rate " + std::to_string(sampleRate)};
  auto impl = std::make_unique<Impl>();
  impl->sampleRate = sampleRate;
  impl->graph.reset(avfilter_graph_alloc());
  if (!impl->graph || !impl->frame) return Error{"Out of memory"};
  impl->graph->nb_threads = 1;

  const std::string args = "sample_rate=" + std::to_string(sampleRate) +
                           ":sample_fmt=flt:channel_layout=stereo:time_base=1/" + std::to_string(sampleRate);
  int rc = avfilter_graph_create_filter(&impl->source, avfilter_get_by_name("abuffer"), "in", args.c_str(),
                                        nullptr, impl->graph.get());
  if (rc < 0) return detail::ffmpegError("Tempo filter input", rc);
  rc = avfilter_graph_create_filter(&impl->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                    impl->graph.get());
  if (rc < 0) return detail::ffmpegError("Tempo filter output", rc);
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  rc = av_opt_set_int_list(impl->sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (rc < 0) return detail::ffmpegError("Tempo filter format", rc);

  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (!outputs || !inputs) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return Error{"Out of memory"};
  }
  outputs->name = av_strdup("in");
  outputs->filter_ctx = impl->source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = impl->sink;
  const std::string chain = tempoChain(speed) + ",aformat=sample_fmts=flt:channel_layouts=stereo";
  rc = avfilter_graph_parse_ptr(impl->graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
  rc = avfilter_graph_config(impl->graph.get(), nullptr);
  if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
  return TempoFilter(std::move(impl));
}

TempoFilter::TempoFilter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TempoFilter::TempoFilter(TempoFilter&&) noexcept = default;
TempoFilter& TempoFilter::operator=(TempoFilter&&) noexcept = default;
TempoFilter::~TempoFilter() = default;

Status TempoFilter::push(std::span<const float> interleavedStereo) {
  const int frames = static_cast<int>(interleavedStereo.size() / 2);
  if (frames == 0) return {};
  detail::FramePtr frame = detail::makeFrame();
  if (!frame) return Error{"Out of memory"};
  frame->format = AV_SAMPLE_FMT_FLT;
  frame->sample_rate = impl_->sampleRate;
  av_channel_layout_default(&frame->ch_layout, 2);
  frame->nb_samples = frames;
  frame->pts = impl_->pts;
  int rc = av_frame_get_buffer(frame.get(), 0);
  if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
  std::memcpy(frame->data[0], interleavedStereo.data(), static_cast<std::size_t>(frames) * 2 * sizeof(float));
  impl_->pts += frames;
  rc = av_buffersrc_add_frame_flags(impl_->source, frame.get(), 0);
  if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
  return {};
}

Status TempoFilter::finish() {
  const int rc = av_buffersrc_add_frame_flags(impl_->source, nullptr, 0);
  if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
  return {};
}

Status TempoFilter::pull(std::vector<float>& out) {
  for (;;) {
    const int rc = av_buffersink_get_frame(impl_->sink, impl_->frame.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return detail::ffmpegError("Tempo filter", rc);
    const auto* data = reinterpret_cast<const float*>(impl_->frame->data[0]);
    out.insert(out.end(), data, data + static_cast<std::ptrdiff_t>(impl_->frame->nb_samples) * 2);
    av_frame_unref(impl_->frame.get());
  }
}

}  // namespace korvane::media
