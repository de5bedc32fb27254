#include "capture/recording_engine.h"

#include <QDebug>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include "capture/app_state.h"
#include "capture/audio_alignment.h"
#include "capture/audio_level_meter.h"
#include "capture/ios_devices.h"
#include "capture/recording_error.h"
#include "capture/session_folders.h"
#include "capture/session_writer.h"
#include "model/left_out_pictures.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcRecordingEngine, "korvane.capture.engine")

namespace fs = std::filesystem;

namespace {

// What a recording whose movie left pictures out says: how many, of all it would have held.
std::optional<std::string> leftOutNotice(const LeftOutPictures& left) {
  if (left.count <= 0) return std::nullopt;
  return "The machine was busy: " + leftOutCount(left) +
         (left.count == 1 ? " was left out" : " were left out");
}

// Runs one stop step; a source that throws while stopping must not keep the others running.
template <class F>
void stopQuietly(const char* what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    qCWarning(lcRecordingEngine).noquote() << "RecordingEngine:" << what << "failed to stop:" << e.what();
  } catch (...) {
    qCWarning(lcRecordingEngine).noquote() << "RecordingEngine:" << what << "failed to stop";
  }
}

// "mm:ss" of a recording's position.
std::string minutesAndSeconds(double seconds) {
  const long whole = std::max(0L, std::lround(std::floor(seconds)));
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

RecordingEngine::RecordingEngine(AppState& appState, CapturePlatform& platform, const RecordingClock& clock)
    : appState_(appState),
      platform_(platform),
      clock_(clock),
      context_(std::make_unique<QObject>()),
      microphoneLevel_(std::make_shared<AudioLevelMeter>()),
      folderCheck_(std::make_unique<QTimer>()) {
  folderCheck_->setInterval(1000);
  QObject::connect(folderCheck_.get(), &QTimer::timeout, context_.get(), [this] { checkFolder(); });
}

RecordingEngine::~RecordingEngine() {
  appState_.cameraPreview().clearCameraLostHandler(this);
  if (finishing_.isRunning()) {
    // The job goes with context_: it stops between two steps and the folder stays recoverable.
    finishing_.cancel();
    appState_.setIsFinishing(false);
  }
  if (!running_) return;
  // Dropped while recording: stop the sources and leave the folder as it is. The writer
  // closes its files without finishing the folder, which stays recoverable.
  stopSources();
  running_ = false;
  appState_.setIsRecording(false);
  appState_.setIsPaused(false);
}

fs::path RecordingEngine::temporaryRecordingsDirectory() {
  return korvane::temporaryRecordingsDirectory();
}

fs::path RecordingEngine::newSessionDirectory() {
  return korvane::newSessionDirectory(RecordingClock::system());
}

std::vector<RecoveryOutcome> RecordingEngine::recoverInterruptedSessions() {
  return korvane::recoverInterruptedSessions(korvane::temporaryRecordingsDirectory());
}

std::optional<std::string> RecordingEngine::lowDiskSpaceWarning(std::uint64_t freeBytes) {
  constexpr double kEnoughSeconds = 120;
  const double seconds = static_cast<double>(freeBytes) / static_cast<double>(SessionWriter::kBytesPerSecond);
  if (seconds >= kEnoughSeconds) return std::nullopt;
  return "The disk is almost full: there is room for about " + minutesAndSeconds(seconds) + " of recording";
}

std::optional<std::string> RecordingEngine::lowDiskSpaceWarning() {
  // The working folder may not exist yet: its nearest existing parent is on the same disk.
  fs::path folder = korvane::temporaryRecordingsDirectory();
  std::error_code ec;
  while (!folder.empty() && !fs::exists(folder, ec) && folder.has_parent_path() &&
         folder != folder.parent_path())
    folder = folder.parent_path();
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return lowDiskSpaceWarning(static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize);
}

void RecordingEngine::startRecording() {
  if (appState_.isRecording() || appState_.isFinishing() || running_) return;
  ++recordingNumber_;

  screenCaptureManager_.reset();
  audioCaptureManager_.reset();
  webcamCaptureManager_.reset();
  iosCaptureManager_.reset();
  cursorTracker_.reset();
  inputEventTracker_.reset();
  sinks_ = {};
  sessionWriter_.reset();
  microphoneFill_.reset();
  microphoneLost_ = false;
  cameraLost_ = false;
  processTimeStart_ = 0.0;

  const fs::path folder = korvane::newSessionDirectory(clock_);
  sessionDirectory_ = folder;
  try {
    sessionWriter_ = std::make_shared<SessionWriter>(folder, clock_);
    sessionWriter_->setWriteFailureHandler([this, context = context_.get(), recording = recordingNumber_](
                                               const SessionWriter::WriteFailure& failure) {
      // On the thread that met it: the engine handles it on its own.
      const std::string why = failure.diskFull ? std::string("The disk is full") : failure.error;
      QMetaObject::invokeMethod(
          context, [this, recording, why] { writingStopped(recording, why); }, Qt::QueuedConnection);
    });
    sinks_ = SessionWriter::sinks(sessionWriter_);
    // The microphone also drives its level meter; the camera check's pictures go to the preview.
    microphoneFill_ = std::make_shared<SilenceFill>(std::make_shared<AudioFanOut>(
        std::vector<std::shared_ptr<AudioSink>>{sinks_.microphone, microphoneLevel_}));
    sinks_.microphone = microphoneFill_;
    sinks_.camera = appState_.cameraPreview().frames();
    // The webcam preview tells of its camera going away on this thread, after the event loop.
    appState_.cameraPreview().setCameraLostHandler(
        this, [this, recording = recordingNumber_](const CameraLoss& loss) { cameraLost(recording, loss); });
    if (onSessionReady) onSessionReady(folder);
    if (appState_.captureMode() == CaptureMode::iosDevice)
      startIOSRecording();
    else
      startSources(folder);
  } catch (...) {
    // Undo the half-made start: every source started so far stops, in reverse order.
    if (screenCaptureManager_) stopQuietly("screen capture", [&] { screenCaptureManager_->stopCapture(); });
    if (iosCaptureManager_) stopQuietly("device capture", [&] { iosCaptureManager_->stopCapture(); });
    if (inputEventTracker_) stopQuietly("input event tracker", [&] { inputEventTracker_->stopTracking(); });
    if (cursorTracker_) stopQuietly("cursor tracker", [&] { cursorTracker_->stopTracking(); });
    if (webcamCaptureManager_) stopQuietly("camera capture", [&] { webcamCaptureManager_->stopCapture(); });
    if (audioCaptureManager_) stopQuietly("microphone capture", [&] { audioCaptureManager_->stopCapture(); });
    inputEventTracker_.reset();
    cursorTracker_.reset();
    screenCaptureManager_.reset();
    iosCaptureManager_.reset();
    webcamCaptureManager_.reset();
    audioCaptureManager_.reset();
    if (sessionWriter_) stopQuietly("session writer", [&] { sessionWriter_->abandon(); });
    sinks_ = {};
    sessionWriter_.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    sessionDirectory_.reset();
    throw;
  }
}

void RecordingEngine::startMicrophoneAndCamera() {
  if (appState_.microphoneEnabled()) {
    audioCaptureManager_ = platform_.makeAudioCapture(sinks_);
    audioCaptureManager_->setInputLostHandler(
        [this, context = context_.get(), recording = recordingNumber_](const std::string& input) {
          // On the source's thread: the engine handles it on its own.
          QMetaObject::invokeMethod(
              context, [this, recording, input] { microphoneLost(recording, input); }, Qt::QueuedConnection);
        });
    audioCaptureManager_->startCapture(appState_.microphoneDeviceID());
  }
  if (appState_.webcamEnabled() && appState_.webcamDeviceID()) {
    webcamCaptureManager_ = platform_.makeWebcamCapture(sinks_);
    webcamCaptureManager_->startCapture(*appState_.webcamDeviceID());
  }
}

void RecordingEngine::startSources(const fs::path&) {
  platform_.refreshDisplays();
  const ShareableContent content = platform_.shareableContent();
  std::vector<ShareableWindow> excluded = platform_.excludedWindows(content.windows);
  std::vector<std::uint32_t> ownWindows;  // whose pictures and clicks are left out
  for (const ShareableWindow& window : excluded) ownWindows.push_back(window.windowID);

  const CaptureMode mode = appState_.captureMode();
  ContentFilter filter;
  ShareableDisplay display;
  RectD bounds;  // the recorded region in the space of the pointer positions
  std::optional<RectD> sourceRect;

  switch (mode) {
    case CaptureMode::display: {
      const auto selected = platform_.selectedDisplay();
      if (!selected) throw RecordingError::noDisplaySelected();
      display = *selected;
      filter = ContentFilter::displayExcludingWindows(display, std::move(excluded));
      bounds = display.frame;
      break;
    }
    case CaptureMode::window: {
      const auto windowID = appState_.selectedWindowID();
      if (!windowID) throw RecordingError::noWindowSelected();
      const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                      [&](const ShareableWindow& w) { return w.windowID == *windowID; });
      if (found == content.windows.end()) throw RecordingError::noWindowSelected();
      filter = ContentFilter::singleWindow(*found);
      if (const auto selected = platform_.selectedDisplay())
        display = *selected;
      else if (!content.displays.empty())
        display = content.displays.front();
      else
        throw RecordingError::noDisplaySelected();
      bounds = found->frame;
      break;
    }
    case CaptureMode::area: {
      const auto displayID = appState_.selectedDisplayID();
      const auto drawnOn =
          std::find_if(content.displays.begin(), content.displays.end(),
                       [&](const ShareableDisplay& d) { return displayID && d.displayID == *displayID; });
      if (drawnOn != content.displays.end())
        display = *drawnOn;
      else if (const auto selected = platform_.selectedDisplay())
        display = *selected;
      else if (!content.displays.empty())
        display = content.displays.front();
      else
        throw RecordingError::noDisplaySelected();
      filter = ContentFilter::displayExcludingWindows(display, std::move(excluded));
      if (const auto area = appState_.selectedAreaRect()) {
        const RectD rect = area->standardized();
        bounds = rect;
        sourceRect =
            RectD{rect.x - display.frame.minX(), rect.y - display.frame.minY(), rect.width, rect.height};
      } else {
        bounds = display.frame;
      }
      break;
    }
    default:
      throw RecordingError::captureConfigurationFailed();
  }

  sessionWriter_->setDisplayBounds(bounds);
  startMicrophoneAndCamera();

  // The trackers' slow set-up (saving the cursor images, compiling the keymap) comes before
  // the stream starts, so the movie's first picture is not followed by a stretch with no
  // pointer or keys.
  cursorTracker_ = platform_.makeCursorTracker(sinks_);
  cursorTracker_->startPositionTracking();
  cursorTracker_->captureCursorImages();
  cursorTracker_->startBufferFlushTimer();

  inputEventTracker_ = platform_.makeInputEventTracker(sinks_);
  inputEventTracker_->leaveOutClicksOn(std::move(ownWindows));
  inputEventTracker_->startTracking();

  screenCaptureManager_ = platform_.makeScreenCapture(sinks_);
  screenCaptureManager_->setStreamStoppedHandler(
      [this, context = context_.get(), recording = recordingNumber_](const std::string& error) {
        // On the stream's thread: the engine handles it on its own.
        QMetaObject::invokeMethod(
            context, [this, recording, error] { streamStopped(recording, error); }, Qt::QueuedConnection);
      });
  screenCaptureManager_->startCapture(filter, display, appState_.systemAudioEnabled(), mode, sourceRect);

  markStarted();
}

