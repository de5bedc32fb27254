#include "platform/media/fragment_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/media/posix_file.h"

namespace korvane::media {
namespace {

using detail::readAt;
using detail::systemError;

struct BoxHeader {
  std::string type;
  std::uint64_t size = 0;  // as declared; 0 when unusable
};

// The header of the box at `offset`, when its header is in the file.
std::optional<BoxHeader> headerAt(int fd, std::uint64_t offset, std::uint64_t fileSize) {
  std::uint8_t bytes[16];
  if (offset + 8 > fileSize || !readAt(fd, offset, bytes, 8)) return std::nullopt;
  BoxHeader header;
  header.type.assign(reinterpret_cast<const char*>(bytes + 4), 4);
  std::uint64_t size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | bytes[i];
  std::uint64_t headerSize = 8;
  if (size == 1) {
    if (offset + 16 > fileSize || !readAt(fd, offset + 8, bytes + 8, 8)) return std::nullopt;
    size = 0;
    for (int i = 8; i < 16; ++i) size = size << 8 | bytes[i];
    headerSize = 16;
  } else if (size == 0) {
    size = fileSize - offset;  // runs to the end
  }
  header.size = size >= headerSize ? size : 0;
  return header;
}

// Whether a fragment header's type shows up anywhere from `offset` on: then what runs past
// the end is damage followed by more fragments, not a fragment cut off part-way.
bool moreFragmentsFollow(int fd, std::uint64_t offset, std::uint64_t fileSize) {
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(kChunk + 3);
  for (std::uint64_t at = offset; at < fileSize; at += kChunk) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk + 3, fileSize - at));
    if (!readAt(fd, at, buffer.data(), size)) return true;  // cannot tell: leave it alone
    for (std::size_t i = 0; i + 4 <= size; ++i)
      if (buffer[i] == 'm' && buffer[i + 1] == 'o' && buffer[i + 2] == 'o' && buffer[i + 3] == 'f')
        return true;
  }
  return false;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::uint64_t> cutUnfinishedFragment(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return Error{systemError("Cannot open " + path.string(), errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{systemError("Cannot read " + path.string(), errno)};
  if (!S_ISREG(info.st_mode)) return Error{path.string() + " is not a file"};
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  // Whole boxes up to `whole`; the fragment being written starts at `fragmentStart`.
  std::uint64_t offset = 0;
  std::uint64_t fragmentStart = 0;
  bool inFragment = false;  // a whole "moof" whose "mdat" has not come yet
  bool sawMovieHeader = false;
  while (offset < fileSize) {
    const std::optional<BoxHeader> header = headerAt(fd.get(), offset, fileSize);
    const bool fits = header && header->size > 0 && header->size <= fileSize - offset;
    if (!fits) {
      // The end: a cut-off fragment is cut, anything else is left alone.
      const bool fragmentBox = !header || header->type == "moof" || header->type == "mdat";
      const bool cutOff = fragmentBox && (!header || header->size > fileSize - offset);
      if (!sawMovieHeader || !cutOff || (header && header->type == "mdat" && !inFragment) ||
          moreFragmentsFollow(fd.get(), offset + 8, fileSize))
        return 0;
      const std::uint64_t keep = inFragment ? fragmentStart : offset;
      if (::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0)
        return Error{systemError("Cannot shorten " + path.string(), errno)};
      (void)::fsync(fd.get());
      return fileSize - keep;
    }
    if (header->type == "moov") sawMovieHeader = true;
    if (header->type == "moof") {
      inFragment = true;
      fragmentStart = offset;
    } else if (header->type == "mdat") {
      inFragment = false;
    }
    offset += header->size;
  }
  if (inFragment && sawMovieHeader) {
    // A fragment header whose media never came.
    if (::ftruncate(fd.get(), static_cast<off_t>(fragmentStart)) != 0)
      return Error{systemError("Cannot shorten " + path.string(), errno)};
    (void)::fsync(fd.get());
    return fileSize - fragmentStart;
  }
  return 0;
}

}  // namespace korvane::media
