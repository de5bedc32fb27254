#include "platform/player/time_stretcher.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace korvane {

struct TimeStretcher::Graph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;  // owned by the graph
  AVFilterContext* sink = nullptr;    // owned by the graph
  AVFrame* frame = nullptr;

  ~Graph() {
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
  }
};

namespace {

// The most a single atempo filter slows down.
constexpr double kSlowestStage = 0.5;

}  // namespace

std::unique_ptr<TimeStretcher> TimeStretcher::create(int sampleRate, int channels, double tempo) {
  if (sampleRate <= 0 || (channels != 1 && channels != 2) ||
      !(tempo >= kMinimumTempo && tempo <= kMaximumTempo))
    return nullptr;
  auto graph = std::make_unique<Graph>();
  graph->graph = avfilter_graph_alloc();
  graph->frame = av_frame_alloc();
  if (!graph->graph || !graph->frame) return nullptr;
  graph->graph->nb_threads = 1;

  const std::string sourceArgs = "sample_rate=" + std::to_string(sampleRate) +
                                 ":sample_fmt=flt:channel_layout=" + (channels == 1 ? "mono" : "stereo") +
                                 ":time_base=1/" + std::to_string(sampleRate);
  if (avfilter_graph_create_filter(&graph->source, avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(),
                                   nullptr, graph->graph) < 0 ||
      avfilter_graph_create_filter(&graph->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                   graph->graph) < 0) {
    return nullptr;
  }
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  if (av_opt_set_int_list(graph->sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) <
      0) {
    return nullptr;
  }

  // Below half speed, two equal stages whose product is the tempo.
  const int stages = tempo < kSlowestStage ? 2 : 1;
  const double stageTempo = stages == 2 ? std::sqrt(tempo) : tempo;
  AVFilterContext* previous = graph->source;
  for (int stage = 0; stage < stages; ++stage) {
    const std::string name = "tempo" + std::to_string(stage);
    // Set as a number, not through an option string that would be written
    // and read back in the process's locale.
    AVFilterContext* tempoFilter =
        avfilter_graph_alloc_filter(graph->graph, avfilter_get_by_name("atempo"), name.c_str());
    if (!tempoFilter || av_opt_set_double(tempoFilter, "tempo", stageTempo, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_init_str(tempoFilter, nullptr) < 0 || avfilter_link(previous, 0, tempoFilter, 0) < 0) {
      return nullptr;
    }
    previous = tempoFilter;
  }
  if (avfilter_link(previous, 0, graph->sink, 0) < 0 || avfilter_graph_config(graph->graph, nullptr) < 0) {
    return nullptr;
  }
  return std::unique_ptr<TimeStretcher>(new TimeStretcher(std::move(graph), sampleRate, channels, tempo));
}

TimeStretcher::TimeStretcher(std::unique_ptr<Graph> graph, int sampleRate, int channels, double tempo)
    : graph_(std::move(graph)), sampleRate_(sampleRate), channels_(channels), tempo_(tempo) {}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::push(const float* samples, std::int64_t frameCount, std::vector<float>& output) {
  if (finished_) return false;
  if (frameCount <= 0) return true;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return false;
  frame->format = AV_SAMPLE_FMT_FLT;
  frame->sample_rate = sampleRate_;
  av_channel_layout_default(&frame->ch_layout, channels_);
  frame->nb_samples = static_cast<int>(frameCount);
  frame->pts = nextPts_;
  bool ok = av_frame_get_buffer(frame, 0) >= 0 && av_frame_make_writable(frame) >= 0;
  if (ok) {
    std::memcpy(frame->data[0], samples, static_cast<std::size_t>(frameCount) * channels_ * sizeof(float));
    nextPts_ += frameCount;
    // The source takes the frame's buffers and resets it.
    ok = av_buffersrc_add_frame_flags(graph_->source, frame, 0) >= 0;
  }
  av_frame_free(&frame);
  return ok && drain(output);
}

bool TimeStretcher::finish(std::vector<float>& output) {
  if (finished_) return true;
  finished_ = true;
  if (av_buffersrc_add_frame_flags(graph_->source, nullptr, 0) < 0) return false;
  return drain(output);
}

bool TimeStretcher::drain(std::vector<float>& output) {
  for (;;) {
    const int result = av_buffersink_get_frame(graph_->sink, graph_->frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    const auto* data = reinterpret_cast<const float*>(graph_->frame->data[0]);
    output.insert(output.end(), data, data + static_cast<std::size_t>(graph_->frame->nb_samples) * channels_);
    av_frame_unref(graph_->frame);
  }
}

}  // namespace korvane
