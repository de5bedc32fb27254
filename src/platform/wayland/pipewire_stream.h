#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/media/video_frame.h"
#include "platform/x11/cursor_images.h"

namespace korvane::wayland {

class PipeWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cursor as a screen stream's metadata tells it.
struct StreamCursor {
  bool visible = false;
  int x = 0;  // the hot spot, in the stream's pixels from its top-left corner
  int y = 0;
  std::uint32_t id = 0;  // the producer's name for the picture
  // The picture, when the producer sends it (when the cursor changes); straight alpha.
  std::optional<x11::CursorImage> image;
  // The same buffer carries a picture, handed over right after this report: the position is
  // the one that picture shows.
  bool withPicture = false;
};

// The picture format agreed with the producer.
struct StreamFormat {
  int width = 0;
  int height = 0;
  bool alpha = false;    // BGRA; BGRx otherwise
  int maxFramerate = 0;  // frames a second at most; 0 when the producer did not say
};

// A video stream from a PipeWire node (a screen cast): asks for 32-bit BGRx or BGRA pictures
// in shared memory (MemFd or MemPtr; a DMA-BUF is read only when it can be mapped), with the
// header, crop and cursor metadata. PipeWire's own thread hands every picture (cropped to the
// region the producer marks, valid only during the call) and every cursor report to the
// callbacks; a stream that ends by itself (the producer went away, the connection broke) is
// told once to `ended`.
class PipeWireScreenStream {
 public:
  struct Callbacks {
    std::function<void(const media::ImageView& picture)> picture;
    std::function<void(const StreamCursor& cursor)> cursor;
    std::function<void(const std::string& why)> ended;
  };

  struct Statistics {
    std::int64_t pictures = 0;  // handed to `picture`
    std::int64_t unreadable =
        0;  // buffers whose pixels could not be read (a DMA-BUF that cannot be mapped, …)
    std::int64_t corrupted = 0;  // buffers the producer marked corrupted
  };

  explicit PipeWireScreenStream(Callbacks callbacks);
  ~PipeWireScreenStream();
  PipeWireScreenStream(const PipeWireScreenStream&) = delete;
  PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

  // Connects to node `nodeId` through `fd` (a connection the portal opened, taken over) or,
  // with fd -1, the default PipeWire daemon; returns once a format is agreed. Throws
  // PipeWireError when PipeWire cannot be reached, refuses the stream, or agrees no format
  // within `timeout`.
  StreamFormat connect(int fd, std::uint32_t nodeId,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Stops the stream; no callback runs after it returns. Safe to call twice.
  void disconnect();

  Statistics statistics() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::wayland
