#pragma once

#include <memory>

#include "platform/media/video_frame.h"

namespace korvane {

// A screen picture handed to the session writer together with the buffer it lies in, so
// that the writer can keep the buffer until the encoder has read it instead of copying the
// picture on the way. The source must not touch the pixels once it has handed them over;
// `storage` keeps them valid, and when its last reference goes (on whichever thread) the
// buffer goes back to the source, typically to a pool it reads the next pictures into.
struct SharedPicture {
  media::ImageView image;  // BGRA
  std::shared_ptr<const void> storage;
};

}  // namespace korvane
