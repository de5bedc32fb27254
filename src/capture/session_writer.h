#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_sinks.h"
#include "capture/cursor_data.h"
#include "capture/guarded.h"
#include "capture/media_channel.h"
#include "capture/private_files.h"
#include "capture/recording_clock.h"
#include "capture/session_metadata.h"
#include "capture/shared_picture.h"
#include "model/geometry.h"
#include "model/telemetry.h"
#include "platform/media/video_frame.h"

namespace korvane {

class DiskReserve;

// The file sink of one recording. It lays out the "recording" folder of the session folder,
// writes the channel files as the samples arrive, collects clicks, keystrokes, pointer moves
// and cursor images, and at the end finishes the channel files and writes the telemetry
// files, cursors.json and metadata.json.
//
// Nothing of a recording is lost to a crash or a kill but its last moments:
// - the channel files are written in fragments, each on disk once complete (a frame leaves the
//   encoder at once, and what a channel encoded is on the disk a tenth of a second after the
//   first of it at the latest, whether more came or none); finalize() turns them into ordinary
//   files, and recovery does the same with those of a killed recording;
// - every telemetry record goes straight to an append-only journal beside its file
//   (mousemoves-0.jsonl, ...), and cursors.json is rewritten whole whenever it grows;
// - "in-progress.json" marks the folder as unfinished and notes what recovery needs (the
//   start time, the bounds, when each channel file began), and the "recording" folder is
//   locked (flock) while the writer lives, so recovery never touches a live recording.
// finalize() writes the final files, each through a temporary file, and removes the journals
// and the marker only when all of them succeeded.
//
// Folders are 0700 and files 0600: the telemetry holds keystrokes.
//
// Capture sources deliver into its sinks (display(), systemAudio(), microphone() and the
// telemetry sink it is) from their own threads. Each channel file has a lock of its own, so
// the sources never wait for each other; the telemetry, cursors.json and the marker have one
// each. Lock order: no call holds two of these locks at once. Under a channel's lock only
// that channel's encoder queue (MediaChannel) is locked; the cursors and marker locks are held
// while their file is written, so that the files are written in order.
class SessionWriter : public TelemetrySink {
 public:
  static constexpr std::string_view videoFilename = "channel-2-display-0.mov";
  static constexpr std::string_view systemAudioFilename = "channel-1-system-audio-0.m4a";
  static constexpr std::string_view micFilename = "channel-3-microphone-0.m4a";
  static constexpr std::string_view webcamFilename = "channel-4-webcam-0.mov";
  static constexpr std::string_view inProgressFilename = "in-progress.json";

  // The rate the display movie declares when its source did not tell its own (the screen
  // sources read up to this many pictures a second).
  static constexpr int kDefaultFramesPerSecond = 60;
  // Seconds per fragment of the channel files.
  static constexpr double kFragmentSeconds = 0.5;
  // Bit rates of the channel files; together, what a second of recording takes on disk at most.
  static constexpr std::int64_t kVideoBitRate = 20'000'000;
  static constexpr std::int64_t kSystemAudioBitRate = 192'000;
  static constexpr std::int64_t kMicrophoneBitRate = 128'000;
  static constexpr std::int64_t kBytesPerSecond =
      (kVideoBitRate + kSystemAudioBitRate + kMicrophoneBitRate) / 8;
  // Room kept on the disk from the start for the end of a recording: when a write finds the
  // disk full, this room is given back and the write goes on, so that what is queued while
  // the recording stops is written too (DiskReserve; at most an eighth of the free space).
  static constexpr std::int64_t kDiskReserveBytes = kBytesPerSecond * 3;

  // Creates "recording" and "recording/cursors" in `directory` and the in-progress marker.
  // Throws std::system_error or std::runtime_error when they cannot be made.
  explicit SessionWriter(std::filesystem::path directory,
                         const RecordingClock& clock = RecordingClock::system());
  // A writer dropped without finalize() or abandon() completes its channel files and leaves
  // the folder unfinished, for recovery.
  ~SessionWriter() override;
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& recordingDir() const { return recordingDir_; }
  const std::filesystem::path& cursorsDir() const { return cursorsDir_; }

  // The sinks of `writer` for the sources of a recording, each sharing the writer's
  // ownership. There is no camera sink: the webcam movie comes from the webcam preview window.
  static CaptureSinks sinks(const std::shared_ptr<SessionWriter>& writer);

