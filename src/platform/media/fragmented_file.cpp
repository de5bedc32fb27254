#include "platform/media/fragmented_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {
namespace {

namespace fs = std::filesystem;

std::string systemError(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// One ISO base media box: where it starts, its type, where its content starts and ends.
struct Box {
  std::uint64_t start = 0;
  std::string type;
  std::uint64_t contentStart = 0;
  std::uint64_t end = 0;
};

// The box at `offset` if it lies wholly before `limit`.
std::optional<Box> boxAt(int fd, std::uint64_t offset, std::uint64_t limit) {
  std::uint8_t header[16];
  if (offset + 8 > limit || !readAt(fd, offset, header, 8)) return std::nullopt;
  Box box;
  box.start = offset;
  box.type.assign(reinterpret_cast<const char*>(header + 4), 4);
  std::uint64_t size = bigEndian(header, 4);
  std::uint64_t headerSize = 8;
  if (size == 1) {
    if (offset + 16 > limit || !readAt(fd, offset + 8, header + 8, 8)) return std::nullopt;
    size = bigEndian(header + 8, 8);
    headerSize = 16;
  } else if (size == 0) {
    size = limit - offset;  // runs to the end
  }
  if (size < headerSize || size > limit - offset) return std::nullopt;  // damaged or cut off
  box.contentStart = offset + headerSize;
  box.end = offset + size;
  return box;
}

// What the top-level boxes of the file say.
struct Layout {
  std::uint64_t fileSize = 0;
  // The end of the last whole box, not counting a movie fragment header ("moof") whose
  // media data did not follow whole.
  std::uint64_t wholeLength = 0;
  bool hasMovieHeader = false;
  int wholeMediaData = 0;   // "mdat" boxes
  bool fragmented = false;  // has fragments, or a movie header that announces them
  std::string majorBrand;
};

Layout readLayout(int fd, std::uint64_t fileSize) {
  Layout layout;
  layout.fileSize = fileSize;
  std::uint64_t offset = 0;
  while (const std::optional<Box> box = boxAt(fd, offset, fileSize)) {
    if (box->type == "ftyp" && box->end - box->contentStart >= 4) {
      std::uint8_t brand[4];
      if (readAt(fd, box->contentStart, brand, 4))
        layout.majorBrand.assign(reinterpret_cast<char*>(brand), 4);
    } else if (box->type == "moov") {
      layout.hasMovieHeader = true;
      std::uint64_t child = box->contentStart;
      while (const std::optional<Box> inner = boxAt(fd, child, box->end)) {
        if (inner->type == "mvex") layout.fragmented = true;
        child = inner->end;
      }
    } else if (box->type == "moof") {
      layout.fragmented = true;
    } else if (box->type == "mdat") {
      ++layout.wholeMediaData;
    }
    if (box->type != "moof") layout.wholeLength = box->end;
    offset = box->end;
  }
  return layout;
}

const char* muxerFor(const Layout& layout, const fs::path& path) {
  if (layout.majorBrand == "qt  ") return "mov";
  if (layout.majorBrand == "M4A ") return "ipod";
  const std::string extension = path.extension().string();
  if (extension == ".mov") return "mov";
  if (extension == ".m4a") return "ipod";
  return "mp4";
}

// Reads the first `length` bytes of a file through FFmpeg, as if the file ended there.
class BoundedReader {
 public:
  BoundedReader(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
  ~BoundedReader() {
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  BoundedReader(const BoundedReader&) = delete;
  BoundedReader& operator=(const BoundedReader&) = delete;

  AVIOContext* context() {
    if (io_) return io_;
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    io_ =
        avio_alloc_context(buffer, kBufferSize, 0, this, &BoundedReader::read, nullptr, &BoundedReader::seek);
    if (!io_) av_free(buffer);
    return io_;
  }

 private:
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<BoundedReader*>(opaque);
    if (self->position_ >= self->length_) return AVERROR_EOF;
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), self->length_ - self->position_);
    for (;;) {
      const ssize_t n = ::pread(self->fd_, buffer, count, static_cast<off_t>(self->position_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR_EOF;
      self->position_ += static_cast<std::uint64_t>(n);
      return static_cast<int>(n);
    }
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<BoundedReader*>(opaque);
    const auto length = static_cast<std::int64_t>(self->length_);
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return length;
      case SEEK_SET:
        target = offset;
        break;
      case SEEK_CUR:
        target = static_cast<std::int64_t>(self->position_) + offset;
        break;
      case SEEK_END:
        target = length + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    self->position_ = static_cast<std::uint64_t>(target);
    return target;
  }

  int fd_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  AVIOContext* io_ = nullptr;
};

struct OutputDeleter {
  void operator()(AVFormatContext* context) const {
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

Status syncFile(const fs::path& path, int flags) {
  FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0)
    return Error{systemError("Cannot save " + detail::quoted(path), errno)};
  return {};
}

// Copies every audio and video packet of `input` into `output`, made for the file at `url`.
Result<std::int64_t> copyPackets(AVFormatContext* input, const char* muxer, const std::string& url,
                                 const fs::path& target) {
  AVFormatContext* raw = nullptr;
  int status = avformat_alloc_output_context2(&raw, nullptr, muxer, url.c_str());
  if (status < 0 || !raw) return detail::ffmpegError("Cannot set up the file format", status);
  OutputPtr output(raw);
  output->protocol_whitelist = av_strdup("file");
  if (!output->protocol_whitelist) return Error{"Out of memory"};

  std::vector<int> streamMap(input->nb_streams, -1);
  std::optional<int> videoTimescale;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* in = input->streams[i];
    const AVMediaType type = in->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (type == AVMEDIA_TYPE_VIDEO && (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    AVStream* out = avformat_new_stream(output.get(), nullptr);
    if (!out) return Error{"Out of memory"};
    status = avcodec_parameters_copy(out->codecpar, in->codecpar);
    if (status < 0) return detail::ffmpegError("Cannot set up a track", status);
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    for (int k = 0; k < in->nb_side_data; ++k) {  // the display matrix (rotation) and the like
      const AVPacketSideData& side = in->side_data[k];
      std::uint8_t* copy = av_stream_new_side_data(out, side.type, side.size);
      if (!copy) return Error{"Out of memory"};
      std::memcpy(copy, side.data, side.size);
    }
    if (type == AVMEDIA_TYPE_VIDEO && !videoTimescale && in->time_base.num == 1)
      videoTimescale = in->time_base.den;
    streamMap[i] = out->index;
  }
  if (output->nb_streams == 0) return Error{detail::quoted(target) + " holds no audio or video"};

  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  if (videoTimescale)
    av_dict_set(&options, "video_track_timescale", std::to_string(*videoTimescale).c_str(), 0);
  std::unique_ptr<AVDictionary, detail::DictionaryDeleter> ownedOptions(options);

  status = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) return detail::ffmpegError("Cannot create " + detail::quoted(target), status);
  options = ownedOptions.release();
  status = avformat_write_header(output.get(), &options);
  ownedOptions.reset(options);
  if (status < 0) return detail::ffmpegError("Cannot start writing " + detail::quoted(target), status);

  detail::PacketPtr packet = detail::makePacket();
  if (!packet) return Error{"Out of memory"};
  std::int64_t copied = 0;
  for (;;) {
    status = av_read_frame(input, packet.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) return detail::ffmpegError("Reading the fragmented file failed", status);
    const auto index = static_cast<std::size_t>(packet->stream_index);
    if (index >= streamMap.size() || streamMap[index] < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
      av_packet_unref(packet.get());
      continue;
    }
    AVStream* out = output->streams[streamMap[index]];
    av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, out->time_base);
    packet->stream_index = out->index;
    packet->pos = -1;
    status = av_interleaved_write_frame(output.get(), packet.get());
    av_packet_unref(packet.get());
    if (status < 0) return detail::ffmpegError("Writing " + detail::quoted(target) + " failed", status);
    ++copied;
  }
  if (copied == 0) return Error{detail::quoted(target) + " holds no whole fragment"};
  status = av_write_trailer(output.get());
  if (status < 0) return detail::ffmpegError("Completing " + detail::quoted(target) + " failed", status);
  status = avio_closep(&output->pb);
  if (status < 0) return detail::ffmpegError("Closing " + detail::quoted(target) + " failed", status);
  return copied;
}

}  // namespace

Result<OrdinaryFile> finishFragmentedFile(const fs::path& path) {
  if (path.empty()) return Error{"No file given"};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return Error{"Cannot resolve " + detail::quoted(path) + ": " + ec.message()};

  FileDescriptor fd(::open(absolute.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{systemError("Cannot open " + detail::quoted(path), errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{systemError("Cannot read " + detail::quoted(path), errno)};
  if (!S_ISREG(info.st_mode)) return Error{detail::quoted(path) + " is not a file"};

  const Layout layout = readLayout(fd.get(), static_cast<std::uint64_t>(info.st_size));
  if (!layout.hasMovieHeader) return Error{detail::quoted(path) + " has no movie header"};
  if (!layout.fragmented) return OrdinaryFile{};
  if (layout.wholeMediaData == 0) return Error{detail::quoted(path) + " holds no whole fragment"};

  // The temporary file, with the original's permissions from the start.
  // The temporary file keeps the extension, which some muxers check.
  std::string temporaryName = ".";
  temporaryName += absolute.stem().string();
  temporaryName += ".finishing";
  temporaryName += absolute.extension().string();
  const fs::path temporary = absolute.parent_path() / temporaryName;
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return Error{systemError("Cannot remove the old " + detail::quoted(temporary), errno)};
  const mode_t mode = info.st_mode & 07777;
  {
    FileDescriptor created(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (created.get() < 0) return Error{systemError("Cannot create " + detail::quoted(temporary), errno)};
    if (::fchmod(created.get(), mode) != 0)
      return Error{systemError("Cannot set the permissions of " + detail::quoted(temporary), errno)};
  }
  TemporaryFile cleanup(temporary);

  BoundedReader reader(fd.get(), layout.wholeLength);
  AVIOContext* io = reader.context();
  AVFormatContext* context = avformat_alloc_context();
  if (!io || !context) {
    avformat_free_context(context);
    return Error{"Out of memory"};
  }
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
  const std::string sourceUrl = "file:" + absolute.string();
  int status = avformat_open_input(&context, sourceUrl.c_str(), av_find_input_format("mov"), &options);
  av_dict_free(&options);
  if (status < 0) return detail::ffmpegError("Cannot open " + detail::quoted(path), status);
  detail::InputPtr input(context);  // closed before `reader` goes
  status = avformat_find_stream_info(input.get(), nullptr);
  if (status < 0) return detail::ffmpegError("Cannot read " + detail::quoted(path), status);

  const Result<std::int64_t> copied =
      copyPackets(input.get(), muxerFor(layout, absolute), "file:" + temporary.string(), path);
  if (!copied) return copied.error();
  input.reset();

  if (Status synced = syncFile(temporary, O_RDONLY); !synced) return synced.error();
  if (::rename(temporary.c_str(), absolute.c_str()) != 0)
    return Error{systemError("Cannot replace " + detail::quoted(path), errno)};
  cleanup.keep();
  (void)syncFile(absolute.parent_path(), O_RDONLY | O_DIRECTORY);  // the rename itself; best effort

  OrdinaryFile result;
  result.remuxed = true;
  result.droppedBytes = layout.fileSize - layout.wholeLength;
  result.packets = *copied;
  return result;
}

}  // namespace korvane::media
