#include "platform/x11/shm_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstring>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {
constexpr std::uint32_t kAllPlanes = ~0u;
}

ShmGrabber::ShmGrabber(Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection_.get();
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (shm && shm->present)
    shmAvailable_ = static_cast<bool>(reply(c, xcb_shm_query_version(c), xcb_shm_query_version_reply));
}

ShmGrabber::~ShmGrabber() {
  releaseSegment();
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
  xcb_connection_t* c = connection_.get();
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  const bool attached = succeeded(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0));
  // Marked for removal at once: the segment goes when both sides have detached, also after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return false;
  }
  segment_ = segment;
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
