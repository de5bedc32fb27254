#include "export/gif_writer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

// --- Mapping -----------------------------------------------------------------------

namespace {

// The ordered dither's offsets: an 8×8 Bayer matrix scaled to −4…3.
std::array<int, 64> bayerOffsets() {
  std::array<int, 64> offsets{};
  for (int p = 0; p < 64; ++p) {
    const int q = p ^ (p >> 3);
    const int value = (p & 4) >> 2 | (q & 4) >> 1 | (p & 2) << 1 | (q & 2) << 2 | (p & 1) << 4 | (q & 1) << 5;
    offsets[static_cast<std::size_t>(p)] = (value >> 3) - 4;
  }
  return offsets;
}

std::uint8_t clampByte(int v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

// Maps opaque colours onto the palette's 255 opaque entries: the nearest by
// the squared distance of red, green and blue (the first of equals). A table
// of every 24-bit colour remembers the answers, filled as colours come: its
// 16 MB are the most it takes however long the GIF (its pages are touched
// only where colours fall), unlike a cache that grows with every new colour.
class GifColorMap {
 public:
  explicit GifColorMap(const GifPalette& palette) : palette_(palette) {
    // Zeroed pages come from the system untouched: 0 is "not looked up yet",
    // else the entry + 1.
    table_.reset(static_cast<std::uint8_t*>(std::calloc(std::size_t{1} << 24, 1)));
  }
  bool ok() const { return table_ != nullptr; }

  std::uint8_t nearest(int r, int g, int b) {
    std::uint8_t& known = table_[static_cast<std::size_t>(r) << 16 | static_cast<std::size_t>(g) << 8 |
                                 static_cast<std::size_t>(b)];
    if (known == 0) known = static_cast<std::uint8_t>(search(r, g, b) + 1);
    return static_cast<std::uint8_t>(known - 1);
  }
  std::uint32_t color(std::uint8_t index) const { return palette_[index]; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };

  int search(int r, int g, int b) const {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < kTransparentIndex; ++i) {
      const std::uint32_t c = palette_[static_cast<std::size_t>(i)];
      const int dr = r - static_cast<int>(c >> 16 & 0xff);
      const int dg = g - static_cast<int>(c >> 8 & 0xff);
      const int db = b - static_cast<int>(c & 0xff);
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return best;
  }

  static constexpr int kTransparentIndex = 255;
  GifPalette palette_;
  std::unique_ptr<std::uint8_t[], Free> table_;
};

// --- File ------------------------------------------------------------------------------

struct GifFileWriter::Impl {
  std::unique_ptr<GifColorMap> colors;
  GifPalette palette{};
  std::array<int, 64> bayer = bayerOffsets();
  // The frame appended last, as it came and as mapped.
  std::vector<std::uint32_t> lastIn;
  FramePtr lastOut;
  // The changed rectangle's pixels, which error diffusion changes as it goes.
  std::vector<std::uint32_t> work;
  media::detail::CodecPtr encoder;
  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  Options options;
  std::string path;       // of the file, for messages
  std::int64_t time = 0;  // centiseconds of the next frame
  int lastDelay = 0;      // of the frame appended last
  // Delays of the frames handed to the encoder that have not been written.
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

  // The rectangle of `in` that differs from the frame before (all of it for
  // the first frame): rows top…bottom, columns left…right, inclusive. The
  // rest of the mapped frame is the one before's.
  void changedRectangle(const media::ImageView& in, int& left, int& top, int& right, int& bottom) const {
    const int w = options.width;
    const int h = options.height;
    left = 0;
    top = 0;
    right = w - 1;
    bottom = h - 1;
    if (lastIn.empty()) return;
    const auto row = [&](int y) {
      return reinterpret_cast<const std::uint32_t*>(in.planes[0] + y * in.strides[0]);
    };
    const auto lastRow = [&](int y) { return lastIn.data() + static_cast<std::size_t>(y) * w; };
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    while (top < bottom && std::memcmp(row(top), lastRow(top), rowBytes) == 0) ++top;
    while (bottom > top && std::memcmp(row(bottom), lastRow(bottom), rowBytes) == 0) --bottom;
    const auto sameColumn = [&](int x) {
      for (int y = top; y <= bottom; ++y)
        if (row(y)[x] != lastRow(y)[x]) return false;
      return true;
    };
    while (left < right && sameColumn(left)) ++left;
    while (right > left && sameColumn(right)) --right;
  }

  // Maps `in` onto the palette with the writer's dithering, redone only
  // inside the rectangle that changed.
  Result<FramePtr> map(const media::ImageView& in) {
    const int w = options.width;
    const int h = options.height;
    FramePtr out = makeFrame();
    if (!out) return Error{"Out of memory"};
    out->width = w;
    out->height = h;
    out->format = AV_PIX_FMT_PAL8;
    if (const int status = av_frame_get_buffer(out.get(), 0); status < 0)
      return ffmpegError("Cannot quantise a frame", status);
    std::memcpy(out->data[1], palette.data(), sizeof palette);
    int left = 0, top = 0, right = 0, bottom = 0;
    changedRectangle(in, left, top, right, bottom);
    if (lastOut)
      for (int y = 0; y < h; ++y) {
        std::uint8_t* target = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        const std::uint8_t* before = lastOut->data[0] + static_cast<std::ptrdiff_t>(y) * lastOut->linesize[0];
        if (y < top || y > bottom) {
          std::memcpy(target, before, static_cast<std::size_t>(w));
        } else {
          std::memcpy(target, before, static_cast<std::size_t>(left));
          std::memcpy(target + right + 1, before + right + 1, static_cast<std::size_t>(w - 1 - right));
        }
      }
    const int width = right + 1 - left;
    const auto source = [&](int y) {
      return reinterpret_cast<const std::uint32_t*>(in.planes[0] +
                                                    static_cast<std::ptrdiff_t>(y) * in.strides[0]);
    };
    GifColorMap& map = *colors;
    if (options.dither == GifDither::diffusion) {
      work.resize(static_cast<std::size_t>(width) * 2);
      // Two rows: the one mapped and the one below, which takes its share of the error.
      std::uint32_t* current = work.data();
      std::uint32_t* below = work.data() + width;
      std::memcpy(current, source(top) + left, static_cast<std::size_t>(width) * 4);
      const auto spread = [](std::uint32_t& px, int er, int eg, int eb, int share) {
        px = 0xff000000u |
             std::uint32_t{clampByte(static_cast<int>(px >> 16 & 0xff) + er * share / 16)} << 16 |
             std::uint32_t{clampByte(static_cast<int>(px >> 8 & 0xff) + eg * share / 16)} << 8 |
             clampByte(static_cast<int>(px & 0xff) + eb * share / 16);
      };
      for (int y = top; y <= bottom; ++y) {
        const bool down = y < bottom;
        if (down) std::memcpy(below, source(y + 1) + left, static_cast<std::size_t>(width) * 4);
        std::uint8_t* target = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0] + left;
        for (int x = 0; x < width; ++x) {
          const std::uint32_t px = current[x];
          const int r = static_cast<int>(px >> 16 & 0xff);
          const int g = static_cast<int>(px >> 8 & 0xff);
          const int b = static_cast<int>(px & 0xff);
          const std::uint8_t index = map.nearest(r, g, b);
          target[x] = index;
          const std::uint32_t c = map.color(index);
          const int er = r - static_cast<int>(c >> 16 & 0xff);
          const int eg = g - static_cast<int>(c >> 8 & 0xff);
          const int eb = b - static_cast<int>(c & 0xff);
          if (er == 0 && eg == 0 && eb == 0) continue;
          // Two-row Sierra: 4 and 3 sixteenths to the right, 1 2 3 2 1 below.
          if (x + 1 < width) spread(current[x + 1], er, eg, eb, 4);
          if (x + 2 < width) spread(current[x + 2], er, eg, eb, 3);
          if (down) {
            if (x >= 2) spread(below[x - 2], er, eg, eb, 1);
            if (x >= 1) spread(below[x - 1], er, eg, eb, 2);
            spread(below[x], er, eg, eb, 3);
            if (x + 1 < width) spread(below[x + 1], er, eg, eb, 2);
            if (x + 2 < width) spread(below[x + 2], er, eg, eb, 1);
          }
        }
        std::swap(current, below);
      }
    } else {
      const bool ordered = options.dither == GifDither::bayer;
      for (int y = top; y <= bottom; ++y) {
        const std::uint32_t* row = source(y);
        std::uint8_t* target = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        for (int x = left; x <= right; ++x) {
          const std::uint32_t px = row[x];
          int r = static_cast<int>(px >> 16 & 0xff);
          int g = static_cast<int>(px >> 8 & 0xff);
          int b = static_cast<int>(px & 0xff);
          if (ordered) {
            const int d = bayer[static_cast<std::size_t>((y & 7) << 3 | (x & 7))];
            r = clampByte(r + d);
            g = clampByte(g + d);
            b = clampByte(b + d);
          }
          target[x] = map.nearest(r, g, b);
        }
      }
    }
    // Kept for the next frame.
    lastIn.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = top; y <= bottom; ++y)
      std::memcpy(lastIn.data() + static_cast<std::size_t>(y) * w, source(y),
                  static_cast<std::size_t>(w) * 4);
    if (!lastOut) lastOut = makeFrame();
    if (!lastOut) return Error{"Out of memory"};
    av_frame_unref(lastOut.get());
    if (const int status = av_frame_ref(lastOut.get(), out.get()); status < 0)
      return ffmpegError("Cannot quantise a frame", status);
    return out;
  }

  // Encodes a mapped frame and writes what the encoder gives.
  Status encode(AVFrame* mapped) {
    mapped->pict_type = AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(encoder.get(), mapped);
    if (sent < 0) return ffmpegError("Cannot encode a GIF frame", sent);
    ++written;
    return writePackets();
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
  impl->palette = palette;
  impl->colors = std::make_unique<GifColorMap>(palette);
  if (!impl->colors->ok()) return Error{"Out of memory"};
  int status = 0;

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
  Result<FramePtr> mapped = d.map(bgra);
  if (!mapped) return mapped.error();
  (*mapped)->pts = d.time;
  d.pendingDelays.push_back(delayCentiseconds);
  d.time += delayCentiseconds;
  d.lastDelay = delayCentiseconds;
  return d.encode(mapped->get());
}

Status GifFileWriter::finish(std::optional<int> lastFrameDelay) {
  Impl& d = *impl_;
  if (d.finished) return {};
  d.finished = true;
  int status = avcodec_send_frame(d.encoder.get(), nullptr);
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
