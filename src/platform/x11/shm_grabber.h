#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::x11 {

class Connection;

// A picture read into a buffer of a grabber's pool.
struct PooledPicture {
  std::uint8_t* pixels = nullptr;  // null when nothing was read
  // Keeps the buffer out of the pool: the pixels stay as they are while it (or a copy of it)
  // lives. When the last one goes, on whichever thread, the buffer returns to the pool.
  std::shared_ptr<void> storage;

  explicit operator bool() const { return pixels != nullptr; }
};

// Reads areas of windows and pixmaps as 32-bit pixels (B, G, R, X bytes), through shared
// memory segments (MIT-SHM) when the server offers them, else through plain GetImage replies.
// Used on one thread with one connection; only the pooled buffers it hands out may travel to
// other threads.
class ShmGrabber {
 public:
  // Pooled buffers out at once, at most: enough for the session writer's queue of pictures,
  // the one being encoded and the one being read.
  static constexpr std::size_t kPooledBuffers = 12;

  explicit ShmGrabber(Connection& connection);
  // Buffers still out then are detached on our side when they come back; the server lets go
  // of its side when the connection closes.
  ~ShmGrabber();
  ShmGrabber(const ShmGrabber&) = delete;
  ShmGrabber& operator=(const ShmGrabber&) = delete;

  // Reads the width × height area at (x, y) of `drawable`, which must lie inside it. The
  // pixels stay valid until the next grab; rows are width × 4 bytes apart. Null when the
  // server refused (the drawable is gone, unmapped, or the area leaves it).
  std::uint8_t* grab(xcb_drawable_t drawable, int x, int y, int width, int height);

  // The same, read straight into a buffer of the pool (a segment of its own), so that the
  // picture can be handed on without a copy and the next one read meanwhile. Empty when the
  // server refused or every buffer is out.
  PooledPicture grabPooled(xcb_drawable_t drawable, int x, int y, int width, int height);
  // A buffer of the pool of at least `bytes`, not read into; empty when every buffer is out.
  PooledPicture pooledBuffer(std::size_t bytes);

  bool usesSharedMemory() const { return shmAvailable_; }

 private:
  struct Buffer {
    std::uint8_t* memory = nullptr;
    std::size_t capacity = 0;
    std::uint32_t segment = 0;  // xcb_shm_seg_t when shared with the server, else 0
  };
  struct Pool;
  struct ReturnToPool;

  bool ensureSegment(std::size_t bytes);
  void releaseSegment();
  std::optional<Buffer> takeBuffer(std::size_t bytes);
  std::optional<Buffer> makeBuffer(std::size_t bytes);
  void dropBuffer(const Buffer& buffer);
  PooledPicture handOut(const Buffer& buffer);
  // Attaches the segment `id` on the server and marks it for removal.
  std::optional<std::uint32_t> attach(int id);

  Connection& connection_;
  std::shared_ptr<Pool> pool_;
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