void RecordingEngine::streamStopped(std::uint64_t recording, const std::string& error) {
  if (recording != recordingNumber_ || !running_ || !appState_.isRecording()) return;  // already over
  qCWarning(lcRecordingEngine).noquote()
      << "RecordingEngine: stopping the recording:" << QString::fromStdString(error);
  finishRecording([this, error](const Finished& finished) {
    StreamStop stop;
    stop.error = error;
    stop.folder = finished.folder;
    if (finished.error) {
      try {
        std::rethrow_exception(finished.error);
      } catch (const std::exception& e) {
        stop.finishError = e.what();
      }
    } else if (finished.cancelled) {
      stop.finishError = SessionWriter::FinishCancelled().what();
    }
    if (onStreamStopped) onStreamStopped(stop);
  });
}

void RecordingEngine::writingStopped(std::uint64_t recording, const std::string& why) {
  if (recording != recordingNumber_ || !running_ || !appState_.isRecording()) return;
  const double position = (appState_.isPaused() ? pausedAt_ : clock_.uptimeSeconds()) - processTimeStart_;
  streamStopped(recording, why + ": recording stopped at " + minutesAndSeconds(position));
}

void RecordingEngine::microphoneLost(std::uint64_t recording, const std::string& input) {
  if (recording != recordingNumber_ || !running_ || !appState_.isRecording() || microphoneLost_) return;
  microphoneLost_ = true;
  const double now = appState_.isPaused() ? pausedAt_ : clock_.uptimeSeconds();
  // The recording goes on without it, as it does for an input that offers no sound at the
  // start; its file keeps what it recorded and is silent from here to the end.
  const std::string message = "The microphone was disconnected: " + (input.empty() ? "the input" : input) +
                              ". The recording goes on with silence in its place from " +
                              minutesAndSeconds(now - processTimeStart_) + ".";
  qCWarning(lcRecordingEngine).noquote() << "RecordingEngine:" << QString::fromStdString(message);
  fillLostMicrophone();
  if (onInputLost) onInputLost(message);
}

