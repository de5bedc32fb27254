#pragma once

// Ownership wrappers and shared helpers over the FFmpeg libraries. Used by the
// layer's own sources; the public headers do not include FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/media/media_time.h"
#include "platform/media/result.h"

namespace korvane::media::detail {

struct InputDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
// A muxer's context, closing the file it opened (not one handed in as custom I/O).
struct OutputDeleter {
  void operator()(AVFormatContext* context) const {
    if (context->pb && !(context->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();

// FFmpeg's text for an error code.
std::string errorText(int code);
// The path in double quotes, for messages.
std::string quoted(const std::filesystem::path& path);

// "<what>: <FFmpeg's text>".
Error ffmpegError(std::string_view what, int code);

// A new stream of `output` that takes `in`'s packets as they are: its codec parameters (tag
// cleared for the new container), time base, disposition and side data (the display
// matrix, so the rotation, and the like). `what` names the track in the error.
Result<AVStream*> copyStream(AVFormatContext* output, const AVStream* in, std::string_view what);

// The most one allocation of FFmpeg may take. A damaged index can make a
// demuxer ask for gigabytes from a file of kilobytes; with the limit it fails
// at once, while valid files (4K pictures included) stay far below it.
inline constexpr std::size_t kMaxAllocationBytes = 256u << 20;
// Sets that limit for the whole process (once; later calls do nothing).
void limitAllocations();

// What the file system tells about a file's content: a file replaced,
// rewritten, grown or touched gets another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t generation = 0;  // see forgetKnownFiles()
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Forgets every file probed or failed so far, for a tool that rewrites one
// file faster than its modification time moves (a fuzzer).
void forgetKnownFiles();

// The identity of a local regular file, or an error naming the file and what
// it is instead (a URL, a symbolic link, a pipe, a device, a folder). A path is checked
// with this before FFmpeg is handed it: its file protocol would wait forever
// for a writer on a pipe, or read a device without end.
Result<FileIdentity> regularFileIdentity(const std::filesystem::path& path);

// Opens a local media file for reading. Only regular files (see
// regularFileIdentity), only the file protocol and only demuxers that read
// the file itself (no playlists, concatenation or other formats that follow
// references to further files or URLs). A file that FFmpeg could not open
// is remembered: opening it again unchanged fails at once with the same
// error instead of paying for the damage again.
Result<InputPtr> openInput(const std::filesystem::path& path);

// An opened decoder for one stream of an input.
// `threads`: decoding threads; 0 for as many as the machine has. `slices`:
// the threads decode the slices of one frame together instead of a frame
// each (FFmpeg's choice).
Result<CodecPtr> openDecoder(const AVStream* stream, int threads = 0, bool slices = false);

MediaTime toMediaTime(std::int64_t timestamp, AVRational timeBase);

// Clockwise rotation in degrees (0, 90, 180 or 270) that makes the stream's
// pictures upright, from its display matrix.
int streamRotation(const AVStream* stream);

// A decoded frame's colour space and range, read as the integers they are in
// memory: a decoder may set a value outside the enumerations (a matrix code
// of 192 read from a damaged stream), which counts as unspecified.
AVColorSpace frameColorSpace(const AVFrame* frame);
AVColorRange frameColorRange(const AVFrame* frame);

// Sets the colour matrix of a conversion between BGRA and YUV from the
// frame's colour space and range (BT.601 when unspecified).
void setYuvColorDetails(SwsContext* context, AVColorSpace space, AVColorRange range, bool yuvIsSource);

// Converts and scales pictures between pixel formats, spreading the work of
// each picture over the machine's cores.
class Scaler {
 public:
  struct Setup {
    int sourceWidth = 0, sourceHeight = 0;
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    int targetWidth = 0, targetHeight = 0;
    AVPixelFormat targetFormat = AV_PIX_FMT_NONE;
    int flags = SWS_BICUBIC;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;  // of the YUV side
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    int threads = 0;  // slices converted at once; 0: one per core
    friend bool operator==(const Setup&, const Setup&) = default;
  };

  // Prepares for pictures of this kind (again only when it changed).
  Status configure(const Setup& setup);
  Status scale(const std::uint8_t* const sourcePlanes[4], const int sourceStrides[4],
               std::uint8_t* const targetPlanes[4], const int targetStrides[4]);

 private:
  SwsPtr context_;
  Setup setup_;
  FramePtr source_ = makeFrame();
  FramePtr target_ = makeFrame();
};

}  // namespace korvane::media::detail
