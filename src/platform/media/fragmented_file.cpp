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
#include "platform/media/posix_file.h"

namespace korvane::media {
namespace {

using detail::readAt;
using detail::systemError;

namespace fs = std::filesystem;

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

// The children of a box, when they fill its content exactly.
std::optional<std::vector<Box>> childrenOf(int fd, const Box& parent) {
  std::vector<Box> children;
  std::uint64_t offset = parent.contentStart;
  while (offset < parent.end) {
    const std::optional<Box> child = boxAt(fd, offset, parent.end);
    if (!child || child->end == child->start) return std::nullopt;
    children.push_back(*child);
    offset = child->end;
  }
  return children;
}

// The bytes of one box's content (small boxes only).
std::optional<std::vector<std::uint8_t>> contentOf(int fd, const Box& box) {
  const std::uint64_t size = box.end - box.contentStart;
  if (size > (1u << 24)) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (size > 0 && !readAt(fd, box.contentStart, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

// Where the media data of a movie fragment header ("moof") lie, from its track fragments: the
// start of the first sample and the end of the last, in file offsets. Nothing when the header
// is not well formed or holds no sample.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fragmentData(int fd, const Box& moof) {
  const std::optional<std::vector<Box>> children = childrenOf(fd, moof);
  if (!children || children->empty() || children->front().type != "mfhd" ||
      children->front().end - children->front().contentStart != 8)
    return std::nullopt;
  std::uint64_t dataStart = UINT64_MAX;
  std::uint64_t dataEnd = 0;
  int trackFragments = 0;
  for (const Box& traf : *children) {
    if (traf.type == "mfhd") continue;
    if (traf.type != "traf") return std::nullopt;
    ++trackFragments;
    const std::optional<std::vector<Box>> parts = childrenOf(fd, traf);
    if (!parts || parts->empty() || parts->front().type != "tfhd") return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> tfhd = contentOf(fd, parts->front());
    if (!tfhd || tfhd->size() < 8) return std::nullopt;
    const auto headerFlags = static_cast<std::uint32_t>(bigEndian(tfhd->data() + 1, 3));
    std::size_t at = 8;  // version, flags, track ID
    std::uint64_t base = moof.start;
    std::uint64_t defaultSize = 0;
    const auto field = [&](std::uint32_t flag, int bytes, std::uint64_t* value) {
      if (!(headerFlags & flag)) return true;
      if (at + static_cast<std::size_t>(bytes) > tfhd->size()) return false;
      if (value) *value = bigEndian(tfhd->data() + at, bytes);
      at += static_cast<std::size_t>(bytes);
      return true;
    };
    if (!field(0x1, 8, &base) || !field(0x2, 4, nullptr) || !field(0x8, 4, nullptr) ||
        !field(0x10, 4, &defaultSize) || !field(0x20, 4, nullptr))
      return std::nullopt;
    std::uint64_t next = base;  // where a run without its own offset starts
    for (const Box& part : *parts) {
      if (part.type != "trun") continue;
      const std::optional<std::vector<std::uint8_t>> trun = contentOf(fd, part);
      if (!trun || trun->size() < 8) return std::nullopt;
      const auto flags = static_cast<std::uint32_t>(bigEndian(trun->data() + 1, 3));
      const std::uint64_t count = bigEndian(trun->data() + 4, 4);
      std::size_t pos = 8;
      std::uint64_t start = next;
      if (flags & 0x1) {
        if (pos + 4 > trun->size()) return std::nullopt;
        const auto offset = static_cast<std::int32_t>(bigEndian(trun->data() + pos, 4));
        if (offset < 0 && static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)) > base)
          return std::nullopt;
        start = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
        pos += 4;
      }
      if (flags & 0x4) pos += 4;
      const std::size_t perSample = 4 * (((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0) +
                                         ((flags & 0x400) ? 1 : 0) + ((flags & 0x800) ? 1 : 0));
      if (pos > trun->size() || count * perSample != trun->size() - pos) return std::nullopt;
      std::uint64_t size = 0;
      for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t sample = pos + static_cast<std::size_t>(i) * perSample;
        if (flags & 0x100) sample += 4;
        size += (flags & 0x200) ? bigEndian(trun->data() + sample, 4) : defaultSize;
      }
      next = start + size;
      if (count > 0) {
        dataStart = std::min(dataStart, start);
        dataEnd = std::max(dataEnd, next);
      }
    }
  }
  if (trackFragments == 0 || dataEnd == 0) return std::nullopt;
  return std::pair{dataStart, dataEnd};
}

// True for the types of top-level boxes that this kind of file may hold.
bool isTopLevelType(const std::string& type) {
  static const char* const kTypes[] = {"ftyp", "styp", "moov", "moof", "mdat", "free", "skip", "wide",
                                       "mfra", "sidx", "uuid", "meta", "pdin", "prft", "emsg", "udta"};
  for (const char* known : kTypes)
    if (type == known) return true;
  return false;
}

// Bytes laid over the file's own where they are read: a size mended or a damaged stretch
// marked as free space.
struct Patch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

void storeBigEndian(std::uint8_t* out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

// The header of a box of `type` that fills `size` bytes (at least 8; 16 from 4 GiB on).
std::vector<std::uint8_t> boxHeader(const char* type, std::uint64_t size) {
  const bool large = size > UINT32_MAX;
  std::vector<std::uint8_t> bytes(large ? 16 : 8);
  storeBigEndian(bytes.data(), large ? 1 : size, 4);
  std::memcpy(bytes.data() + 4, type, 4);
  if (large) storeBigEndian(bytes.data() + 8, size, 8);
  return bytes;
}

struct Fragment {
  std::uint64_t end = 0;
  std::optional<Patch> mendedSize;  // when the media data box gave a wrong size
};

// A whole movie fragment at `offset`: its header ("moof"), then its media data ("mdat")
// holding the samples where the header says. A media data size that disagrees with the
// header is mended when the samples end at the end of the file or where a box begins.
std::optional<Fragment> wholeFragmentAt(int fd, std::uint64_t offset, std::uint64_t fileSize) {
  const std::optional<Box> moof = boxAt(fd, offset, fileSize);
  if (!moof || moof->type != "moof" || fileSize - moof->end < 8) return std::nullopt;
  const auto data = fragmentData(fd, *moof);
  if (!data) return std::nullopt;
  std::uint8_t header[8];
  if (!readAt(fd, moof->end, header, 8) || std::memcmp(header + 4, "mdat", 4) != 0) return std::nullopt;
  const std::uint64_t headerSize = bigEndian(header, 4) == 1 ? 16 : 8;
  const auto [dataStart, dataEnd] = *data;
  if (dataStart < moof->end + headerSize || dataEnd > fileSize) return std::nullopt;
  const std::optional<Box> mdat = boxAt(fd, moof->end, fileSize);
  if (mdat && mdat->end == dataEnd) return Fragment{dataEnd, std::nullopt};
  if (dataEnd < fileSize) {
    const std::optional<Box> after = boxAt(fd, dataEnd, fileSize);
    if (!after || !isTopLevelType(after->type)) return std::nullopt;
  }
  const int fieldSize = headerSize == 16 ? 8 : 4;
  if (fieldSize == 4 && dataEnd - moof->end > UINT32_MAX) return std::nullopt;
  std::vector<std::uint8_t> size(static_cast<std::size_t>(fieldSize));
  storeBigEndian(size.data(), dataEnd - moof->end, fieldSize);
  return Fragment{dataEnd, Patch{moof->end + (headerSize == 16 ? 8 : 0), std::move(size)}};
}

// The next whole movie fragment from `from` on.
std::optional<std::uint64_t> nextWholeFragment(int fd, std::uint64_t from, std::uint64_t fileSize) {
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::uint8_t> chunk(kChunk + 3);
  for (std::uint64_t at = from; at + 8 <= fileSize; at += kChunk) {
    // The type of a box starting at p lies at p + 4.
    const std::uint64_t first = at + 4;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk + 3, fileSize - first));
    if (count < 4 || !readAt(fd, first, chunk.data(), count)) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= count && i < kChunk; ++i) {
      if (std::memcmp(chunk.data() + i, "moof", 4) != 0) continue;
      if (wholeFragmentAt(fd, at + i, fileSize)) return at + i;
    }
  }
  return std::nullopt;
}

