#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/cursor_data.h"
#include "capture/media_channel.h"
#include "capture/private_files.h"
#include "capture/recording_clock.h"
#include "capture/shared_picture.h"
#include "model/geometry.h"
#include "model/telemetry.h"
#include "platform/media/video_frame.h"

namespace korvane {

// A block of captured audio: interleaved float samples with the uptime of its first frame.
struct CapturedAudio {
  std::span<const float> interleaved;
  int sampleRate = 48000;
  int channels = 2;
  std::int64_t uptimeNs = 0;  // CLOCK_MONOTONIC, see uptimeNanoseconds()
};

// The file sink of one recording. It lays out the "recording" folder of the session folder,
// writes the channel files as the samples arrive, collects clicks, keystrokes, pointer moves
// and cursor images, and at the end finishes the channel files and writes the telemetry
// files, cursors.json and metadata.json.
//
// Nothing of a recording is lost to a crash or a kill but its last second:
// - the channel files are written in fragments of half a second of media time, each on disk
//   once complete (a frame leaves the encoder at once, and a channel that receives nothing
//   for a quarter of a second flushes what it holds); finalize() turns them into ordinary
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
// Capture sources call the write and append operations from their own threads. One lock
// serialises the channel files, another the telemetry; no call holds both.
class SessionWriter {
 public:
  static constexpr std::string_view videoFilename = "channel-2-display-0.mov";
  static constexpr std::string_view systemAudioFilename = "channel-1-system-audio-0.m4a";
  static constexpr std::string_view micFilename = "channel-3-microphone-0.m4a";
  static constexpr std::string_view webcamFilename = "channel-4-webcam-0.mov";
  static constexpr std::string_view inProgressFilename = "in-progress.json";

  // Seconds per fragment of the channel files.
  static constexpr double kFragmentSeconds = 0.5;

  // Creates "recording" and "recording/cursors" in `directory` and the in-progress marker.
  // Throws std::system_error or std::runtime_error when they cannot be made.
  explicit SessionWriter(std::filesystem::path directory,
                         const RecordingClock& clock = RecordingClock::system());
  // A writer dropped without finalize() or abandon() completes its channel files and leaves
  // the folder unfinished, for recovery.
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& recordingDir() const { return recordingDir_; }
  const std::filesystem::path& cursorsDir() const { return cursorsDir_; }

  // The recorded region in the space of the pointer positions; zero until the engine sets it.
  void setDisplayBounds(const RectD& bounds);
  RectD displayBounds() const;

  // Notes the moment the recording counted as started (for recovery).
  void markRecordingStarted(double processTimeStartMs, double unixStartMs);

