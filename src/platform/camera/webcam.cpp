#include "platform/camera/webcam.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "capture/recording_clock.h"
#include "platform/camera/camera_check.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_decoding.h"

namespace korvane::camera {

namespace fs = std::filesystem;

std::optional<CameraDevice> CameraDirectory::camera(const std::string& uniqueID) const {
  for (CameraDevice& device : cameras())
    if (device.uniqueID == uniqueID ||
        (device.input.format == "video4linux2" && device.input.url == uniqueID))
      return std::move(device);
  return std::nullopt;
}

V4L2CameraDirectory::V4L2CameraDirectory(std::shared_ptr<const DeviceNodes> nodes)
    : nodes_(std::move(nodes)) {}

std::vector<CameraDevice> V4L2CameraDirectory::cameras() const {
  std::vector<CameraDevice> devices;
  for (const CameraInfo& info : availableCameras(*nodes_))
    devices.push_back(
        CameraDevice{info.uniqueID, info.name, CameraInput{"video4linux2", info.node.string(), {}}});
  return devices;
}

CameraDevice GeneratedCameraDirectory::testPattern(std::string uniqueID, std::string name, int width,
                                                   int height, int rate, double seconds) {
  const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                            ":rate=" + std::to_string(rate) +
                            (seconds > 0 ? ":duration=" + std::to_string(seconds) : std::string()) +
                            ",realtime";
  return CameraDevice{std::move(uniqueID), std::move(name), CameraInput{"lavfi", graph, {}}};
}

// ---------------------------------------------------------------------------------------------

struct WebcamSession::Impl {
  media::detail::InputPtr input;
  media::detail::CodecPtr decoder;
  int stream = -1;
};

WebcamSession::WebcamSession(const CameraInput& input, std::shared_ptr<VideoSink> sink, EndedHandler ended)
    : impl_(std::make_unique<Impl>()), sink_(std::move(sink)), ended_(std::move(ended)) {
  static std::once_flag registered;
  std::call_once(registered, [] { avdevice_register_all(); });
  const AVInputFormat* format = av_find_input_format(input.format.c_str());
  if (!format) throw std::runtime_error("no camera input \"" + input.format + "\" in this FFmpeg");
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : input.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  AVFormatContext* context = nullptr;
  const int opened = avformat_open_input(&context, input.url.c_str(), format, &options);
  av_dict_free(&options);
  if (opened < 0) throw std::runtime_error(input.url + ": " + media::detail::errorText(opened));
  impl_->input.reset(context);
  if (const int found = avformat_find_stream_info(context, nullptr); found < 0)
    throw std::runtime_error(input.url + ": " + media::detail::errorText(found));
  impl_->stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (impl_->stream < 0) throw std::runtime_error(input.url + ": no video");
  auto decoder = media::detail::openDecoder(context->streams[impl_->stream]);
  if (!decoder) throw std::runtime_error(input.url + ": " + decoder.error().message);
  impl_->decoder = std::move(*decoder);
  width_ = impl_->decoder->width;
  height_ = impl_->decoder->height;
  if (sink_) sink_->prepareVideo(width_, height_, 0);
  thread_ = std::thread([this] { run(); });
}

WebcamSession::~WebcamSession() {
  stop();
}

void WebcamSession::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> WebcamSession::failure() const {
  return failure_.copy();
}

void WebcamSession::run() {
  media::detail::BgraConverter converter;
  const auto packet = media::detail::makePacket();
  const auto frame = media::detail::makeFrame();
  AVFormatContext* input = impl_->input.get();
  AVCodecContext* decoder = impl_->decoder.get();
  while (!stopping_) {
    const int read = av_read_frame(input, packet.get());
    if (read == AVERROR(EAGAIN)) continue;
    if (read < 0) {
      const std::string why = media::detail::errorText(read);
      failure_.withLock([&](auto& f) { f = why; });
      if (ended_ && !stopping_) ended_(why);
      return;
    }
    if (packet->stream_index != impl_->stream) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::int64_t arrived = uptimeNanoseconds();
    const int sent = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged picture: wait for the next
    while (avcodec_receive_frame(decoder, frame.get()) == 0) {
      auto picture = std::make_shared<media::VideoFrame>();
      const bool converted = converter.convert(frame.get(), *picture).ok();
      av_frame_unref(frame.get());
      if (!converted) continue;
      ++delivered_;
      if (sink_) sink_->writeVideoSample(SharedPicture{media::ImageView::of(*picture), picture}, arrived);
    }
  }
}

// ---------------------------------------------------------------------------------------------

void VideoFanOut::prepareVideo(int width, int height, int framesPerSecond) {
  for (const auto& sink : sinks_)
    if (sink) sink->prepareVideo(width, height, framesPerSecond);
}

void VideoFanOut::writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) {
  for (const auto& sink : sinks_)
    if (sink) sink->writeVideoSample(picture, uptimeNs);
}