  // The display movie (videoFilename).
  // prepareVideo() sets up its encoder for pictures of `width` × `height` (rounded down to
  // even numbers) at the source's rate (the movie declares it; kDefaultFramesPerSecond when
  // the source does not know it or never prepared) before the first picture comes, so that the first
  // hand-over does not wait for it. A source that knows its size calls it before it hands over any picture;
  // the file exists from then on, but the movie starts with the first picture all the same, and a movie that
  // gets no picture is dropped at the end. A size below 2 by 2 does nothing. A picture (32-bit BGRA) is
  // copied, or kept with its buffer until it is encoded when it is handed over with it (a picture smaller
  // than the movie is still copied to be padded). The movie starts with the first usable picture (at least 2
  // by 2), which also fixes its size (rounded down to even numbers) unless prepareVideo() did; pictures of
  // another size are cropped or padded to it. So that a kill loses little, what is only in memory is
  // bounded: while the encoder is behind, the queue holds at most a quarter of a second of pictures
  // (setVideoQueue), and a hand-over that finds it full waits for room, up to a second, so that a reader
  // that stamps pictures with the time it reads them reads at the encoder's pace, its pictures evenly
  // spread, rather than losing what it read; a picture still finding no room is dropped (letting go of its
  // buffer at once) and counted (videoQueueStatistics; metadata.json tells the count, kDroppedFramesKey).
  // A source that reads at a fixed rate tells of the ticks it missed (notePicturesMissed), which are
  // counted too (kMissedFramesKey).
  VideoSink& display();
  // System audio or the device's sound (systemAudioFilename); the file starts with the first
  // block, and each block is placed as AudioPlacement says.
  AudioSink& systemAudio();
  // The microphone (micFilename), at the input's rate and channel count.
  AudioSink& microphone();

  // The recorded region in the space of the pointer positions; zero until the engine sets it.
  void setDisplayBounds(const RectD& bounds);
  RectD displayBounds() const;

  // Notes the moment the recording counted as started (for recovery).
  void markRecordingStarted(double processTimeStartMs, double unixStartMs);
  // Notes that the webcam movie's camera was lost, with the uptimes (ms) of the movie's first
  // and last pictures: metadata.json then holds the webcam recorder with that span.
  void noteLostCamera(double firstPictureMs, double lastPictureMs);

  // A write that failed while recording.
  struct WriteFailure {
    std::string error;      // what failed, in words
    bool diskFull = false;  // the filesystem is full (or the quota is used up)
  };
  // Called once, on the thread that met it (a channel's encoder, a source's), with the first
  // failure to write a channel file, a telemetry journal or the marker. What was written up to
  // then stays. Set it before the sources start.
  void setWriteFailureHandler(std::function<void(const WriteFailure&)> handler);

  // A cheap look at the folder, meant for once a second while recording: the "recording"
  // folder and the channel files are still there, and the marker can still be written.
  // The problem, in words, when not.
  std::optional<std::string> checkFolder();

  // Returns once every sample handed over so far is encoded (the queues are empty).
  void waitUntilWritten();

  // Telemetry, kept in order of arrival. A record holding a number that is not finite is
  // refused (and logged), so that it cannot make the whole file unwritable.
  void appendMouseMoves(std::span<const MouseMoveEvent> moves) override;
  void appendMouseClick(const MouseClickEvent& click) override;
  void appendKeystroke(const KeystrokeEvent& keystroke) override;

  // Writes cursors/<id>.png (replacing it) and records `info` once per id. An id that is
  // not a plain file name is refused.
  void writeCursorImage(const std::string& id, std::span<const std::uint8_t> pngData,
                        const CursorInfo& info) override;

  // How a finish goes. `progress` is told the share of the work done (0 to 1) after each
  // step, on the finishing thread; `stopRequested` is asked before each step, and when it
  // answers true the finish stops there, leaving the folder unfinished (recoverable) and
  // throwing FinishCancelled.
  struct FinishControl {
    std::function<void(double)> progress;
    std::function<bool()> stopRequested;
  };
  struct FinishCancelled : std::runtime_error {
    FinishCancelled() : std::runtime_error("finishing the recording was cancelled") {}
  };

  // Finishes the channel files and rewrites each as an ordinary file (movie header first),
  // then writes the three telemetry files, cursors.json and metadata.json, each through a
  // temporary file. Every step is attempted even when an earlier one fails; a failure then
  // throws RecordingError::sessionWriterFailed naming each problem, and the folder stays
  // unfinished: the writer lets go of its lock and its journals, so recovery can finish the
  // folder at once, or calling finalize() again retries (while recovery has not taken it).
  // A channel file that cannot be rewritten (or whose writing failed part-way) stays
  // fragmented, cut back to its last whole fragment when needed, and plays all the same:
  // that is no failure, but a warning in the log and in finishWarnings(). It may run on any
  // thread, once the sources have stopped.
  //
  // The display movie's last picture lasts until the stop (`processTimeEndMs`), however
  // long before it came; one that came at the stop or later lasts one frame at the movie's
  // declared rate. The session written to metadata.json is the movie's span, from its first
  // picture to the end of its last (so the stop), so that the telemetry lines up with the
  // pictures; the given span counts only for a recording without pictures. Its wall
  // clock start is the one markRecordingStarted() stored, moved to the session's start.
  void finalize(double durationMs, double processTimeStartMs, double processTimeEndMs,
                const FinishControl& control = {});

  // What the last finalize() could not do without failing: channel files kept fragmented.
  std::vector<std::string> finishWarnings() const;

