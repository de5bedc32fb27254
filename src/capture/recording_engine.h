#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/camera_preview_controller.h"
#include "capture/capture_platform.h"
#include "capture/recording_clock.h"
#include "capture/session_recovery.h"
#include "jobs/job.h"

class QObject;
class QTimer;

namespace korvane {

class AppState;
class AudioLevelMeter;
class SessionWriter;
class SilenceFill;

// Runs one recording from start to stop: makes the session folder and its SessionWriter,
// starts the capture sources in a fixed order, pauses and resumes them, stops them in a
// fixed order, has the writer finish the folder in a background job and hands the folder
// back. One engine serves one recording; it is confined to the main thread.
//
// The recording flags live in the shared AppState, so a start is refused (silently) while
// any recording runs or finishes, whichever engine runs it.
class RecordingEngine {
 public:
  RecordingEngine(AppState& appState, CapturePlatform& platform,
                  const RecordingClock& clock = RecordingClock::system());
  ~RecordingEngine();
  RecordingEngine(const RecordingEngine&) = delete;
  RecordingEngine& operator=(const RecordingEngine&) = delete;

  // Called once with the session folder right after the writer exists, before the capture
  // mode is checked. The recording panel starts the webcam movie from it.
  std::function<void(const std::filesystem::path&)> onSessionReady;

  // What happened when the screen stream ended by itself during the recording, or the
  // recording could no longer be written.
  struct StreamStop {
    std::string error;                            // the stream's reason, or what failed
    std::optional<std::filesystem::path> folder;  // the finished session folder
    std::optional<std::string> finishError;       // finishing failed: the folder stays recoverable
  };
  // When the screen stream ends by itself (the recorded window closed, the display went away,
  // the connection to the display server broke), nothing more would be recorded while the
  // recording still showed as running. The engine then stops the recording as
  // finishRecording() does, keeping everything written up to then, and calls this with the
  // outcome once the folder is finished. Both happen on the engine's thread through its Qt
  // event loop, never inside another call of the engine; a stream that ends while the
  // recording is being stopped is ignored.
  //
  // The same happens when the recording can no longer be written: at the first write that
  // fails (with "The disk is full: recording stopped at mm:ss" when the disk is full, or the
  // error), and when the check made once a second finds the folder or a channel file removed
  // or the folder no longer writable.
  std::function<void(const StreamStop&)> onStreamStopped;

  // Before a start: a warning when the recordings' working folder has room for less than
  // about two minutes of recording, nothing otherwise.
  static std::optional<std::string> lowDiskSpaceWarning();
  // The same for `freeBytes` of room.
  static std::optional<std::string> lowDiskSpaceWarning(std::uint64_t freeBytes);

  // When the microphone goes away during the recording (unplugged, or its sound server
  // ended), the recording goes on: what the microphone recorded is kept and its file is filled
  // with silence up to the end of the recording, so it stays in step with the movie. This is
  // called at once, on the engine's thread through its Qt event loop, with the words for the
  // user: "The microphone was disconnected: " and the input's name, then where its silence
  // begins.
  //
  // The same when the webcam movie's camera goes away (the webcam preview reports it through
  // the camera preview controller): the recording goes on without it, the movie keeps what
  // it recorded, and metadata.json notes when its first and last pictures came, so that the
  // editor places the movie by its start rather than lining up its end with the screen's.
  // The words: "The camera was disconnected: " and the camera's name, then where it ended.
  std::function<void(const std::string& message)> onInputLost;

  // How far finishing the stopped recording is (0 to 1), on the engine's thread, at most once
  // per turn of its event loop, reaching 1 when its last step is done.
  std::function<void(double)> onFinishProgress;

  // Starts a recording; returns when every source runs and AppState.isRecording is true.
  // Returns at once when a recording already runs. Throws RecordingError or the failing
  // source's error; a failed start stops every source it had started, in reverse order,
  // and removes the session folder, so nothing keeps running.
  void startRecording();

  void pauseRecording();
  void resumeRecording();

  // How finishing a recording ended.
  struct Finished {
    std::optional<std::filesystem::path> folder;  // the finished session folder
    std::exception_ptr error;                     // finishing failed: the folder stays recoverable
    bool cancelled = false;                       // cancelled: the folder stays recoverable
    // For the user, with the folder: what the screen stream said at the stop (its stopNotice()),
    // else how many pictures the movie left out while the machine was busy, when any ("The
    // machine was busy: 57 of 600 pictures were left out").
    std::optional<std::string> notice;
  };
  // Stops the sources at once and finishes the session folder in a background job: the
  // channel files are completed and rewritten as ordinary files, then the telemetry files and
  // metadata.json are written. AppState.isRecording and isPaused clear at the stop, and
  // isFinishing holds from then until `onFinished` is called on the engine's thread (through
  // its event loop). Cancelling the job, or dropping the engine, stops the finish between two
  // of its steps and leaves the folder unfinished for recovery. Returns the job; an empty
  // handle, and no call, when no recording ran.
  JobHandle finishRecording(std::function<void(const Finished&)> onFinished);

