#include "export/gif_writer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "platform/media/ffmpeg_support.h"

namespace korvane::exporting {
namespace fs = std::filesystem;
using media::Error;
using media::Result;
using media::Status;
using media::detail::ffmpegError;
using media::detail::FramePtr;
using media::detail::makeFrame;
using media::detail::makePacket;
using media::detail::PacketPtr;

int gifFrameDelay(std::int64_t index, std::int64_t frameRate, std::int64_t frames) {
  if (frameRate <= 0 || frames <= 0) return 0;
  const auto rounded = [frameRate](std::int64_t i) { return (i * 200 + frameRate) / (2 * frameRate); };
  return static_cast<int>(rounded(index + frames) - rounded(index));
}

namespace {

struct GraphDeleter {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;

Result<AVFilterContext*> addFilter(AVFilterGraph* graph, const char* filter, const char* name,
                                   const std::string& args) {
  AVFilterContext* context = nullptr;
  const int status = avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name,
                                                  args.empty() ? nullptr : args.c_str(), nullptr, graph);
  if (status < 0) return ffmpegError(std::string("Cannot set up the ") + filter + " filter", status);
  return context;
}

std::string bufferArgs(int width, int height, AVPixelFormat format) {
  return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
         ":pix_fmt=" + std::to_string(static_cast<int>(format)) + ":time_base=1/100:pixel_aspect=1/1";
}

// Hands a picture to a buffer source, which copies it, and runs it through the filters at once:
// a palette is made only at the end, and frames left waiting in front of it would pile up.
Status push(AVFilterContext* source, const media::ImageView& bgra, std::int64_t pts) {
  FramePtr frame = makeFrame();
  frame->width = bgra.width;
  frame->height = bgra.height;
  frame->format = AV_PIX_FMT_BGRA;
  frame->data[0] = const_cast<std::uint8_t*>(bgra.planes[0]);
  frame->linesize[0] = bgra.strides[0];
  frame->pts = pts;
  const int status =
      av_buffersrc_add_frame_flags(source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
  if (status < 0) return ffmpegError("Cannot quantise a frame", status);
  return {};
}

}  // namespace

// --- Palette ---------------------------------------------------------------------------

struct GifPaletteBuilder::Impl {
  GraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  int width = 0;
  int height = 0;
  std::int64_t next = 0;
};

GifPaletteBuilder::GifPaletteBuilder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GifPaletteBuilder::~GifPaletteBuilder() = default;

Result<std::unique_ptr<GifPaletteBuilder>> GifPaletteBuilder::create(int width, int height) {
  if (width <= 0 || height <= 0) return Error{"Invalid GIF size"};
  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  impl->graph.reset(avfilter_graph_alloc());
  if (!impl->graph) return Error{"Out of memory"};
  AVFilterGraph* graph = impl->graph.get();
  auto source = addFilter(graph, "buffer", "in", bufferArgs(width, height, AV_PIX_FMT_BGRA));
  if (!source) return source.error();
  auto generate =
      addFilter(graph, "palettegen", "palette", "max_colors=256:reserve_transparent=1:stats_mode=full");
  if (!generate) return generate.error();
  auto sink = addFilter(graph, "buffersink", "out", "");
  if (!sink) return sink.error();
  int status = avfilter_link(*source, 0, *generate, 0);
  if (status >= 0) status = avfilter_link(*generate, 0, *sink, 0);
  if (status >= 0) status = avfilter_graph_config(graph, nullptr);
  if (status < 0) return ffmpegError("Cannot set up the GIF palette", status);
  impl->source = *source;
  impl->sink = *sink;
  return std::unique_ptr<GifPaletteBuilder>(new GifPaletteBuilder(std::move(impl)));
}

Status GifPaletteBuilder::add(const media::ImageView& bgra) {
  if (bgra.width != impl_->width || bgra.height != impl_->height)
    return Error{"A GIF frame has the wrong size"};
  return push(impl_->source, bgra, impl_->next++);
}

Result<GifPalette> GifPaletteBuilder::finish() {
  int status = av_buffersrc_add_frame(impl_->source, nullptr);
  if (status < 0) return ffmpegError("Cannot make the GIF palette", status);
  FramePtr palette = makeFrame();
  status = av_buffersink_get_frame(impl_->sink, palette.get());
  if (status < 0) return ffmpegError("Cannot make the GIF palette", status);
  if (palette->width * palette->height != 256 || palette->format != AV_PIX_FMT_RGB32)
    return Error{"Unexpected GIF palette"};
  GifPalette colors{};
  for (int y = 0; y < 16; ++y)
    std::memcpy(&colors[static_cast<std::size_t>(y) * 16], palette->data[0] + y * palette->linesize[0],
                16 * sizeof(std::uint32_t));
  return colors;
}

// --- File ------------------------------------------------------------------------------

struct GifFileWriter::Impl {
  GraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* paletteSource = nullptr;
  AVFilterContext* sink = nullptr;
  media::detail::CodecPtr encoder;
  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  Options options;
  std::string path;       // of the file, for messages
  std::int64_t time = 0;  // centiseconds of the next frame
  int lastDelay = 0;      // of the frame appended last
  // Delays of the frames handed to the filter that have not been written.
  std::deque<int> pendingDelays;
  int written = 0;
  bool headerWritten = false;
  bool trailerWritten = false;
  bool finished = false;

