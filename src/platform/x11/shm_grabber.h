#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace korvane::x11 {

class Connection;

// Reads areas of windows and pixmaps as 32-bit pixels (B, G, R, X bytes), through a shared
// memory segment (MIT-SHM) when the server offers one, else through plain GetImage replies.
// Used on one thread with one connection.
class ShmGrabber {
 public:
  explicit ShmGrabber(Connection& connection);
  ~ShmGrabber();
  ShmGrabber(const ShmGrabber&) = delete;
  ShmGrabber& operator=(const ShmGrabber&) = delete;

  // Reads the width × height area at (x, y) of `drawable`, which must lie inside it. The
  // pixels stay valid until the next grab; rows are width × 4 bytes apart. Null when the
  // server refused (the drawable is gone, unmapped, or the area leaves it).
  std::uint8_t* grab(xcb_drawable_t drawable, int x, int y, int width, int height);

  bool usesSharedMemory() const { return shmAvailable_; }

 private:
  bool ensureSegment(std::size_t bytes);
  void releaseSegment();

  Connection& connection_;
  bool shmAvailable_ = false;
  std::uint32_t segment_ = 0;  // xcb_shm_seg_t
  std::uint8_t* memory_ = nullptr;
  std::size_t capacity_ = 0;
  std::vector<std::uint8_t> fallback_;
};

// True when the screen stores 24- and 32-bit pictures with 32 bits per pixel, the only
// layout the capture reads.
bool hasThirtyTwoBitPixels(Connection& connection);

}  // namespace korvane::x11
