#pragma once

// Plain file reading for the layer's own sources that look inside files FFmpeg cannot open.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace korvane::media::detail {

// "<what>: <the system's text for error>".
inline std::string systemError(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
inline bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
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

}  // namespace korvane::media::detail
