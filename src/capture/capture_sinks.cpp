#include "capture/capture_sinks.h"

#include <cstring>

namespace korvane {

void VideoSink::prepareVideo(int, int, int) {}

void VideoSink::notePicturesMissed(std::int64_t) {}

void VideoSink::writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs) {
  if (image.format != media::ImageView::Format::bgra || !image.planes[0] || image.width <= 0 ||
      image.height <= 0)
    return;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  auto pixels =
      std::make_shared<std::vector<std::uint8_t>>(rowBytes * static_cast<std::size_t>(image.height));
  for (int row = 0; row < image.height; ++row)
    std::memcpy(pixels->data() + static_cast<std::size_t>(row) * rowBytes,
                image.planes[0] + static_cast<std::size_t>(row) * image.strides[0], rowBytes);
  const media::ImageView copy =
      media::ImageView::bgra(pixels->data(), image.width, image.height, static_cast<int>(rowBytes));
  writeVideoSample(SharedPicture{copy, std::move(pixels)}, uptimeNs);
}

}  // namespace korvane
