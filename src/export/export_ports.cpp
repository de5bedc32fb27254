#include "export/export_ports.h"

#include <algorithm>
#include <cmath>

#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

namespace korvane::exporting {
namespace {

class ReaderSource final : public ExportFrameSource {
 public:
  explicit ReaderSource(media::VideoReader reader) : reader_(std::move(reader)) {}
  media::Result<bool> read(media::VideoFrame& frame) override { return reader_.read(frame); }
  media::Result<bool> readIf(media::VideoFrame& frame,
                             const std::function<bool(media::MediaTime)>& wanted) override {
    return reader_.readIf(frame, wanted);
  }

 private:
  media::VideoReader reader_;
};

class PicturelessSource final : public ExportFrameSource {
 public:
  static constexpr std::int32_t kPerSecond = 60;

  explicit PicturelessSource(double seconds)
      : count_(
            static_cast<std::int64_t>(std::ceil(std::clamp(seconds, 1.0 / kPerSecond, 1e9) * kPerSecond))) {}
  media::Result<bool> read(media::VideoFrame& frame) override {
    if (next_ >= count_) return false;
    frame.width = 0;
    frame.height = 0;
    frame.stride = 0;
    frame.time = media::MediaTime{next_++, kPerSecond};
    return true;
  }

 private:
  const std::int64_t count_;
  std::int64_t next_ = 0;
};

class MovieExportWriter final : public ExportWriter {
 public:
  explicit MovieExportWriter(media::MovieWriter writer) : writer_(std::move(writer)) {}
  media::Status appendVideo(const media::ImageView& image, media::MediaTime time) override {
    return writer_.appendVideo(image, time);
  }
  media::Status appendAudio(std::span<const float> interleaved, media::MediaTime at) override {
    return writer_.appendAudio(interleaved, at);
  }
  media::Status finish() override { return writer_.finish(); }
  void cancel() override { writer_.cancel(); }

 private:
  media::MovieWriter writer_;
};

}  // namespace

media::Result<std::unique_ptr<ExportFrameSource>> openVideoReaderSource(const std::filesystem::path& video,
                                                                        int width, int height, int threads,
                                                                        bool sharpScaling) {
  media::VideoReader::Options options;
  options.sharpScaling = sharpScaling;
  options.width = width;
  options.height = height;
  options.threads = threads;
  media::Result<media::VideoReader> reader = media::VideoReader::open(video, options);
  if (!reader) return reader.error();
  return std::unique_ptr<ExportFrameSource>(std::make_unique<ReaderSource>(std::move(reader).value()));
}

FrameSourceFactory videoReaderSource() {
  return [](const std::filesystem::path& video) { return openVideoReaderSource(video); };
}

ExportWriterFactory movieWriterFactory() {
  return [](const std::filesystem::path& file,
            const media::WriterSettings& settings) -> media::Result<std::unique_ptr<ExportWriter>> {
    auto writer = media::MovieWriter::create(file, settings);
    if (!writer) return writer.error();
    return std::unique_ptr<ExportWriter>(std::make_unique<MovieExportWriter>(std::move(writer).value()));
  };
}

std::unique_ptr<ExportFrameSource> picturelessSource(double seconds) {
  return std::make_unique<PicturelessSource>(seconds);
}

std::optional<double> soundLength(const render::MediaFiles& media) {
  std::optional<double> longest;
  for (const std::optional<std::filesystem::path>& file : {media.microphone, media.systemAudio}) {
    if (!file) continue;
    const media::Result<media::MediaInfo> info = media::probe(*file);
    if (!info || !info->duration) continue;
    const double seconds = info->duration->seconds();
    if (seconds > 0 && (!longest || seconds > *longest)) longest = seconds;
  }
  return longest;
}

}  // namespace korvane::exporting