// ---------------------------------------------------------------------------------------------

struct WebcamMovieRecorder::Movie {
  fs::path file;
  std::optional<media::MovieWriter> writer;
  std::optional<std::string> error;
  std::int64_t firstUptimeNs = 0;
  std::int64_t lastUptimeNs = 0;
  std::int64_t lastValue = -1;
  std::int64_t pictures = 0;
  int width = 0;
  int height = 0;
};

WebcamMovieRecorder::WebcamMovieRecorder(std::function<void(const std::string&)> log)
    : log_(std::move(log)) {}

WebcamMovieRecorder::~WebcamMovieRecorder() {
  stopRecording();
}

void WebcamMovieRecorder::log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

bool WebcamMovieRecorder::isRecording() const {
  return movie_.withLock([](const std::unique_ptr<Movie>& m) { return m != nullptr; });
}

void WebcamMovieRecorder::startRecording(const fs::path& file) {
  const bool started = movie_.withLock([&](std::unique_ptr<Movie>& m) {
    if (m) return false;
    std::error_code ignored;
    fs::remove(file, ignored);
    m = std::make_unique<Movie>();
    m->file = file;
    return true;
  });
  if (started) log("CameraPreview: webcam recording started → " + file.filename().string());
}

void WebcamMovieRecorder::writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) {
  movie_.withLock([&](std::unique_ptr<Movie>& m) {
    if (!m || m->error) return;
    const media::ImageView& image = picture.image;
    if (!m->writer) {
      m->width = image.width & ~1;
      m->height = image.height & ~1;
      if (m->width < 2 || m->height < 2) return;
      media::WriterSettings settings;
      settings.container = media::Container::mov;
      media::VideoEncoding video;
      video.width = m->width;
      video.height = m->height;
      video.frameRate = 30;
      video.timescale = 90000;
      video.lowLatency = true;
      video.threads = 2;
      settings.video = video;
      settings.fragmented = true;
      settings.fragmentSeconds = 1.0;
      auto writer = media::MovieWriter::create(m->file, settings);
      if (!writer) {
        m->error = writer.error().message;
        return;
      }
      m->writer.emplace(std::move(*writer));
      m->firstUptimeNs = uptimeNs;
    }
    if (image.width < m->width || image.height < m->height) return;         // the camera changed its size
    const std::int64_t value = (uptimeNs - m->firstUptimeNs) * 9 / 100000;  // ns → 1/90000 s
    if (value <= m->lastValue) return;
    media::ImageView cropped = image;
    cropped.width = m->width;
    cropped.height = m->height;
    if (const media::Status appended = m->writer->appendVideo(cropped, media::MediaTime{value, 90000});
        !appended.ok()) {
      m->error = appended.error().message;
      return;
    }
    m->lastValue = value;
    m->lastUptimeNs = uptimeNs;
    ++m->pictures;
  });
}

void WebcamMovieRecorder::stopRecording() {
  // Taken under the lock, so a picture being appended is in before the movie ends; the camera
  // thread finds no movie afterwards and keeps only feeding the preview.
  std::unique_ptr<Movie> movie = movie_.withLock([](std::unique_ptr<Movie>& m) { return std::move(m); });
  if (!movie) return;
  log("CameraPreview: webcam recording stopped");
  Outcome outcome;
  outcome.file = movie->file;
  outcome.pictures = movie->pictures;
  outcome.error = movie->error;
  if (!movie->writer && !outcome.error) outcome.error = "no picture came from the camera";
  if (movie->writer) {
    if (const media::Status finished = movie->writer->finish(); !finished.ok() && !outcome.error)
      outcome.error = finished.error().message;
    movie->writer.reset();
    if (!outcome.error) {
      if (auto ordinary = media::finishFragmentedFile(movie->file); !ordinary)
        outcome.error = ordinary.error().message;
    }
  }
  if (outcome.error) {
    log("CameraPreview: recording error: " + *outcome.error);
  } else {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(movie->file, ec);
    outcome.bytes = ec ? 0 : size;
    log("CameraPreview: webcam saved (" + std::to_string(outcome.bytes / 1024) + " KB)");
  }
  outcome_.withLock([&](std::optional<Outcome>& o) { o = std::move(outcome); });
}

std::optional<WebcamMovieRecorder::Outcome> WebcamMovieRecorder::lastOutcome() const {
  return outcome_.copy();
}

std::optional<std::pair<std::int64_t, std::int64_t>> WebcamMovieRecorder::pictureSpan() const {
  return movie_.withLock(
      [](const std::unique_ptr<Movie>& m) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        if (!m || m->pictures == 0) return std::nullopt;
        return std::pair{m->firstUptimeNs, m->lastUptimeNs};
      });
}

}  // namespace korvane::camera