  ~Impl() {
    if (output) {
      // The muxer holds a frame back until its trailer; an abandoned file
      // gets one too, so that nothing stays behind.
      if (headerWritten && !trailerWritten) av_write_trailer(output);
      if (output->pb) avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }

  Status writeFailure(int code) const { return ffmpegError("Cannot write \"" + path + "\"", code); }

  Status writePackets() {
    PacketPtr packet = makePacket();
    for (;;) {
      const int status = avcodec_receive_packet(encoder.get(), packet.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
      if (status < 0) return ffmpegError("Cannot encode a GIF frame", status);
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      // One packet per frame, in order: each shows for its frame's delay.
      if (!pendingDelays.empty()) {
        packet->duration = av_rescale_q(pendingDelays.front(), {1, 100}, stream->time_base);
        pendingDelays.pop_front();
      }
      packet->stream_index = stream->index;
      int written = av_write_frame(output, packet.get());
      av_packet_unref(packet.get());
      // The muxer writes through a buffer and does not report a failed write
      // of it (a full disk): the file's error tells, from the first one on.
      if (written >= 0 && output->pb && output->pb->error < 0) written = output->pb->error;
      if (written < 0) return writeFailure(written);
    }
  }

  // Encodes every mapped frame the filter has ready.
  Status drainFilter() {
    FramePtr mapped = makeFrame();
    for (;;) {
      const int status = av_buffersink_get_frame(sink, mapped.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
      if (status < 0) return ffmpegError("Cannot quantise a frame", status);
      mapped->pict_type = AV_PICTURE_TYPE_NONE;
      const int sent = avcodec_send_frame(encoder.get(), mapped.get());
      av_frame_unref(mapped.get());
      if (sent < 0) return ffmpegError("Cannot encode a GIF frame", sent);
      ++written;
      if (Status packets = writePackets(); !packets) return packets;
    }
  }
};

GifFileWriter::GifFileWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GifFileWriter::~GifFileWriter() = default;

int GifFileWriter::frameCount() const {
  return impl_->written;
}

Result<std::unique_ptr<GifFileWriter>> GifFileWriter::create(const fs::path& file, const GifPalette& palette,
                                                             const Options& options) {
  if (options.width <= 0 || options.height <= 0 || options.width > 65535 || options.height > 65535)
    return Error{"Invalid GIF size"};
  auto impl = std::make_unique<Impl>();
  impl->options = options;

  // The mapping onto the palette.
  impl->graph.reset(avfilter_graph_alloc());
  if (!impl->graph) return Error{"Out of memory"};
  AVFilterGraph* graph = impl->graph.get();
  auto source = addFilter(graph, "buffer", "in", bufferArgs(options.width, options.height, AV_PIX_FMT_BGRA));
  if (!source) return source.error();
  auto paletteSource = addFilter(graph, "buffer", "palette", bufferArgs(16, 16, AV_PIX_FMT_RGB32));
  if (!paletteSource) return paletteSource.error();
  std::string use = "diff_mode=rectangle:";
  switch (options.dither) {
    case GifDither::bayer:
      use += "dither=bayer:bayer_scale=3";
      break;
    case GifDither::diffusion:
      use += "dither=sierra2";
      break;
    case GifDither::none:
      use += "dither=none";
      break;
  }
  auto mapping = addFilter(graph, "paletteuse", "use", use);
  if (!mapping) return mapping.error();
  auto sink = addFilter(graph, "buffersink", "out", "");
  if (!sink) return sink.error();
  int status = avfilter_link(*source, 0, *mapping, 0);
  if (status >= 0) status = avfilter_link(*paletteSource, 0, *mapping, 1);
  if (status >= 0) status = avfilter_link(*mapping, 0, *sink, 0);
  if (status >= 0) status = avfilter_graph_config(graph, nullptr);
  if (status < 0) return ffmpegError("Cannot set up the GIF palette", status);
  impl->source = *source;
  impl->paletteSource = *paletteSource;
  impl->sink = *sink;
  {
    FramePtr colors = makeFrame();
    colors->width = 16;
    colors->height = 16;
    colors->format = AV_PIX_FMT_RGB32;
    colors->data[0] = reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(palette.data()));
    colors->linesize[0] = 16 * sizeof(std::uint32_t);
    colors->pts = 0;
    status = av_buffersrc_write_frame(impl->paletteSource, colors.get());
    if (status >= 0) status = av_buffersrc_add_frame(impl->paletteSource, nullptr);
    if (status < 0) return ffmpegError("Cannot set up the GIF palette", status);
  }

  // The encoder.
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
  if (!codec) return Error{"No GIF encoder"};
  impl->encoder.reset(avcodec_alloc_context3(codec));
  if (!impl->encoder) return Error{"Out of memory"};
  AVCodecContext* encoder = impl->encoder.get();
  encoder->width = options.width;
  encoder->height = options.height;
  encoder->pix_fmt = AV_PIX_FMT_PAL8;
  encoder->time_base = {1, 100};
  av_opt_set(encoder->priv_data, "gifflags", "+offsetting+transdiff", 0);
  av_opt_set_int(encoder->priv_data, "global_palette", 1, 0);

  // The file.
  const std::string path = file.string();
  impl->path = path;
  status = avformat_alloc_output_context2(&impl->output, nullptr, "gif", path.c_str());
  if (status < 0 || !impl->output) return ffmpegError("Cannot create " + media::detail::quoted(file), status);
  if (impl->output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  status = avcodec_open2(encoder, codec, nullptr);
  if (status < 0) return ffmpegError("Cannot open the GIF encoder", status);
  impl->stream = avformat_new_stream(impl->output, nullptr);
  if (!impl->stream) return Error{"Out of memory"};
  impl->stream->time_base = {1, 100};
  status = avcodec_parameters_from_context(impl->stream->codecpar, encoder);
  if (status < 0) return ffmpegError("Cannot set up the GIF file", status);
  status = avio_open(&impl->output->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) return ffmpegError("Cannot create " + media::detail::quoted(file), status);
  AVDictionary* muxerOptions = nullptr;
  av_dict_set_int(&muxerOptions, "loop", options.loopCount, 0);
  status = avformat_write_header(impl->output, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (status < 0) return impl->writeFailure(status).error();
  impl->headerWritten = true;
  return std::unique_ptr<GifFileWriter>(new GifFileWriter(std::move(impl)));
}

Status GifFileWriter::append(const media::ImageView& bgra, int delayCentiseconds) {
  Impl& d = *impl_;
  if (d.finished) return Error{"The GIF file is already complete"};
  if (bgra.width != d.options.width || bgra.height != d.options.height)
    return Error{"A GIF frame has the wrong size"};
  d.pendingDelays.push_back(delayCentiseconds);
  if (Status pushed = push(d.source, bgra, d.time); !pushed) return pushed;
  d.time += delayCentiseconds;
  d.lastDelay = delayCentiseconds;
  return d.drainFilter();
}

Status GifFileWriter::finish(std::optional<int> lastFrameDelay) {
  Impl& d = *impl_;
  if (d.finished) return {};
  d.finished = true;
  int status = av_buffersrc_add_frame(d.source, nullptr);
  if (status < 0) return ffmpegError("Cannot quantise a frame", status);
  if (Status drained = d.drainFilter(); !drained) return drained;
  status = avcodec_send_frame(d.encoder.get(), nullptr);
  if (status < 0) return ffmpegError("Cannot encode a GIF frame", status);
  if (Status packets = d.writePackets(); !packets) return packets;
  if (d.written == 0) return Error{"No frames"};
  // The muxer takes each frame's delay from the next frame's time; the last
  // one would repeat the delay before it unless told its own.
  const int last = std::clamp(lastFrameDelay.value_or(d.lastDelay), 0, 65535);
  status = av_opt_set_int(d.output->priv_data, "final_delay", last, 0);
  if (status < 0) return d.writeFailure(status);
  status = av_write_trailer(d.output);
  d.trailerWritten = true;
  if (status < 0) return d.writeFailure(status);
  if (d.output->pb->error < 0) return d.writeFailure(d.output->pb->error);
  status = avio_closep(&d.output->pb);
  if (status < 0) return d.writeFailure(status);
  return {};
}

}  // namespace korvane::exporting
