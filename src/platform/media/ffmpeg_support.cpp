#include "platform/media/ffmpeg_support.h"

#include <algorithm>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane::media::detail {
namespace {

// Demuxers that read one local file and never open others.
constexpr const char* kAllowedDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,wav,w64,mp3,aac,flac,ogg,caf,aiff,matroska,webm";

// "http:", "concat:", "pipe:" and the like: FFmpeg would read these as protocols.
bool looksLikeUrl(const std::string& text) {
  std::size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  return i > 1 && i < text.size() && text[i] == ':';
}

// Files FFmpeg could not open, by identity, the most recent last.
class KnownFailures {
 public:
  std::optional<Error> find(const FileIdentity& file) {
    std::lock_guard lock(mutex_);
    for (const auto& [identity, error] : failures_)
      if (identity == file) return error;
    return std::nullopt;
  }
  void add(const FileIdentity& file, const Error& error) {
    std::lock_guard lock(mutex_);
    if (failures_.size() >= kLimit) failures_.pop_front();
    failures_.emplace_back(file, error);
  }

 private:
  static constexpr std::size_t kLimit = 64;
  std::mutex mutex_;
  std::deque<std::pair<FileIdentity, Error>> failures_;
};

// Never destroyed: a thread left to end on its own (a preview's key-picture pass) may still be
// opening a file while the program's statics go away at its end.
KnownFailures& knownFailures() {
  static KnownFailures* const failures = new KnownFailures;
  return *failures;
}

// Failures that say something about the file itself, not about the moment
// (too many open files, an interrupted call).
bool failureOfTheFile(int status) {
  return status != AVERROR(EINTR) && status != AVERROR(EAGAIN) && status != AVERROR(EMFILE) &&
         status != AVERROR(ENFILE) && status != AVERROR(EACCES) && status != AVERROR(EPERM);
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

static std::atomic<std::uint64_t> knownFilesGeneration{0};

void forgetKnownFiles() {
  ++knownFilesGeneration;
}

void limitAllocations() {
  static std::once_flag once;
  std::call_once(once, [] { av_max_alloc(kMaxAllocationBytes); });
}

Result<FileIdentity> regularFileIdentity(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty()) return Error{"No file given"};
  if (looksLikeUrl(text)) return Error{"Only local files can be opened, not \"" + text + "\""};
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int err = errno;
    return Error{"Cannot open " + quoted(path) + ": " + std::strerror(err)};
  }
  if (!S_ISREG(info.st_mode)) return Error{"Refusing " + quoted(path) + ": it is " + kindOf(info.st_mode)};
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::int64_t>(info.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.generation = knownFilesGeneration.load();
  return identity;
}

AVColorSpace frameColorSpace(const AVFrame* frame) {
  int raw = 0;
  static_assert(sizeof raw == sizeof frame->colorspace);
  std::memcpy(&raw, &frame->colorspace, sizeof raw);
  if (raw < 0 || raw >= AVCOL_SPC_NB) return AVCOL_SPC_UNSPECIFIED;
  return static_cast<AVColorSpace>(raw);
}

AVColorRange frameColorRange(const AVFrame* frame) {
  int raw = 0;
  static_assert(sizeof raw == sizeof frame->color_range);
  std::memcpy(&raw, &frame->color_range, sizeof raw);
  if (raw < 0 || raw >= AVCOL_RANGE_NB) return AVCOL_RANGE_UNSPECIFIED;
  return static_cast<AVColorRange>(raw);
}

FramePtr makeFrame() {
  return FramePtr(av_frame_alloc());
}
PacketPtr makePacket() {
  return PacketPtr(av_packet_alloc());
}

std::string errorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

std::string quoted(const std::filesystem::path& path) {
  std::string text;
  text += '"';
  text += path.string();
  text += '"';
  return text;
}

Error ffmpegError(std::string_view what, int code) {
  return Error{std::string(what) + ": " + errorText(code)};
}

Result<AVStream*> copyStream(AVFormatContext* output, const AVStream* in, std::string_view what) {
  AVStream* out = avformat_new_stream(output, nullptr);
  if (!out) return Error{"Out of memory"};
  const int status = avcodec_parameters_copy(out->codecpar, in->codecpar);
  if (status < 0) return ffmpegError("Cannot set up " + std::string(what), status);
  out->codecpar->codec_tag = 0;
  out->time_base = in->time_base;
  out->disposition = in->disposition;
  for (int k = 0; k < in->nb_side_data; ++k) {
    const AVPacketSideData& side = in->side_data[k];
    std::uint8_t* copy = av_stream_new_side_data(out, side.type, side.size);
    if (!copy) return Error{"Out of memory"};
    std::copy(side.data, side.data + side.size, copy);
  }
  return out;
}

Result<InputPtr> openInput(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty()) return Error{"No file given"};
  if (looksLikeUrl(text)) return Error{"Only local files can be opened, not \"" + text + "\""};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Error{"Cannot resolve \"" + text + "\": " + ec.message()};
  const Result<FileIdentity> identity = regularFileIdentity(absolute);
  if (!identity) return identity.error();
  if (std::optional<Error> known = knownFailures().find(*identity)) return *known;
  limitAllocations();
  // The explicit file: prefix keeps a ':' in the name from being read as a protocol.
  const std::string url = "file:" + absolute.string();
  const auto failed = [&](std::string_view what, int status) {
    Error error = ffmpegError(std::string(what) + " \"" + absolute.string() + "\"", status);
    if (failureOfTheFile(status)) knownFailures().add(*identity, error);
    return error;
  };

