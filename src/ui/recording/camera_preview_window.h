#pragma once

// The webcam preview: a 200 × 200 rounded square in the bottom-right corner of the main
// screen showing the live camera, whose camera session also records the webcam movie of a
// recording (through the movie recorder it attaches to the recording configuration's
// camera preview controller).

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/camera_preview_controller.h"
#include "platform/camera/webcam.h"
#include "ui/recording/panel_windows.h"

namespace korvane {
class AppState;
class WindowManager;
}  // namespace korvane

namespace korvane::ui::recording {

class CameraPreviewWindow : public ActivatingPanel {
  Q_OBJECT

 public:
  static constexpr int kSide = 200;
  static constexpr int kMargin = 20;
  static constexpr double kCornerRadius = 36;

  explicit CameraPreviewWindow(std::shared_ptr<CameraPreviewSink> frames);
  // Bottom-right of the primary screen's available area, kMargin from its edges.
  void placeOnScreen();
  // How many camera pictures it has drawn.
  int picturesDrawn() const { return picturesDrawn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<CameraPreviewSink> frames_;
  QTimer redraw_;
  std::int64_t lastCount_ = -1;
  int picturesDrawn_ = 0;
};

// Shows and closes the preview for the recording configuration's camera preview controller.
// A camera that stops by itself (unplugged) is reported to the controller at once, with the
// span of the movie being written; the movie keeps what it recorded and is finished when the
// recording stops it.
class CameraPreviewWindowPresenter : public CameraPreviewPresenter {
 public:
  // `log` gets the preview's lines (stdout when empty).
  CameraPreviewWindowPresenter(AppState& state, std::shared_ptr<camera::CameraDirectory> cameras,
                               WindowManager& registry, std::function<void(const std::string&)> log = {});
  ~CameraPreviewWindowPresenter() override;

  void show(const std::string& deviceID) override;
  void close() override;
  bool isShowing() const override { return window_ != nullptr; }

  CameraPreviewWindow* window() const { return window_.get(); }
  camera::WebcamSession* session() const { return session_.get(); }
  const std::shared_ptr<camera::WebcamMovieRecorder>& recorder() const { return recorder_; }

 private:
  void log(const std::string& line) const;
  void cameraEnded(std::uint64_t session, const std::string& why);

  AppState& state_;
  std::shared_ptr<camera::CameraDirectory> cameras_;
  WindowManager& registry_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<camera::WebcamSession> session_;
  std::shared_ptr<camera::WebcamMovieRecorder> recorder_;
  std::unique_ptr<CameraPreviewWindow> window_;
  std::unique_ptr<QObject> notices_;  // the camera thread's notices run on the main thread here
  std::uint64_t sessionNumber_ = 0;   // counts cameras opened, so a late notice finds its own gone
  std::string cameraName_;
};

// Puts a presenter for `cameras` into the state's camera preview controller and returns it.
std::shared_ptr<CameraPreviewWindowPresenter> installCameraPreview(
    AppState& state, std::shared_ptr<camera::CameraDirectory> cameras, WindowManager& registry,
    std::function<void(const std::string&)> log = {});

}  // namespace korvane::ui::recording
