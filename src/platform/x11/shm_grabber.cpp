#include "platform/x11/shm_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

constexpr std::uint32_t kAllPlanes = ~0u;
constexpr std::align_val_t kPlainAlignment{64};

}  // namespace

// The pooled buffers not out, shared with the buffers that are out (they come back here).
struct ShmGrabber::Pool {
  std::mutex mutex;
  std::vector<Buffer> free;
  std::size_t out = 0;
  bool closed = false;  // the grabber is gone: buffers that come back are released at once

  // Our side of a buffer only; the server's side needs the connection.
  static void release(const Buffer& buffer) {
    if (buffer.segment)
      shmdt(buffer.memory);
    else
      ::operator delete(buffer.memory, kPlainAlignment);
  }
};

// The deleter of a pooled picture's storage: runs on the thread that lets go of it last.
struct ShmGrabber::ReturnToPool {
  std::shared_ptr<Pool> pool;
  Buffer buffer;

  void operator()(void*) const {
    std::unique_lock lock(pool->mutex);
    --pool->out;
    if (!pool->closed) {
      pool->free.push_back(buffer);
      return;
    }
    lock.unlock();
    Pool::release(buffer);
  }
};

ShmGrabber::ShmGrabber(Connection& connection) : connection_(connection), pool_(std::make_shared<Pool>()) {
  xcb_connection_t* c = connection_.get();
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (shm && shm->present)
    shmAvailable_ = static_cast<bool>(reply(c, xcb_shm_query_version(c), xcb_shm_query_version_reply));
}

ShmGrabber::~ShmGrabber() {
  std::vector<Buffer> free;
  {
    std::lock_guard lock(pool_->mutex);
    pool_->closed = true;
    free.swap(pool_->free);
  }
  for (const Buffer& buffer : free) dropBuffer(buffer);
  releaseSegment();
}

std::optional<std::uint32_t> ShmGrabber::attach(int id) {
  xcb_connection_t* c = connection_.get();
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  const bool attached = succeeded(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0));
  // Marked for removal at once: the segment goes when both sides have detached, also after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) return std::nullopt;
  return segment;
}

std::optional<ShmGrabber::Buffer> ShmGrabber::makeBuffer(std::size_t bytes) {
  if (shmAvailable_) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id >= 0) {
      void* address = shmat(id, nullptr, 0);
      if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
      } else if (const auto segment = attach(id)) {
        return Buffer{static_cast<std::uint8_t*>(address), bytes, *segment};
      } else {
        shmdt(address);
      }
    }
    // No segment to be had (the system's limit, say): this buffer is plain memory.
  }
  auto* memory = static_cast<std::uint8_t*>(::operator new(bytes, kPlainAlignment, std::nothrow));
  if (!memory) return std::nullopt;
  return Buffer{memory, bytes, 0};
}

void ShmGrabber::dropBuffer(const Buffer& buffer) {
  if (buffer.segment) {
    xcb_shm_detach(connection_.get(), buffer.segment);
    connection_.flush();
  }
  Pool::release(buffer);
}

std::optional<ShmGrabber::Buffer> ShmGrabber::takeBuffer(std::size_t bytes) {
  std::optional<Buffer> tooSmall;
  {
    std::lock_guard lock(pool_->mutex);
    auto& free = pool_->free;
    const auto fits =
        std::find_if(free.begin(), free.end(), [&](const Buffer& b) { return b.capacity >= bytes; });
    if (fits != free.end()) {
      const Buffer buffer = *fits;
      free.erase(fits);
      ++pool_->out;
      return buffer;
    }
    if (!free.empty()) {
      // Only smaller ones are free: one of them makes room for a larger one.
      tooSmall = free.back();
      free.pop_back();
    } else if (pool_->out >= kPooledBuffers) {
      return std::nullopt;  // every buffer is out
    }
    ++pool_->out;
  }
  // The pictures grew (a window being enlarged): room to grow on, so that the buffers are not
  // made again for every few pixels.
  if (tooSmall) dropBuffer(*tooSmall);
  std::optional<Buffer> made = makeBuffer(tooSmall ? bytes + bytes / 4 : bytes);
  if (!made) {
    std::lock_guard lock(pool_->mutex);
    --pool_->out;
  }
  return made;
}

PooledPicture ShmGrabber::handOut(const Buffer& buffer) {
  PooledPicture picture;
  picture.pixels = buffer.memory;
  picture.storage = std::shared_ptr<void>(buffer.memory, ReturnToPool{pool_, buffer});
  return picture;
}

PooledPicture ShmGrabber::pooledBuffer(std::size_t bytes) {
  const std::optional<Buffer> buffer = takeBuffer(bytes);
  return buffer ? handOut(*buffer) : PooledPicture{};
}

PooledPicture ShmGrabber::grabPooled(xcb_drawable_t drawable, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return {};
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  const std::optional<Buffer> buffer = takeBuffer(bytes);
  if (!buffer) return {};
  PooledPicture picture = handOut(*buffer);  // back to the pool when dropped below
  xcb_connection_t* c = connection_.get();
  if (buffer->segment) {
    const auto answer =
        reply(c,
              xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer->segment, 0),
              xcb_shm_get_image_reply);
    return answer ? picture : PooledPicture{};
  }
  const auto answer =
      reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), kAllPlanes),
            xcb_get_image_reply);
  if (!answer || static_cast<std::size_t>(xcb_get_image_data_length(answer.get())) < bytes) return {};
  std::memcpy(picture.pixels, xcb_get_image_data(answer.get()), bytes);
  return picture;
}

void ShmGrabber::releaseSegment() {
  if (!memory_) return;
  xcb_shm_detach(connection_.get(), segment_);
  connection_.flush();
  shmdt(memory_);
  memory_ = nullptr;
  capacity_ = 0;
}

bool ShmGrabber::ensureSegment(std::size_t bytes) {
  if (memory_ && capacity_ >= bytes) return true;
  releaseSegment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const auto segment = attach(id);
  if (!segment) {
    shmdt(address);
    return false;
  }
  segment_ = *segment;
  memory_ = static_cast<std::uint8_t*>(address);
  capacity_ = bytes;
  return true;
}

std::uint8_t* ShmGrabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  xcb_connection_t* c = connection_.get();
  if (shmAvailable_) {
    // Grow in steps so that a window growing a pixel at a time does not remake the segment each frame.
    if (ensureSegment(capacity_ >= bytes ? capacity_ : bytes + bytes / 4)) {
      const auto answer =
          reply(c,
                xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                  kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                xcb_shm_get_image_reply);
      return answer ? memory_ : nullptr;
    }
    shmAvailable_ = false;  // no segment to be had: read through the socket from now on
  }
  const auto answer =
      reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), kAllPlanes),
            xcb_get_image_reply);
  if (!answer || static_cast<std::size_t>(xcb_get_image_data_length(answer.get())) < bytes) return nullptr;
  fallback_.resize(bytes);
  std::memcpy(fallback_.data(), xcb_get_image_data(answer.get()), bytes);
  return fallback_.data();
}

bool hasThirtyTwoBitPixels(Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  bool ok = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == connection.screen()->root_depth) ok = it.data->bits_per_pixel == 32;
  }
  return ok;
}

}  // namespace korvane::x11