// What the top-level boxes of the file say.
struct Layout {
  std::uint64_t fileSize = 0;
  // The end of the last whole box, not counting a movie fragment whose media data did not
  // follow whole.
  std::uint64_t wholeLength = 0;
  bool hasMovieHeader = false;
  int wholeMediaData = 0;   // "mdat" boxes
  bool fragmented = false;  // has fragments, or a movie header that announces them
  std::string majorBrand;
  // Mended sizes, and damaged stretches before whole fragments read as free space.
  std::vector<Patch> patches;
  std::uint64_t damagedBytes = 0;  // in those stretches
  // The bytes after `wholeLength` are not just one last fragment cut off by the end of the file.
  bool damagedTail = false;
};

// True when the bytes from `offset` to the end are the start of one movie fragment that the
// end of the file cut off: a fragment header or media data running past the end, or a whole
// header whose media data do.
bool isCutOffFragment(int fd, std::uint64_t offset, std::uint64_t fileSize) {
  if (fileSize - offset < 8) return true;
  std::uint8_t header[8];
  if (!readAt(fd, offset, header, 8)) return false;
  const std::string type(reinterpret_cast<const char*>(header + 4), 4);
  const std::uint64_t size = bigEndian(header, 4);
  if ((type == "moof" || type == "mdat") && (size == 1 || size > fileSize - offset)) return true;
  if (type != "moof" || size < 8) return false;
  // A whole header; its media data run past the end, or have not begun.
  if (fileSize - (offset + size) < 8) return true;
  if (!readAt(fd, offset + size, header, 8)) return false;
  return std::memcmp(header + 4, "mdat", 4) == 0 && bigEndian(header, 4) > fileSize - (offset + size);
}

