#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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

// The webcam preview window's controller, held by the recording configuration for the
// application's lifetime. Created empty: no window and no movie output until the preview
// window attaches its recorder.
class CameraPreviewController {
 public:
  CameraPreviewController() = default;
  CameraPreviewController(const CameraPreviewController&) = delete;
  CameraPreviewController& operator=(const CameraPreviewController&) = delete;

  void setMovieRecorder(std::shared_ptr<CameraMovieRecorder> recorder) { recorder_ = std::move(recorder); }
  const std::shared_ptr<CameraMovieRecorder>& movieRecorder() const { return recorder_; }

  // Records the camera into `file` when a preview runs and is not already recording:
  // any file at that path is removed first (a failure is ignored). Without a running
  // preview nothing happens.
  void startRecording(const std::filesystem::path& file);
  // Ends the movie recording, if one runs.
  void stopRecording();

  // Where the camera's pictures go while the preview shows them (the camera check of a
  // recording delivers into it as well).
  const std::shared_ptr<CameraPreviewSink>& frames() const { return frames_; }

  // Whether a click on the preview panel activates the application; true until the
  // application replaces the rule.
  bool activatesOnClick() const { return activateOnClick_ ? activateOnClick_() : true; }
  void setActivateOnClickRule(std::function<bool()> rule) { activateOnClick_ = std::move(rule); }

 private:
  std::shared_ptr<CameraMovieRecorder> recorder_;
  std::shared_ptr<CameraPreviewSink> frames_ = std::make_shared<CameraPreviewSink>();
  std::function<bool()> activateOnClick_;
};

}  // namespace korvane