  // Stops and finishes as finishRecording() does and returns the folder once it is finished,
  // turning the Qt event loop meanwhile (the windows keep drawing and timers keep firing);
  // nothing when no recording ran. When finishing fails the flags are still cleared and the
  // folder is kept (it stays recoverable); the error is thrown. The engine must not be
  // dropped by what runs during the wait.
  std::optional<std::filesystem::path> stopRecording();

  // The job finishing the stopped recording, while it runs.
  const JobHandle& finishingJob() const { return finishing_; }

  // The working folder of recordings not yet saved elsewhere; computed on every call.
  static std::filesystem::path temporaryRecordingsDirectory();
  // A fresh session folder in it (see newSessionDirectory in session_folders.h).
  static std::filesystem::path newSessionDirectory();
  // Finishes every session folder in the working folder that a crash or a kill left
  // unfinished, so the editor can open it; the application shell offers them to the user.
  // Folders of running recordings are left alone.
  static std::vector<RecoveryOutcome> recoverInterruptedSessions();

  // System uptime in seconds when the recording counted as started; 0 until then.
  double processTimeStart() const { return processTimeStart_; }
  // The session folder of this engine's recording, once made.
  const std::optional<std::filesystem::path>& sessionDirectory() const { return sessionDirectory_; }
  const std::shared_ptr<SessionWriter>& sessionWriter() const { return sessionWriter_; }
  // Where the sources of the running recording deliver: the writer's sinks, with the
  // microphone's level meter beside its file and the camera preview for the camera check.
  const CaptureSinks& sinks() const { return sinks_; }
  // The microphone's level while a recording runs (it reads silence otherwise).
  AudioLevelMeter& microphoneLevel() const { return *microphoneLevel_; }

  ScreenCaptureManager* screenCaptureManager() const { return screenCaptureManager_.get(); }
  AudioCaptureManager* audioCaptureManager() const { return audioCaptureManager_.get(); }
  WebcamCaptureManager* webcamCaptureManager() const { return webcamCaptureManager_.get(); }
  IOSCaptureManager* iosCaptureManager() const { return iosCaptureManager_.get(); }
  CursorTracker* cursorTracker() const { return cursorTracker_.get(); }
  InputEventTracker* inputEventTracker() const { return inputEventTracker_.get(); }

 private:
  void streamStopped(std::uint64_t recording, const std::string& error);
  void writingStopped(std::uint64_t recording, const std::string& why);
  void microphoneLost(std::uint64_t recording, const std::string& input);
  void cameraLost(std::uint64_t recording, const CameraLoss& loss);
  void fillLostMicrophone();
  void checkFolder();
  void startSources(const std::filesystem::path& folder);
  void startIOSRecording();
  void startMicrophoneAndCamera();
  void stopSources();
  void setSourcesPaused(bool paused);
  void markStarted();

  AppState& appState_;
  CapturePlatform& platform_;
  const RecordingClock& clock_;

  // Receives the sources' reports on the engine's thread. It outlives the sources, whose
  // threads may still post to it while they stop.
  std::unique_ptr<QObject> context_;
  JobHandle finishing_;
  std::uint64_t recordingNumber_ = 0;  // counts starts, so a late report finds its recording gone

  std::unique_ptr<ScreenCaptureManager> screenCaptureManager_;
  std::unique_ptr<AudioCaptureManager> audioCaptureManager_;
  std::unique_ptr<WebcamCaptureManager> webcamCaptureManager_;
  std::unique_ptr<IOSCaptureManager> iosCaptureManager_;
  std::unique_ptr<CursorTracker> cursorTracker_;
  std::unique_ptr<InputEventTracker> inputEventTracker_;
  std::shared_ptr<SessionWriter> sessionWriter_;
  CaptureSinks sinks_;
  std::shared_ptr<AudioLevelMeter> microphoneLevel_;
  // The microphone's way into its file and meter; fills its file once the input is lost.
  std::shared_ptr<SilenceFill> microphoneFill_;
  bool microphoneLost_ = false;
  bool cameraLost_ = false;
  std::optional<std::filesystem::path> sessionDirectory_;
  double processTimeStart_ = 0.0;
  double pausedAt_ = 0.0;  // uptime seconds of the pause, while paused
  bool running_ = false;   // this engine's own recording runs
  std::unique_ptr<QTimer> folderCheck_;
};

}  // namespace korvane