  AVDictionary* raw = nullptr;
  av_dict_set(&raw, "protocol_whitelist", "file", 0);
  av_dict_set(&raw, "format_whitelist", kAllowedDemuxers, 0);
  std::unique_ptr<AVDictionary, DictionaryDeleter> options(raw);

  AVFormatContext* context = avformat_alloc_context();
  if (!context) return Error{"Out of memory"};
  raw = options.release();
  int status = avformat_open_input(&context, url.c_str(), nullptr, &raw);
  options.reset(raw);
  if (status < 0) return failed("Cannot open", status);
  InputPtr input(context);
  status = avformat_find_stream_info(input.get(), nullptr);
  if (status < 0) return failed("Cannot read", status);
  return input;
}

Result<CodecPtr> openDecoder(const AVStream* stream, int threads, bool slices) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return Error{std::string("No decoder for ") + avcodec_get_name(stream->codecpar->codec_id)};
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return Error{"Out of memory"};
  int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (status < 0) return ffmpegError("Cannot set up the decoder", status);
  context->pkt_timebase = stream->time_base;
  context->thread_count = std::max(threads, 0);  // 0: as many as the machine has
  if (slices) context->thread_type = FF_THREAD_SLICE;
  status = avcodec_open2(context.get(), codec, nullptr);
  if (status < 0) return ffmpegError(std::string("Cannot open the ") + codec->name + " decoder", status);
  return context;
}

MediaTime toMediaTime(std::int64_t timestamp, AVRational timeBase) {
  if (timeBase.num == 1) return {timestamp, timeBase.den};
  return {av_rescale_q(timestamp, timeBase, AVRational{1, 90000}), 90000};
}

int streamRotation(const AVStream* stream) {
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  int degrees = static_cast<int>(std::lround(angle / 90.0)) * 90 % 360;
  if (degrees < 0) degrees += 360;
  return degrees;
}

void setYuvColorDetails(SwsContext* context, AVColorSpace space, AVColorRange range, bool yuvIsSource) {
  int colorspace = SWS_CS_ITU601;
  switch (space) {
    case AVCOL_SPC_BT709:
      colorspace = SWS_CS_ITU709;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      colorspace = SWS_CS_BT2020;
      break;
    case AVCOL_SPC_SMPTE240M:
      colorspace = SWS_CS_SMPTE240M;
      break;
    default:
      break;
  }
  const int* coefficients = sws_getCoefficients(colorspace);
  const int yuvFullRange = range == AVCOL_RANGE_JPEG ? 1 : 0;
  if (yuvIsSource)
    sws_setColorspaceDetails(context, coefficients, yuvFullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
  else
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, yuvFullRange, 0, 1 << 16, 1 << 16);
}

namespace {

void keepBuffer(void*, std::uint8_t*) {}

// Points `frame` at caller-owned planes, with a buffer reference that frees nothing.
Status wrap(AVFrame* frame, int width, int height, AVPixelFormat format, const std::uint8_t* const planes[4],
            const int strides[4]) {
  av_frame_unref(frame);
  frame->width = width;
  frame->height = height;
  frame->format = format;
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = const_cast<std::uint8_t*>(planes[i]);
    frame->linesize[i] = strides[i];
  }
  frame->buf[0] = av_buffer_create(frame->data[0], static_cast<std::size_t>(std::abs(strides[0])) * height,
                                   keepBuffer, nullptr, 0);
  if (!frame->buf[0]) return Error{"Out of memory"};
  return {};
}

bool isRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

Status Scaler::configure(const Setup& setup) {
  if (context_ && setup == setup_) return {};
  context_.reset();
  SwsContext* context = sws_alloc_context();
  if (!context || !source_ || !target_) return Error{"Out of memory"};
  SwsPtr owned(context);
  av_opt_set_int(context, "srcw", setup.sourceWidth, 0);
  av_opt_set_int(context, "srch", setup.sourceHeight, 0);
  av_opt_set_int(context, "src_format", setup.sourceFormat, 0);
  av_opt_set_int(context, "dstw", setup.targetWidth, 0);
  av_opt_set_int(context, "dsth", setup.targetHeight, 0);
  av_opt_set_int(context, "dst_format", setup.targetFormat, 0);
  av_opt_set_int(context, "sws_flags", setup.flags, 0);
  av_opt_set_int(context, "threads", std::max(setup.threads, 0), 0);  // 0: one slice per core
  const int status = sws_init_context(context, nullptr, nullptr);
  if (status < 0) return ffmpegError("Cannot set up the picture conversion", status);
  const bool sourceIsRgb = isRgb(setup.sourceFormat);
  if (sourceIsRgb != isRgb(setup.targetFormat))
    setYuvColorDetails(context, setup.colorSpace, setup.colorRange, !sourceIsRgb);
  context_ = std::move(owned);
  setup_ = setup;
  return {};
}

Status Scaler::scale(const std::uint8_t* const sourcePlanes[4], const int sourceStrides[4],
                     std::uint8_t* const targetPlanes[4], const int targetStrides[4]) {
  if (!context_) return Error{"The picture conversion is not set up"};
  Status wrapped = wrap(source_.get(), setup_.sourceWidth, setup_.sourceHeight, setup_.sourceFormat,
                        sourcePlanes, sourceStrides);
  if (wrapped)
    wrapped = wrap(target_.get(), setup_.targetWidth, setup_.targetHeight, setup_.targetFormat, targetPlanes,
                   targetStrides);
  if (!wrapped) return wrapped;
  const int status = sws_scale_frame(context_.get(), target_.get(), source_.get());
  av_frame_unref(source_.get());
  av_frame_unref(target_.get());
  if (status < 0) return ffmpegError("Converting a picture failed", status);
  return {};
}

}  // namespace korvane::media::detail