Layout readLayout(int fd, std::uint64_t fileSize) {
  Layout layout;
  layout.fileSize = fileSize;
  std::uint64_t offset = 0;
  while (offset < fileSize) {
    const std::optional<Box> box = boxAt(fd, offset, fileSize);
    std::optional<Fragment> fragment;
    if (box && box->type == "moof") fragment = wholeFragmentAt(fd, offset, fileSize);
    if (!box || !isTopLevelType(box->type) || (box->type == "moof" && !fragment)) {
      // A damaged box, or the end of the file cutting off the last fragment. Reading goes on
      // at the next whole fragment, if any; the bytes in between are left out.
      const std::optional<std::uint64_t> next = nextWholeFragment(fd, offset + 8, fileSize);
      if (!next) {
        layout.damagedTail = !isCutOffFragment(fd, offset, fileSize);
        break;
      }
      layout.patches.push_back(Patch{offset, boxHeader("free", *next - offset)});
      layout.damagedBytes += *next - offset;
      offset = *next;
      continue;
    }
    if (box->type == "ftyp" && box->end - box->contentStart >= 4) {
      std::uint8_t brand[4];
      if (readAt(fd, box->contentStart, brand, 4))
        layout.majorBrand.assign(reinterpret_cast<char*>(brand), 4);
    } else if (box->type == "moov") {
      layout.hasMovieHeader = true;
      std::uint64_t child = box->contentStart;
      while (const std::optional<Box> inner = boxAt(fd, child, box->end)) {
        if (inner->type == "mvex") layout.fragmented = true;
        if (inner->end == inner->start) break;
        child = inner->end;
      }
    } else if (box->type == "mdat") {
      ++layout.wholeMediaData;
    }
    if (fragment) {  // the header and its media data
      layout.fragmented = true;
      ++layout.wholeMediaData;
      if (fragment->mendedSize) layout.patches.push_back(*fragment->mendedSize);
      offset = fragment->end;
    } else {
      offset = box->end;
    }
    layout.wholeLength = offset;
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

// Reads the first `length` bytes of a file through FFmpeg, as if the file ended there, with
// the patches laid over them.
class BoundedReader {
 public:
  BoundedReader(int fd, std::uint64_t length, std::vector<Patch> patches)
      : fd_(fd), length_(length), patches_(std::move(patches)) {}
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
      const std::uint64_t start = self->position_;
      const std::uint64_t end = start + static_cast<std::uint64_t>(n);
      for (const Patch& patch : self->patches_) {
        const std::uint64_t from = std::max(start, patch.offset);
        const std::uint64_t to = std::min(end, patch.offset + patch.bytes.size());
        if (from < to)
          std::memcpy(buffer + (from - start), patch.bytes.data() + (from - patch.offset), to - from);
      }
      self->position_ = end;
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
  std::vector<Patch> patches_;
  std::uint64_t position_ = 0;
  AVIOContext* io_ = nullptr;
};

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
                                 const fs::path& target, std::optional<MediaTime> videoEnd) {
  AVFormatContext* raw = nullptr;
  int status = avformat_alloc_output_context2(&raw, nullptr, muxer, url.c_str());
  if (status < 0 || !raw) return detail::ffmpegError("Cannot set up the file format", status);
  detail::OutputPtr output(raw);
  output->protocol_whitelist = av_strdup("file");
  if (!output->protocol_whitelist) return Error{"Out of memory"};

  std::vector<int> streamMap(input->nb_streams, -1);
  std::optional<int> videoTimescale;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* in = input->streams[i];
    const AVMediaType type = in->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (type == AVMEDIA_TYPE_VIDEO && (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    auto copied = detail::copyStream(output.get(), in, "a track");
    if (!copied) return copied.error();
    AVStream* out = *copied;
    av_dict_copy(&out->metadata, in->metadata, 0);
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

  // A picture's duration is the time to the next one. The fragments give the
  // last picture of the file (and of some fragments) a duration of one tick,
  // so each video packet is held until the next one of its track is read; the
  // last one lasts until `videoEnd`, or else as long as the picture before it did.
  struct Held {
    detail::PacketPtr packet;
    std::int64_t interval = 0;  // between the last two pictures, in the track's ticks
  };
  std::vector<Held> held(output->nb_streams);
  const auto write = [&](AVPacket* p) -> Status {
    const int written = av_interleaved_write_frame(output.get(), p);
    av_packet_unref(p);
    if (written < 0) return detail::ffmpegError("Writing " + detail::quoted(target) + " failed", written);
    return {};
  };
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
    ++copied;
    if (out->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || packet->dts == AV_NOPTS_VALUE) {
      if (Status s = write(packet.get()); !s) return s.error();
      continue;
    }
    Held& h = held[static_cast<std::size_t>(out->index)];
    if (h.packet) {
      const std::int64_t gap = packet->dts - h.packet->dts;
      if (gap > 0) {
        h.packet->duration = gap;
        h.interval = gap;
      }
      if (Status s = write(h.packet.get()); !s) return s.error();
    } else {
      h.packet = detail::makePacket();
      if (!h.packet) return Error{"Out of memory"};
    }
    av_packet_move_ref(h.packet.get(), packet.get());
  }
  for (Held& h : held) {
    if (!h.packet || !h.packet->data) continue;
    const std::int64_t start = h.packet->pts != AV_NOPTS_VALUE ? h.packet->pts : h.packet->dts;
    const std::int64_t end = videoEnd ? av_rescale_q(videoEnd->value, AVRational{1, videoEnd->timescale},
                                                     output->streams[h.packet->stream_index]->time_base)
                                      : 0;
    if (videoEnd && end > start)
      h.packet->duration = end - start;
    else if (h.interval > 0 && h.packet->duration < h.interval)
      h.packet->duration = h.interval;
    if (Status s = write(h.packet.get()); !s) return s.error();
  }
  if (copied == 0) return Error{detail::quoted(target) + " holds no whole fragment"};
  status = av_write_trailer(output.get());
  if (status < 0) return detail::ffmpegError("Completing " + detail::quoted(target) + " failed", status);
  status = avio_closep(&output->pb);
  if (status < 0) return detail::ffmpegError("Closing " + detail::quoted(target) + " failed", status);
  return copied;
}

}  // namespace

Result<OrdinaryFile> finishFragmentedFile(const fs::path& path, std::optional<MediaTime> videoEnd) {
  if (path.empty()) return Error{"No file given"};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return Error{"Cannot resolve " + detail::quoted(path) + ": " + ec.message()};

  // Neither through a symbolic link (the rename below would replace the link,
  // not what it points at) nor waiting for a writer on a pipe.
  FileDescriptor fd(::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return Error{"Refusing " + detail::quoted(path) + ": it is a symbolic link"};
    return Error{systemError("Cannot open " + detail::quoted(path), errno)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{systemError("Cannot read " + detail::quoted(path), errno)};
  if (!S_ISREG(info.st_mode)) return Error{"Refusing " + detail::quoted(path) + ": it is not a regular file"};
  detail::limitAllocations();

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

  BoundedReader reader(fd.get(), layout.wholeLength, layout.patches);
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
      copyPackets(input.get(), muxerFor(layout, absolute), "file:" + temporary.string(), path, videoEnd);
  if (!copied) return copied.error();
  input.reset();

  if (Status synced = syncFile(temporary, O_RDONLY); !synced) return synced.error();

  OrdinaryFile result;
  // More than a cut-off last fragment is left out: the original stays beside the result, so
  // that nothing is lost for good to a misreading.
  if (layout.damagedBytes > 0 || layout.damagedTail) {
    std::string originalName = absolute.stem().string();
    originalName += ".original";
    originalName += absolute.extension().string();
    const fs::path original = absolute.parent_path() / originalName;
    if (::unlink(original.c_str()) != 0 && errno != ENOENT)
      return Error{systemError("Cannot remove the old " + detail::quoted(original), errno)};
    if (::link(absolute.c_str(), original.c_str()) != 0)
      return Error{systemError("Cannot keep the original as " + detail::quoted(original), errno)};
    result.keptOriginal = original;
  }
  if (::rename(temporary.c_str(), absolute.c_str()) != 0) {
    const int error = errno;
    if (!result.keptOriginal.empty()) ::unlink(result.keptOriginal.c_str());
    return Error{systemError("Cannot replace " + detail::quoted(path), error)};
  }
  cleanup.keep();
  (void)syncFile(absolute.parent_path(), O_RDONLY | O_DIRECTORY);  // the renames themselves; best effort

  result.remuxed = true;
  result.droppedBytes = layout.fileSize - layout.wholeLength;
  result.damagedBytes = layout.damagedBytes;
  result.packets = *copied;
  return result;
}

}  // namespace korvane::media