void RecordingEngine::cameraLost(std::uint64_t recording, const CameraLoss& loss) {
  if (recording != recordingNumber_ || !running_ || !appState_.isRecording() || cameraLost_) return;
  cameraLost_ = true;
  // Its movie ends with its last picture; the editor places it by its first.
  double endedAt = appState_.isPaused() ? pausedAt_ : clock_.uptimeSeconds();
  if (loss.firstPictureUptimeNs && loss.lastPictureUptimeNs) {
    endedAt = static_cast<double>(*loss.lastPictureUptimeNs) / 1e9;
    if (sessionWriter_)
      sessionWriter_->noteLostCamera(static_cast<double>(*loss.firstPictureUptimeNs) / 1e6,
                                     static_cast<double>(*loss.lastPictureUptimeNs) / 1e6);
  }
  const std::string message =
      "The camera was disconnected: " + (loss.camera.empty() ? "the camera" : loss.camera) +
      ". The recording goes on without it from " +
      minutesAndSeconds(std::max(0.0, endedAt - processTimeStart_)) + ".";
  qCWarning(lcRecordingEngine).noquote() << "RecordingEngine:" << QString::fromStdString(message);
  if (onInputLost) onInputLost(message);
}

void RecordingEngine::fillLostMicrophone() {
  // Up to now, or while paused up to the pause: a recording stopped then ends there.
  const double until = appState_.isPaused() ? pausedAt_ : clock_.uptimeSeconds();
  if (microphoneLost_ && microphoneFill_) microphoneFill_->fillUntil(std::llround(until * 1e9));
}