  // After a failed start: stops the channel files and removes what the writer made.
  void abandon();

  bool videoStarted() const;
  bool systemAudioStarted() const;
  bool microphoneStarted() const;
  // Seconds of microphone sound handed to its encoder so far.
  double microphoneSeconds() const;
  bool videoWriterSetupFailed() const;
  std::int64_t videoFrameCount() const;
  // How the display movie's encoder queue fared (empty before the movie is set up).
  MediaChannel::QueueStatistics videoQueueStatistics() const;
  // The pictures the display movie left out so far while the machine was busy: those its source
  // let pass (notePicturesMissed) and those its encoder's queue refused, of all it would have
  // held. metadata.json tells the same (kRecordedFramesKey, kMissedFramesKey, kDroppedFramesKey).
  LeftOutPictures leftOutPictures() const;

  // The display movie's encoder queue: how many pictures it holds (0: a second's worth at 60
  // a second, within 256 MB, at least 8), how long a hand-over waits for room before the
  // picture is dropped, and how many seconds of pictures it holds while the encoder is behind
  // (MediaChannel::setMaxQueuedSeconds; no value: a quarter of a second on the machine's clock,
  // no bound on another clock, which may run ahead of real time; 0: no bound). Set before the
  // first picture or prepareVideo().
  struct VideoQueue {
    std::size_t frames = 0;
    std::chrono::milliseconds roomWait{1000};
    std::optional<std::chrono::milliseconds> maxQueued;
  };
  void setVideoQueue(const VideoQueue& queue);

  std::vector<MouseMoveEvent> mouseMoves() const;
  std::vector<MouseClickEvent> mouseClicks() const;
  std::vector<KeystrokeEvent> keystrokes() const;
  std::vector<CursorInfo> cursorInfos() const;

 private:
  class VideoChannel;
  class AudioChannel;

  // The telemetry as it arrives, with its journals.
  struct Telemetry {
    std::vector<MouseMoveEvent> mouseMoves;
    std::vector<MouseClickEvent> mouseClicks;
    std::vector<KeystrokeEvent> keystrokes;
    std::unique_ptr<AppendOnlyFile> movesJournal;
    std::unique_ptr<AppendOnlyFile> clicksJournal;
    std::unique_ptr<AppendOnlyFile> keystrokesJournal;
    bool closed = false;
  };
  // The cursors seen so far; cursors.json is written under the same lock, so it grows in order.
  struct Cursors {
    std::vector<CursorInfo> infos;
    bool closed = false;  // finalize() wrote the final file
  };
  // The in-progress marker's content; the marker is written under the same lock.
  struct Marker {
    RectD displayBounds;
    std::optional<double> processTimeStartMs;
    std::optional<double> unixStartMs;
    double createdUptimeMs = 0;
    double createdUnixMs = 0;
    std::optional<double> videoStartUptimeMs;
    std::optional<double> systemAudioStartUptimeMs;
    std::optional<double> microphoneStartUptimeMs;
    std::optional<LostCameraMovie> lostCamera;
    bool finished = false;
    std::vector<std::string> finishWarnings;
  };

  // Keeps one click or keystroke and journals it; a record that cannot be written is refused.
  template <class Event>
  void appendEvent(const Event& event, std::vector<Event> Telemetry::*events,
                   std::unique_ptr<AppendOnlyFile> Telemetry::*journal);
  void noteChannelStart(std::optional<double> Marker::*field, std::int64_t uptimeNs);
  // Writes the marker; what went wrong, if anything.
  std::optional<std::string> saveMarker(Marker& marker);
  void reportFailure(const std::string& error);
  // A write of `what` found the disk full: gives the reserve back and reports the full disk;
  // false when there was nothing to give back.
  bool makeRoom(const std::string& what);
  void closeChannels();
  void releaseLock();
  void closeJournals();

  const std::filesystem::path directory_;
  const std::filesystem::path recordingDir_;
  const std::filesystem::path cursorsDir_;
  const RecordingClock& clock_;
  int lockFd_ = -1;  // the constructor's, finalize()'s and abandon()'s (the engine's thread)

  std::shared_ptr<DiskReserve> reserve_;
  std::unique_ptr<VideoChannel> video_;
  std::unique_ptr<AudioChannel> systemAudio_;
  std::unique_ptr<AudioChannel> microphone_;
  Guarded<Telemetry> telemetry_;
  Guarded<Cursors> cursors_;
  Guarded<Marker> marker_;

  std::mutex failureMutex_;
  std::function<void(const WriteFailure&)> onWriteFailure_;
  bool failureReported_ = false;
};

// A 32-bit pixel-format code as text ("BGRA"), or its decimal number when its bytes are
// not printable ASCII.
std::string fourCC(std::uint32_t code);

// The journal beside a telemetry file: "mousemoves-0.json" → "mousemoves-0.jsonl".
std::string telemetryJournalName(std::string_view telemetryFileName);

}  // namespace korvane