  // Sets up the display movie's encoder for pictures of `width` × `height` (rounded down to
  // even numbers) before the first picture comes, so that the first hand-over does not wait
  // for it. A source that knows its size calls it before it hands over any picture; the file
  // exists from then on, but the movie starts with the first picture all the same, and a
  // movie that gets no picture is dropped at the end. A size below 2 by 2 does nothing.
  void prepareVideo(int width, int height);
  // One screen or device picture (32-bit BGRA) captured at `uptimeNs`, copied. The movie
  // starts with the first usable picture (at least 2 by 2), which also fixes its size
  // (rounded down to even numbers) unless prepareVideo() did; pictures of another size are
  // cropped or padded to it. Dropped when the encoder is behind.
  void writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs);
  // The same for a picture handed over with its buffer, which is kept until the picture is
  // encoded instead of being copied (a picture smaller than the movie is still copied to be
  // padded). A dropped picture lets go of its buffer at once.
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs);
  // System audio or the device's sound; the file starts with the first block.
  void writeSystemAudioSample(const CapturedAudio& audio);
  // The microphone, into micFilename at the input's rate and channel count.
  void writeMicrophoneSample(const CapturedAudio& audio);
  // Camera frames of the camera check: nothing is written (the webcam movie comes from the
  // webcam preview window).
  void writeWebcamSample(const media::ImageView& image, std::int64_t uptimeNs);

  // Returns once every sample handed over so far is encoded (the queues are empty).
  void waitUntilWritten();

  // Telemetry, kept in order of arrival. A record holding a number that is not finite is
  // refused (and logged), so that it cannot make the whole file unwritable.
  void appendMouseMoves(std::span<const MouseMoveEvent> moves);
  void appendMouseClick(const MouseClickEvent& click);
  void appendKeystroke(const KeystrokeEvent& keystroke);

  // Writes cursors/<id>.png (replacing it) and records `info` once per id. An id that is
  // not a plain file name is refused.
  void writeCursorImage(const std::string& id, std::span<const std::uint8_t> pngData, const CursorInfo& info);

  // Finishes the channel files and rewrites each as an ordinary file (movie header first),
  // then writes the three telemetry files, cursors.json and metadata.json, each through a
  // temporary file. Every step is attempted even when an earlier one fails; a failure then
  // throws RecordingError::sessionWriterFailed naming each problem, and the folder stays
  // unfinished (recoverable). Calling it again retries. A channel file that cannot be
  // rewritten stays fragmented (it plays all the same): that is no failure, but a warning
  // in the log and in finishWarnings().
  void finalize(double durationMs, double processTimeStartMs, double processTimeEndMs);

  // What the last finalize() could not do without failing: channel files kept fragmented.
  std::vector<std::string> finishWarnings() const;

  // After a failed start: stops the channel files and removes what the writer made.
  void abandon();

  bool videoStarted() const;
  bool systemAudioStarted() const;
  bool microphoneStarted() const;
  bool videoWriterSetupFailed() const;
  std::int64_t videoFrameCount() const;

  std::vector<MouseMoveEvent> mouseMoves() const;
  std::vector<MouseClickEvent> mouseClicks() const;
  std::vector<KeystrokeEvent> keystrokes() const;
  std::vector<CursorInfo> cursorInfos() const;

 private:
  struct AudioTrack;

  void writeVideo(const media::ImageView& image, std::int64_t uptimeNs, SharedPicture* shared);
  std::unique_ptr<MediaChannel> openVideoChannel(int width, int height);
  void writeAudio(AudioTrack& track, const CapturedAudio& audio);
  void saveMarker();
  void saveCursorInfos();
  void releaseLock();

  const std::filesystem::path directory_;
  const std::filesystem::path recordingDir_;
  const std::filesystem::path cursorsDir_;
  const RecordingClock& clock_;
  int lockFd_ = -1;

  // Media, under writeLock_.
  mutable std::mutex writeLock_;
  std::unique_ptr<MediaChannel> video_;  // from prepareVideo() or the first picture
  bool videoPreparing_ = false;          // prepareVideo() is setting it up
  bool videoBegun_ = false;              // the first picture came: the movie's time zero
  bool videoWriterSetupFailed_ = false;
  std::int64_t firstVideoNs_ = 0;
  std::int64_t lastVideoTick_ = -1;
  std::unique_ptr<AudioTrack> systemAudio_;
  std::unique_ptr<AudioTrack> microphone_;
  bool mediaClosed_ = false;

  // Telemetry, under telemetryLock_.
  mutable std::mutex telemetryLock_;
  std::vector<MouseMoveEvent> mouseMoves_;
  std::vector<MouseClickEvent> mouseClicks_;
  std::vector<KeystrokeEvent> keystrokes_;
  std::vector<CursorInfo> cursorInfos_;
  std::unique_ptr<AppendOnlyFile> movesJournal_;
  std::unique_ptr<AppendOnlyFile> clicksJournal_;
  std::unique_ptr<AppendOnlyFile> keystrokesJournal_;
  bool telemetryClosed_ = false;

  // Keeps one click or keystroke and journals it; a record that cannot be written is refused.
  template <class Event>
  void appendEvent(const Event& event, std::vector<Event>& events, std::unique_ptr<AppendOnlyFile>& journal);

  // The marker's content, under markerLock_ (also serialises cursors.json).
  mutable std::mutex markerLock_;
  RectD displayBounds_;
  std::optional<double> processTimeStartMs_;
  std::optional<double> unixStartMs_;
  double createdUptimeMs_ = 0;
  double createdUnixMs_ = 0;
  std::optional<double> videoStartUptimeMs_;
  std::optional<double> systemAudioStartUptimeMs_;
  std::optional<double> microphoneStartUptimeMs_;
  bool finished_ = false;
  std::vector<std::string> finishWarnings_;
};

// A 32-bit pixel-format code as text ("BGRA"), or its decimal number when its bytes are
// not printable ASCII.
std::string fourCC(std::uint32_t code);

// The journal beside a telemetry file: "mousemoves-0.json" → "mousemoves-0.jsonl".
std::string telemetryJournalName(std::string_view telemetryFileName);

}  // namespace korvane