void RecordingEngine::checkFolder() {
  if (!running_ || !sessionWriter_ || !appState_.isRecording()) return;
  fillLostMicrophone();
  if (std::optional<std::string> problem = sessionWriter_->checkFolder()) {
    (*problem)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*problem)[0])));
    writingStopped(recordingNumber_, *problem);
  }
}

void RecordingEngine::startIOSRecording() {
  const auto& deviceID = appState_.selectedIOSDeviceID();
  if (!deviceID || deviceID->empty()) throw RecordingError::captureConfigurationFailed();
  const auto device = platform_.iosDevice(*deviceID);
  if (!device) throw RecordingError::captureConfigurationFailed();

  startMicrophoneAndCamera();

  double width = device->formatWidth;
  double height = device->formatHeight;
  if (width < 1 || height < 1) {
    width = IOSDeviceSource::kDefaultWidth;
    height = IOSDeviceSource::kDefaultHeight;
  }
  sessionWriter_->setDisplayBounds(RectD{0, 0, width, height});

  iosCaptureManager_ = platform_.makeIOSCapture(sinks_);
  iosCaptureManager_->startCapture(*deviceID);
  markStarted();
}

void RecordingEngine::markStarted() {
  processTimeStart_ = clock_.uptimeSeconds();
  sessionWriter_->markRecordingStarted(processTimeStart_ * 1000.0, clock_.unixSeconds() * 1000.0);
  running_ = true;
  appState_.setIsRecording(true);
  appState_.setIsPaused(false);
  folderCheck_->start();
}

void RecordingEngine::setSourcesPaused(bool paused) {
  if (screenCaptureManager_) screenCaptureManager_->setPaused(paused);
  if (iosCaptureManager_) iosCaptureManager_->setPaused(paused);
  if (audioCaptureManager_) audioCaptureManager_->setPaused(paused);
  if (cursorTracker_) cursorTracker_->setPaused(paused);
  if (inputEventTracker_) inputEventTracker_->setPaused(paused);
}

