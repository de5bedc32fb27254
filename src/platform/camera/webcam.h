#pragma once

// The webcam's live pictures and its movie, over FFmpeg's libavdevice: a camera is opened as
// an input of libavdevice (video4linux2 for a V4L2 camera; tests use the lavfi input, which
// makes pictures from a filter graph, behind the same interface), decoded on a thread of its
// own into BGRA pictures and handed to a sink: the preview window's and the movie recorder's.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/camera_preview_controller.h"
#include "capture/capture_sinks.h"
#include "capture/guarded.h"
#include "platform/camera/device_nodes.h"

namespace korvane::media {
class MovieWriter;
}

namespace korvane::camera {

// How libavdevice opens a camera: the input format ("video4linux2", "lavfi"), what to open
// (the device node, the filter graph) and the input's options.
struct CameraInput {
  std::string format;
  std::string url;
  std::vector<std::pair<std::string, std::string>> options;

  friend bool operator==(const CameraInput&, const CameraInput&) = default;
};

// A camera as the camera menu lists it.
struct CameraDevice {
  std::string uniqueID;
  std::string name;
  CameraInput input;

  friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// The cameras there are, and how each one is opened.
class CameraDirectory {
 public:
  virtual ~CameraDirectory() = default;
  // In discovery order; looked up anew on every call.
  virtual std::vector<CameraDevice> cameras() const = 0;
  // The camera with this identifier (or, for a V4L2 camera, this node).
  std::optional<CameraDevice> camera(const std::string& uniqueID) const;
};

// The V4L2 cameras of the system (see availableCameras), opened through video4linux2.
class V4L2CameraDirectory : public CameraDirectory {
 public:
  explicit V4L2CameraDirectory(std::shared_ptr<const DeviceNodes> nodes);
  std::vector<CameraDevice> cameras() const override;

 private:
  std::shared_ptr<const DeviceNodes> nodes_;
};

// Cameras made of filter graphs (libavdevice's lavfi input): a stand-in for a real camera
// where there is none, as in tests. Only made by whoever asks for it explicitly.
class GeneratedCameraDirectory : public CameraDirectory {
 public:
  explicit GeneratedCameraDirectory(std::vector<CameraDevice> cameras) : cameras_(std::move(cameras)) {}
  std::vector<CameraDevice> cameras() const override { return cameras_; }

  // A camera showing FFmpeg's moving test picture at width × height and `rate` pictures a
  // second, in real time; after `seconds` (when above 0) it ends, as an unplugged camera does.
  static CameraDevice testPattern(std::string uniqueID, std::string name, int width = 640, int height = 480,
                                  int rate = 30, double seconds = 0);

 private:
  std::vector<CameraDevice> cameras_;
};

// A camera that runs: it reads pictures on its own thread and hands each one (BGRA, with the
// uptime at which it arrived) to its sink, until it is stopped or dropped.
class WebcamSession {
 public:
  // Called once, on the session's thread, when the reading ends by itself (the camera was
  // unplugged or its input ended), with what ended it; never for stop().
  using EndedHandler = std::function<void(const std::string& why)>;

  // Opens the camera; throws std::runtime_error with what failed.
  WebcamSession(const CameraInput& input, std::shared_ptr<VideoSink> sink, EndedHandler ended = {});
  ~WebcamSession();
  WebcamSession(const WebcamSession&) = delete;
  WebcamSession& operator=(const WebcamSession&) = delete;

  // Stops reading; returns when the thread has ended. Later calls do nothing.
  void stop();

  int width() const { return width_; }
  int height() const { return height_; }
  std::int64_t picturesDelivered() const { return delivered_.load(); }
  // What ended the reading by itself (the camera was unplugged), once it ended.
  std::optional<std::string> failure() const;

 private:
  struct Impl;
  void run();

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<VideoSink> sink_;
  EndedHandler ended_;
  int width_ = 0;
  int height_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> delivered_{0};
  Guarded<std::optional<std::string>> failure_;
  std::thread thread_;
};

// Hands every picture to each of its sinks in turn.
class VideoFanOut : public VideoSink {
 public:
  explicit VideoFanOut(std::vector<std::shared_ptr<VideoSink>> sinks) : sinks_(std::move(sinks)) {}
  void prepareVideo(int width, int height, int framesPerSecond) override;
  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override;

 private:
  std::vector<std::shared_ptr<VideoSink>> sinks_;
};

// Writes the camera's pictures into a movie while asked to: H.264 in a QuickTime file, video
// only, timed by when each picture arrived (the first at 0). The file is written in fragments
// while recording, so a crash keeps all but about the last second, and stopRecording() returns
// only when the movie is whole: finished, made an ordinary file and on disk.
class WebcamMovieRecorder : public CameraMovieRecorder, public VideoSink {
 public:
  // How the last movie ended.
  struct Outcome {
    std::filesystem::path file;
    std::optional<std::string> error;
    std::uintmax_t bytes = 0;
    std::int64_t pictures = 0;
  };

  // `log` gets the recorder's lines (each without its line end); stdout when empty.
  explicit WebcamMovieRecorder(std::function<void(const std::string&)> log = {});
  ~WebcamMovieRecorder() override;

  bool isRecording() const override;
  // Starts a movie at `file` (a file there is replaced); nothing while one is being written.
  void startRecording(const std::filesystem::path& file) override;
  // Ends the movie and finishes its file before returning; nothing when none is written.
  void stopRecording() override;

  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override;

  std::optional<Outcome> lastOutcome() const;
  // When the first and the last picture of the movie being written came (uptime
  // nanoseconds); none while no movie is written or it has no picture yet.
  std::optional<std::pair<std::int64_t, std::int64_t>> pictureSpan() const;

 private:
  struct Movie;
  void log(const std::string& line) const;

  std::function<void(const std::string&)> log_;
  Guarded<std::unique_ptr<Movie>> movie_;
  Guarded<std::optional<Outcome>> outcome_;
};

}  // namespace korvane::camera
