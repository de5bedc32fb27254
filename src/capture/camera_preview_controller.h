#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_sinks.h"
#include "capture/guarded.h"

namespace korvane {

// The movie output of a running webcam preview window. The preview window attaches one
// to the controller while it shows the camera and detaches it when it closes.
class CameraMovieRecorder {
 public:
  virtual ~CameraMovieRecorder() = default;
  virtual bool isRecording() const = 0;
  virtual void startRecording(const std::filesystem::path& file) = 0;
  virtual void stopRecording() = 0;
};

// The newest camera picture, kept for the preview to draw. Pictures come on the camera's
// thread; the preview takes the newest whenever it draws, and older ones are let go of.
class CameraPreviewSink : public VideoSink {
 public:
  struct Picture {
    SharedPicture picture;
    std::int64_t uptimeNs = 0;
  };

  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override;

  // The newest picture, if one came; it stays valid as long as the copy is kept.
  std::optional<Picture> latest() const;
  std::int64_t pictureCount() const;

 private:
  struct State {
    std::optional<Picture> latest;
    std::int64_t count = 0;
  };
  Guarded<State> state_;
};

// The camera of the preview stopped by itself (it was unplugged) while its movie was written.
struct CameraLoss {
  std::string camera;  // its name
  // When the movie's first and last pictures came (uptime nanoseconds); none without a picture.
  std::optional<std::int64_t> firstPictureUptimeNs;
  std::optional<std::int64_t> lastPictureUptimeNs;
};

// The webcam preview window as the controller reaches it: the user interface supplies it.
class CameraPreviewPresenter {
 public:
  virtual ~CameraPreviewPresenter() = default;
  // Closes any preview, then opens the camera `deviceID` and shows its preview window (and
  // attaches the window's movie recorder). A camera that cannot be opened shows nothing.
  virtual void show(const std::string& deviceID) = 0;
  // Ends a running movie, closes the camera and the window. Safe when nothing is shown.
  virtual void close() = 0;
  virtual bool isShowing() const = 0;
};

// The webcam preview window's controller, held by the recording configuration for the
// application's lifetime. Created empty: no window and no movie output until the preview
// window attaches its recorder.
class CameraPreviewController {
 public:
  CameraPreviewController() = default;
  // Closes the preview (finishing a movie being written) while everything it uses still lives.
  ~CameraPreviewController();
  CameraPreviewController(const CameraPreviewController&) = delete;
  CameraPreviewController& operator=(const CameraPreviewController&) = delete;

  // The window that shows the camera; without one, show() does nothing and nothing is shown.
  void setPresenter(std::shared_ptr<CameraPreviewPresenter> presenter) { presenter_ = std::move(presenter); }
  void show(const std::string& deviceID) {
    if (presenter_) presenter_->show(deviceID);
  }
  void close() {
    if (presenter_) presenter_->close();
  }
  bool isShowing() const { return presenter_ && presenter_->isShowing(); }
  const std::shared_ptr<CameraPreviewPresenter>& presenter() const { return presenter_; }

  void setMovieRecorder(std::shared_ptr<CameraMovieRecorder> recorder) { recorder_ = std::move(recorder); }
  const std::shared_ptr<CameraMovieRecorder>& movieRecorder() const { return recorder_; }

  // Records the camera into `file` when a preview runs and is not already recording:
  // any file at that path is removed first (a failure is ignored). Without a running
  // preview nothing happens.
  void startRecording(const std::filesystem::path& file);
  // Ends the movie recording, if one runs, and returns once its file is whole.
  void stopRecording();

  // A camera lost while its movie is written: the preview reports it here, on the main thread,
  // and the handler of whoever records (the recording engine, while a recording runs) is told.
  // `owner` marks whose handler it is: clearing it for another owner leaves it.
  using CameraLostHandler = std::function<void(const CameraLoss&)>;
  void setCameraLostHandler(const void* owner, CameraLostHandler handler);
  void clearCameraLostHandler(const void* owner);
  void reportCameraLost(const CameraLoss& loss);

  // Where the camera's pictures go while the preview shows them (the camera check of a
  // recording delivers into it as well).
  const std::shared_ptr<CameraPreviewSink>& frames() const { return frames_; }

  // Whether a click on the preview panel activates the application; true until the
  // application replaces the rule.
  bool activatesOnClick() const { return activateOnClick_ ? activateOnClick_() : true; }
  void setActivateOnClickRule(std::function<bool()> rule) { activateOnClick_ = std::move(rule); }

 private:
  std::shared_ptr<CameraPreviewPresenter> presenter_;
  std::shared_ptr<CameraMovieRecorder> recorder_;
  std::shared_ptr<CameraPreviewSink> frames_ = std::make_shared<CameraPreviewSink>();
  std::function<bool()> activateOnClick_;
  const void* cameraLostOwner_ = nullptr;
  CameraLostHandler cameraLost_;
};

}  // namespace korvane