void RecordingEngine::pauseRecording() {
  if (!running_ || !appState_.isRecording() || appState_.isPaused()) return;
  setSourcesPaused(true);
  pausedAt_ = clock_.uptimeSeconds();
  appState_.setIsPaused(true);
}

void RecordingEngine::resumeRecording() {
  if (!running_ || !appState_.isRecording() || !appState_.isPaused()) return;
  setSourcesPaused(false);
  appState_.setIsPaused(false);
}

void RecordingEngine::stopSources() {
  if (screenCaptureManager_) stopQuietly("screen capture", [&] { screenCaptureManager_->stopCapture(); });
  if (iosCaptureManager_) stopQuietly("device capture", [&] { iosCaptureManager_->stopCapture(); });
  if (audioCaptureManager_) stopQuietly("microphone capture", [&] { audioCaptureManager_->stopCapture(); });
  if (webcamCaptureManager_) stopQuietly("camera capture", [&] { webcamCaptureManager_->stopCapture(); });
  if (cursorTracker_) stopQuietly("cursor tracker", [&] { cursorTracker_->stopTracking(); });
  if (inputEventTracker_) stopQuietly("input event tracker", [&] { inputEventTracker_->stopTracking(); });
}

JobHandle RecordingEngine::finishRecording(std::function<void(const Finished&)> onFinished) {
  if (!running_ || !appState_.isRecording()) return {};

  // A stop while paused ends where the pause began: nothing was recorded after it.
  const double end = appState_.isPaused() ? pausedAt_ : clock_.uptimeSeconds();
  const double start = processTimeStart_;
  folderCheck_->stop();
  stopSources();
  std::optional<std::string> notice =
      screenCaptureManager_ ? screenCaptureManager_->stopNotice() : std::nullopt;
  // A lost microphone's file reaches the end of the recording in silence.
  fillLostMicrophone();
  running_ = false;
  appState_.setIsFinishing(true);
  appState_.setIsRecording(false);
  appState_.setIsPaused(false);

  // The job holds the writer, not the engine: an engine dropped meanwhile only cancels it.
  const std::shared_ptr<SessionWriter> writer = sessionWriter_;
  auto work = [writer, start, end](std::stop_token stop, const JobProgress& progress) -> std::exception_ptr {
    SessionWriter::FinishControl control;
    control.progress = progress;
    control.stopRequested = [stop] { return stop.stop_requested(); };
    try {
      writer->finalize((end - start) * 1000.0, start * 1000.0, end * 1000.0, control);
    } catch (const RecordingError&) {
      qCWarning(lcRecordingEngine).noquote() << "RecordingEngine: finishing the recording failed";
      return std::current_exception();  // the folder stays as it is and can be recovered
    }
    return nullptr;
  };
  auto done = [this, writer, notice = std::move(notice),
               onFinished = std::move(onFinished)](JobOutcome<std::exception_ptr> outcome) {
    finishing_ = {};
    Finished finished;
    if (outcome.succeeded() && *outcome.value) {
      finished.error = *outcome.value;
    } else if (outcome.succeeded()) {
      finished.folder = writer->directory();
      finished.notice = notice ? notice : leftOutNotice(writer->leftOutPictures());
    } else if (outcome.failed()) {
      finished.error = std::make_exception_ptr(RecordingError::sessionWriterFailed(outcome.error));
    } else {
      finished.cancelled = true;
    }
    appState_.setIsFinishing(false);
    if (onFinished) onFinished(finished);
  };
  finishing_ =
      runJob(context_.get(), "finish recording", std::move(work),
             std::function<void(JobOutcome<std::exception_ptr>)>(std::move(done)), [this](double fraction) {
               if (onFinishProgress) onFinishProgress(fraction);
             });
  return finishing_;
}

std::optional<fs::path> RecordingEngine::stopRecording() {
  std::optional<Finished> finished;
  QEventLoop loop;
  const JobHandle job = finishRecording([&](const Finished& outcome) {
    finished = outcome;
    loop.quit();
  });
  if (!job.isValid()) return std::nullopt;
  if (!finished) loop.exec();
  if (finished->error) std::rethrow_exception(finished->error);
  if (finished->cancelled) throw SessionWriter::FinishCancelled();
  return finished->folder;
}

}  // namespace korvane
