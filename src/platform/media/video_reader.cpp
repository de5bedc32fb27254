#include "platform/media/video_reader.h"

#include "platform/media/video_decoding.h"

namespace korvane::media {

Result<VideoReader> VideoReader::open(const std::filesystem::path& path, Options options) {
  if (options.width < 0 || options.height < 0 || options.width > 16384 || options.height > 16384)
    return Error{"Invalid output size for reading a video"};
  auto decoder = detail::VideoStreamDecoder::open(path, options.threads);
  if (!decoder) return decoder.error();
  VideoReader reader;
  reader.decoder_ = std::move(*decoder);
  reader.converter_ = std::make_unique<detail::BgraConverter>();
  reader.converter_->setThreads(options.threads);
  reader.converter_->setSharpScaling(options.sharpScaling);
  reader.options_ = options;
  return reader;
}

VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

Result<bool> VideoReader::read(VideoFrame& frame) {
  return readIf(frame, [](MediaTime) { return true; });
}

Result<bool> VideoReader::readIf(VideoFrame& frame, const std::function<bool(MediaTime)>& wanted) {
  Result<const AVFrame*> decoded = decoder_->next();
  if (!decoded) return decoded.error();
  if (!*decoded) return false;
  const MediaTime time = detail::toMediaTime(decoder_->timestampOf(*decoded), decoder_->timeBase());
  if (wanted(time)) {
    Status converted = converter_->convert(*decoded, frame, options_.width, options_.height);
    if (!converted) return converted.error();
  }
  frame.time = time;
  return true;
}

int VideoReader::codedWidth() const {
  return decoder_->stream()->codecpar->width;
}
int VideoReader::codedHeight() const {
  return decoder_->stream()->codecpar->height;
}
int VideoReader::rotation() const {
  return detail::streamRotation(decoder_->stream());
}
std::int32_t VideoReader::timescale() const {
  return detail::toMediaTime(0, decoder_->timeBase()).timescale;
}

}  // namespace korvane::media
