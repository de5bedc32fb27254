#pragma once

// Writes one subscribed remote track of a LiveKit room to one file while a room recording
// runs: a video track to an H.264 movie in an MPEG-4 file, an audio track to a Core Audio
// Format file of linear PCM in the format of the track's first buffer. Offsets are measured
// on the host clock from the recording's start, which every recorder of a recording shares.
//
// Pictures and sound arrive on the room client's threads, each handled under the recorder's
// own lock; stop() runs on any thread but the main one and returns once the file is finished.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/audio_converter.h"
#include "platform/media/movie_writer.h"
#include "platform/media/picture_scaler.h"
#include "room/room_client.h"

struct sf_private_tag;

namespace korvane {
class RecordingClock;
}

namespace korvane::room {

// Where the room recording's lines go; empty: standard output.
using Log = std::function<void(const std::string& line)>;
void writeLine(const Log& log, const std::string& line);

class LiveKitTrackRecorder : public std::enable_shared_from_this<LiveKitTrackRecorder> {
 public:
  static constexpr std::int64_t kVideoBitRate = 4'000'000;
  static constexpr int kMaxKeyFrameInterval = 60;
  static constexpr std::int32_t kVideoTimescale = 90000;
  // A pause in the delivery of sound longer than this is filled with silence, so the file
  // keeps time with the recording.
  static constexpr double kAudioGapSeconds = 0.25;

  // `recordingStartHostTime` is the recording's start in seconds of `clock`'s uptime; the
  // clock outlives the recorder.
  static std::shared_ptr<LiveKitTrackRecorder> forVideo(std::shared_ptr<RemoteVideoTrack> track,
                                                        std::filesystem::path outputURL,
                                                        double recordingStartHostTime,
                                                        const RecordingClock& clock, Log log = {});
  static std::shared_ptr<LiveKitTrackRecorder> forAudio(std::shared_ptr<RemoteAudioTrack> track,
                                                        std::filesystem::path outputURL,
                                                        double recordingStartHostTime,
                                                        const RecordingClock& clock, Log log = {});
  ~LiveKitTrackRecorder();
  LiveKitTrackRecorder(const LiveKitTrackRecorder&) = delete;
  LiveKitTrackRecorder& operator=(const LiveKitTrackRecorder&) = delete;

  // Clears the output location and attaches the sink to the track. Once, on the main thread.
  void start();
  // Stops taking media, detaches the sink and finishes or closes the file; returns when the
  // file is complete. A second call returns at once.
  void stop();
  // The quick first part of stop(), for the moment the track leaves service: from here on
  // nothing is taken, the end is noted and the sound file is closed. stop() does the rest.
  void halt();

  bool isVideo() const { return isVideo_; }
  // The output file; the controller points it at the file's new place after moving it.
  std::filesystem::path outputURL() const;
  void setOutputURL(std::filesystem::path url);

  // Results, final once stop() has returned. Empty: nothing was taken (no frame came).
  std::optional<double> firstFrameMillis() const;  // from the recording start to the first frame or buffer
  std::optional<double> endedAtMillis() const;     // from the recording start to the stop
  std::optional<int> width() const;                // of the first picture as delivered
  std::optional<int> height() const;
  std::optional<double> sampleRate() const;  // of the first buffer
  std::optional<std::uint32_t> channelCount() const;
  // A file was made, everything taken was written, and it was finished without an error.
  bool fileIsGood() const;

  // What the sinks hand over (public for the sinks and for tests that feed a recorder).
  void handleVideoFrame(const media::ImageView& frame);
  void handleAudioBuffer(const AudioFrameView& buffer);

 private:
  class VideoBridge;
  class AudioBridge;

  LiveKitTrackRecorder(bool isVideo, std::filesystem::path outputURL, double recordingStartHostTime,
                       const RecordingClock& clock, Log log);
  double millisSinceStart(double hostTime) const;
  std::string fileName() const;
  // Under the lock.
  media::Status setupVideoWriter(int width, int height, media::ImageView::Format format);
  bool openAudioFile(const AudioFrameView& buffer, std::string& error);
  bool writeAudio(const AudioFrameView& buffer, std::string& error);
  bool writeSilence(std::int64_t frames, std::string& error);
  bool writeFloat(const std::vector<float>& interleaved, std::string& error);
  bool flushConverter(std::string& error);
  void closeAudioFile();

  const bool isVideo_;
  const double recordingStartHostTime_;
  const RecordingClock& clock_;
  const Log log_;
  std::shared_ptr<RemoteVideoTrack> videoTrack_;
  std::shared_ptr<RemoteAudioTrack> audioTrack_;
  std::shared_ptr<VideoFrameSink> videoBridge_;
  std::shared_ptr<AudioBufferSink> audioBridge_;

  mutable std::mutex lock_;
  std::atomic<bool> stopped_{false};
  std::filesystem::path outputURL_;
  std::optional<double> firstFrameMillis_;
  std::optional<double> endedAtMillis_;
  std::optional<int> width_, height_;
  std::optional<double> sampleRate_;
  std::optional<std::uint32_t> channelCount_;
  bool failed_ = false;    // a write, an append or the finish failed
  bool stopDone_ = false;  // stop() has begun its second part

  // Video.
  std::optional<media::MovieWriter> writer_;
  std::optional<media::MovieWriter> haltedWriter_;  // taken out of service, to be finished
  media::ImageView::Format writerFormat_ = media::ImageView::Format::bgra;
  int writerWidth_ = 0, writerHeight_ = 0;
  std::optional<double> firstFrameHostTime_;
  std::int64_t lastPts_ = -1;
  media::PictureScaler scaler_;
  bool videoFinished_ = false;

  // Audio.
  sf_private_tag* audioFile_ = nullptr;
  media::PcmLayout fileLayout_;
  double firstBufferHostTime_ = 0;
  std::int64_t framesWritten_ = 0;
  std::optional<media::AudioConverter> converter_;
  std::vector<float> converted_;
  std::vector<std::uint8_t> interleaved_;
  bool audioClosed_ = false;
};

}  // namespace korvane::room
